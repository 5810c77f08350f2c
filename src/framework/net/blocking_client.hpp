// A blocking HTTP client over libcurl (OpenSSL back end).
//
// A Client is configured once through its ClientBuilder: connection time limit, default request
// time-out, redirect policy, User-Agent, and extra trusted root certificates that are added to
// (never replace) the system's default trust store. `send` returns as soon as the final
// response's status line and headers have arrived; the body is then read piece by piece through
// Response::read, so memory stays bounded however large the body is. A Client may be shared by
// threads; a Response belongs to one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norv_net::http::blocking_client {

enum class ErrorKind {
  Certificate,  // the server's certificate could not be verified
  TimedOut,     // connecting or the request took longer than allowed
  Other,
};

struct Error {
  ErrorKind kind;
  std::string message;  // libcurl's text, with its detail where it has one
};

// A certificate in DER form.
struct Certificate {
  std::string der;

  // Every certificate of a PEM bundle, in order. Text outside the certificate blocks is
  // ignored; a bundle whose certificate blocks do not decode is an error. A bundle without
  // any certificate gives an empty list.
  static std::expected<std::vector<Certificate>, std::string> from_pem_bundle(std::string_view pem);
};

// Response headers in arrival order. Names compare case-insensitively; values keep their
// bytes (without the line's surrounding white space).
class Headers {
 public:
  void add(std::string name, std::string value);
  // Continues the last value (a folded header line); does nothing without headers.
  void extend_last(std::string_view more);
  // The first value of `name`, or nothing.
  std::optional<std::string_view> get(std::string_view name) const;
  // Every value of `name`, in order.
  std::vector<std::string_view> get_all(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Replaces the client's request time-out for this request.
  std::optional<std::chrono::milliseconds> timeout;
};

struct Transfer;  // the transfer behind a response

class Response {
 public:
  explicit Response(std::unique_ptr<Transfer> transfer);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  int status() const;
  const Headers& headers() const;
  // The URL that answered (after redirects, when they are followed).
  std::string effective_url() const;

  // Copies the next body bytes into `buffer`: the count, 0 at the end of the body (or for an
  // empty buffer), or the transfer's error.
  std::expected<std::size_t, Error> read(std::span<char> buffer);

 private:
  std::unique_ptr<Transfer> transfer_;
};

enum class Redirects {
  Return,  // a redirect response is returned as it is
  Follow,  // up to ten redirects are followed
};

struct ClientConfig {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds request_timeout{std::chrono::seconds(60)};
  Redirects redirects = Redirects::Return;
  std::string user_agent;
  std::vector<Certificate> extra_roots;
  // The system trust store file; empty means libcurl's built-in default.
  std::string default_trust_file;
};

class Client {
 public:
  explicit Client(std::shared_ptr<const ClientConfig> config);

  std::expected<Response, Error> send(Request request) const;
  const ClientConfig& config() const { return *config_; }

 private:
  std::shared_ptr<const ClientConfig> config_;
};

class ClientBuilder {
 public:
  ClientBuilder& connect_timeout(std::chrono::milliseconds limit);
  ClientBuilder& timeout(std::chrono::milliseconds limit);
  ClientBuilder& redirects(Redirects policy);
  ClientBuilder& user_agent(std::string agent);
  // Trusts `root` in addition to the default trust store.
  ClientBuilder& add_root_certificate(Certificate root);
  // Uses `path` (a PEM bundle) as the default trust store instead of the system's.
  ClientBuilder& default_trust_file(std::string path);

  std::expected<Client, Error> build() const;

 private:
  ClientConfig config_;
};

inline ClientBuilder builder() { return {}; }

}  // namespace norv_net::http::blocking_client
