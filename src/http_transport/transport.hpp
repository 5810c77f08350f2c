// The smart-HTTP subtransport: one session per transport instance, one stream per request.
//
// libgit2 drives HTTP as stateless RPC: for every service it asks for a fresh stream. A listing
// stream sends its GET of "info/refs" at once and hands out the advertisement; an exchange
// stream collects the request body libgit2 writes and sends its POST on the first read. All
// requests of one instance share a session that holds the base URL, the credentials once a
// helper supplied them, and one deadline for everything the instance does.
//
// Memory stays bounded whatever the pack size: request bodies are held up to the upload limit
// and responses are passed from the client to libgit2 piece by piece, never collected.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/url.hpp"
#include "framework/net/blocking_client.hpp"
#include "http_transport/failure.hpp"
#include "http_transport/helper.hpp"
#include "http_transport/limits.hpp"
#include "http_transport/scope.hpp"
#include "transport/smart.hpp"

namespace ordane::http_transport {

namespace client = norv_net::http::blocking_client;

struct HttpSession {
  std::mutex mutex;
  // The remote URL text of the first action; every later action must name the same.
  std::string url_text;
  // The URL without its user name: the base of every request.
  url::Url base;
  std::shared_ptr<const client::Client> client;
  CredentialScope scope;
  std::optional<Credentials> credentials;
  bool auth_attempted = false;
  std::chrono::steady_clock::time_point deadline;
  Limits limits;
};

// The request routine shared by listing and exchange streams. `body` is sent as the POST body
// of an exchange; it may be consumed when no authentication retry can follow.
Result<client::Response> send_request(HttpSession& session, const std::string& program,
                                       bool is_advertisement, std::string& body);

// Runs the scope's credential helpers and stores what they give in the session.
Result<void> acquire_credentials(HttpSession& session);

class HttpSubtransport final : public transport::Subtransport {
 public:
  HttpSubtransport(std::vector<CredentialScope> scopes,
                   std::shared_ptr<const client::Client> http_client, Limits limits);

  Result<std::unique_ptr<transport::Stream>> action(std::string_view url,
                                                    git_smart_service_t service) override;
  Status close() override { return {}; }

 private:
  Result<std::shared_ptr<HttpSession>> session_for(std::string_view url);

  std::vector<CredentialScope> scopes_;
  std::shared_ptr<const client::Client> client_;
  Limits limits_;
  std::mutex mutex_;
  std::shared_ptr<HttpSession> session_;
};

// The most response bytes any HTTP stream of this process has had in hand at once. Tests read
// it to show that a response is passed through in pieces and never collected.
std::size_t response_bytes_high_water();
void reset_response_bytes_high_water();

}  // namespace ordane::http_transport
