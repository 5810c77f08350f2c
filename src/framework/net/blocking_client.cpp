// The blocking HTTP client over curl. Sections: curl set-up and helpers, certificates and
// headers, one transfer, the streamed response, sending a request, the client builder.
#include "framework/net/blocking_client.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "core/text.hpp"

namespace norv_net::http::blocking_client {

namespace {

// Body bytes held between the network and the reader. A paused transfer keeps the rest in the
// kernel's socket buffer, so this bounds the client's memory per response.
constexpr std::size_t kBodyBufferLimit = 1 << 20;

// std::call_once runs curl_global_init exactly once, even when send and build make concurrent
// first calls. The result of curl_global_init is not checked.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The back is trimmed of '\r' and '\n' as well, so header lines lose their terminator, and a bare
// "\r\n" becomes empty, which on_header takes as the end of a header block.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// The failure of a transfer on `easy`: libcurl's text, its detail, and the system's reason for
// a connection that failed ("Connection refused"), which libcurl's texts leave out.
Error error_from(CURL* easy, CURLcode code, const char* detail) {
  // Only a failed peer verification and a time-out get their own kinds; every other code is Other.
  ErrorKind kind = ErrorKind::Other;
  if (code == CURLE_PEER_FAILED_VERIFICATION) kind = ErrorKind::Certificate;
  if (code == CURLE_OPERATION_TIMEDOUT) kind = ErrorKind::TimedOut;
  std::string message = curl_easy_strerror(code);
  if (detail != nullptr && *detail != '\0') message += fmt::format(": {}", detail);
  // The OS error is added only for CURLE_COULDNT_CONNECT, giving for example libcurl's text, its
  // detail, then ": Connection refused".
  long os_error = 0;
  if (code == CURLE_COULDNT_CONNECT && curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error) == CURLE_OK &&
      os_error != 0) {
    message += fmt::format(": {}", std::strerror(static_cast<int>(os_error)));
  }
  return Error{kind, std::move(message)};
}

// libcurl calls this with the connection's SSL_CTX before the handshake. `user` is the
// ClientConfig that send passes as CURLOPT_SSL_CTX_DATA. A root that does not decode aborts the
// connection with CURLE_SSL_CERTPROBLEM.
CURLcode add_extra_roots(CURL*, void* ssl_ctx, void* user) {
  const auto* config = static_cast<const ClientConfig*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (store == nullptr) return CURLE_SSL_CERTPROBLEM;
  for (const Certificate& root : config->extra_roots) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(root.der.data());
    X509* cert = d2i_X509(nullptr, &bytes, static_cast<long>(root.der.size()));
    if (cert == nullptr) {
      ERR_clear_error();
      return CURLE_SSL_CERTPROBLEM;
    }
    // A root that is already in the default store is simply there twice in intent; OpenSSL
    // reports that as an error we do not care about.
    X509_STORE_add_cert(store, cert);
    // X509_STORE_add_cert keeps its own reference, so freeing the local one here is required.
    X509_free(cert);
  }
  // This empties the thread's OpenSSL error queue, so later checks of that queue do not see errors
  // left here, such as duplicate roots.
  ERR_clear_error();
  return CURLE_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Certificates and headers

std::expected<std::vector<Certificate>, std::string> Certificate::from_pem_bundle(
    std::string_view pem) {
  // The queue is emptied first so that the check after the loop sees only errors from this parse.
  ERR_clear_error();
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return std::unexpected(std::string("out of memory reading PEM bundle"));
  std::vector<Certificate> out;
  while (true) {
    // The loop stops at the first block that cannot be read. At the end of the input this leaves
    // PEM_R_NO_START_LINE on the queue.
    X509* cert = PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr);
    if (cert == nullptr) break;
    unsigned char* der = nullptr;
    // With a null `der`, i2d_X509 allocates the buffer; it is freed with OPENSSL_free once its
    // bytes are copied.
    const int len = i2d_X509(cert, &der);
    X509_free(cert);
    if (len <= 0) {
      BIO_free(bio);
      ERR_clear_error();
      return std::unexpected(std::string("a certificate of the PEM bundle cannot be encoded"));
    }
    out.push_back(Certificate{std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(len))});
    OPENSSL_free(der);
  }
  BIO_free(bio);
  const unsigned long last = ERR_peek_last_error();
  ERR_clear_error();
  // Running out of blocks is how every bundle ends; anything else is a broken block.
  if (last != 0 && !(ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE)) {
    char text[256];
    ERR_error_string_n(last, text, sizeof text);
    return std::unexpected(fmt::format("invalid PEM certificate: {}", text));
  }
  return out;
}

void Headers::add(std::string name, std::string value) {
  entries_.emplace_back(std::move(name), std::move(value));
}

// The pieces are joined with one blank: "a" followed by the folded line "b" gives "a b".
void Headers::extend_last(std::string_view more) {
  if (entries_.empty()) return;
  entries_.back().second += ' ';
  entries_.back().second += more;
}

// This is a linear scan in arrival order, so a repeated header returns its first value.
std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [n, v] : entries_) {
    if (ordane::text::ascii_iequal(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::get_all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : entries_) {
    if (ordane::text::ascii_iequal(n, name)) out.emplace_back(v);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The transfer: one easy handle driven by its own multi handle, so that the body can be pulled
// piece by piece.

struct Transfer {
  // Shared with the Client, so the pointer handed to add_extra_roots stays valid for the whole
  // transfer, even if the Client is destroyed first.
  std::shared_ptr<const ClientConfig> config;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* header_list = nullptr;
  // CURLOPT_POSTFIELDS points into this string, so it must stay unchanged until the transfer ends.
  std::string request_body;
  // Registered as CURLOPT_ERRORBUFFER; libcurl writes its detail text here, and drive writes the
  // multi handle's error text here.
  char error_text[CURL_ERROR_SIZE] = {};

  int status = 0;
  Headers headers;
  // Set at the blank line that ends the final header block, at the first body byte, or when the
  // transfer ends.
  bool headers_done = false;
  std::string body;  // received, not yet read, from body_pos on
  std::size_t body_pos = 0;
  // Set when on_body refuses data with CURL_WRITEFUNC_PAUSE; read clears it and resumes the
  // transfer.
  bool paused = false;
  bool done = false;
  CURLcode result = CURLE_OK;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  // The easy handle leaves the multi handle before either is cleaned up, and the header list is
  // freed after the easy handle that refers to it.
  ~Transfer() {
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (header_list != nullptr) curl_slist_free_all(header_list);
  }

  std::size_t unread() const { return body.size() - body_pos; }

  // libcurl calls this once per header line, including the status line and the blank line that
  // ends a block. Returning any count other than `n` would abort the transfer.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      // Each response of the exchange (interim ones and redirects included) starts afresh.
      self->headers = Headers();
      const std::size_t space = line.find(' ');
      self->status = 0;
      if (space != std::string_view::npos) {
        // For example, "HTTP/1.1 404 Not Found\r\n" has its first space at index 8, and the digits
        // after it give 404; "HTTP/2 200" gives 200.
        for (std::size_t i = space + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
          self->status = self->status * 10 + (line[i] - '0');
        }
      }
      return n;
    }
    const std::string_view content = trim_blanks(line);
    if (content.empty()) {
      // Interim 1xx responses and redirects being followed do not end the wait. After "100
      // Continue" and then "200", only the second block's blank line sets headers_done. With
      // Redirects::Return, a 302 is the final response.
      if (self->status >= 200 && !self->followed_redirect()) self->headers_done = true;
      return n;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !self->headers.entries().empty()) {
      // An obsolete folded line continues the previous value.
      self->headers.extend_last(content);
      return n;
    }
    const std::size_t colon = content.find(':');
    // Lines without a colon are dropped.
    if (colon == std::string_view::npos) return n;
    self->headers.add(std::string(trim_blanks(content.substr(0, colon))),
                      std::string(trim_blanks(content.substr(colon + 1))));
    return n;
  }

  // A redirect that libcurl is about to follow is not the final response.
  bool followed_redirect() const {
    // This applies the same policy that send hands to CURLOPT_FOLLOWLOCATION. A 3xx without a
    // Location header is treated as final.
    return config->redirects == Redirects::Follow && status >= 300 && status < 400 &&
           headers.get("Location").has_value();
  }

  // Data is refused only while unread bytes are held and the chunk would push the total past 1
  // MiB. With 900 KiB unread, a 200 KiB chunk pauses the transfer; when the buffer is empty, a
  // chunk of any size is taken. Any body byte shows the headers are complete.
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    self->headers_done = true;
    if (self->unread() > 0 && self->unread() + n > kBodyBufferLimit) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // The consumed prefix is dropped before appending, so `body` holds only unread bytes.
    if (self->body_pos > 0) {
      self->body.erase(0, self->body_pos);
      self->body_pos = 0;
    }
    self->body.append(data, n);
    return n;
  }

  // Runs the transfer until `ready()` holds or it ends.
  template <class Ready>
  void drive(Ready ready) {
    // Each round lets libcurl do the work it can, collects completion messages and checks `ready`
    // again.
    while (!ready() && !done) {
      int running = 0;
      const CURLMcode rc = curl_multi_perform(multi, &running);
      if (rc != CURLM_OK) {
        done = true;
        // A multi-handle failure is reported as CURLE_OUT_OF_MEMORY, with the multi handle's own
        // text in error_text.
        result = CURLE_OUT_OF_MEMORY;
        std::snprintf(error_text, sizeof error_text, "%s", curl_multi_strerror(rc));
        break;
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          done = true;
          result = msg->data.result;
        }
      }
      if (ready() || done) break;
      // This waits up to 1000 ms for socket activity, so `ready` and `done` are rechecked at least
      // once a second.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // A finished transfer also ends send's wait for headers, even when none arrived.
    if (done) headers_done = true;
  }
};

// ---------------------------------------------------------------------------------------------
// Response

Response::Response(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
// These are defaulted here, where Transfer is a complete type, as unique_ptr needs.
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

int Response::status() const { return transfer_->status; }
const Headers& Response::headers() const { return transfer_->headers; }

std::string Response::effective_url() const {
  char* url = nullptr;
  curl_easy_getinfo(transfer_->easy, CURLINFO_EFFECTIVE_URL, &url);
  return url != nullptr ? std::string(url) : std::string();
}

// Buffered bytes are served first. Only when none are left and the transfer is still running does
// read resume a paused transfer and drive it until data arrives or the transfer ends.
std::expected<std::size_t, Error> Response::read(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  Transfer& t = *transfer_;
  if (t.unread() == 0 && !t.done) {
    if (t.paused) {
      t.paused = false;
      // Resuming may hand over the held-back data at once, from inside this call.
      curl_easy_pause(t.easy, CURLPAUSE_CONT);
    }
    t.drive([&] { return t.unread() > 0; });
  }
  // An error is reported only after every byte received before it has been read. With no error, 0
  // marks the end of the body.
  if (t.unread() == 0) {
    if (t.result != CURLE_OK) return std::unexpected(error_from(t.easy, t.result, t.error_text));
    return 0;
  }
  // For example, a 4096-byte buffer with 10000 bytes unread takes 4096 and advances body_pos. Once
  // everything is read, the string is emptied.
  const std::size_t n = std::min(buffer.size(), t.unread());
  std::memcpy(buffer.data(), t.body.data() + t.body_pos, n);
  t.body_pos += n;
  if (t.body_pos == t.body.size()) {
    t.body.clear();
    t.body_pos = 0;
  }
  return n;
}

// ---------------------------------------------------------------------------------------------
// Client and builder

Client::Client(std::shared_ptr<const ClientConfig> config) : config_(std::move(config)) {}

// Sets up one Transfer, drives it until the final headers are in, and hands its ownership to the
// Response. The body keeps arriving only as Response::read asks for it.
std::expected<Response, Error> Client::send(Request request) const {
  global_init();
  auto t = std::make_unique<Transfer>();
  t->config = config_;
  t->easy = curl_easy_init();
  t->multi = curl_multi_init();
  if (t->easy == nullptr || t->multi == nullptr) {
    return std::unexpected(Error{ErrorKind::Other, "could not create an HTTP transfer"});
  }
  CURL* easy = t->easy;
  const ClientConfig& config = *config_;
  const auto timeout = request.timeout.value_or(config.request_timeout);

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  // NOSIGNAL keeps libcurl from using signals, which matters when several threads send at once.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error_text);
  // Both the first request and any followed redirect are limited to http and https.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout.count()));
  // For CURLOPT_TIMEOUT_MS, 0 means no limit, so a zero or negative per-request override becomes 1
  // ms rather than unlimited.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(timeout.count(), 1)));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, config.redirects == Redirects::Follow ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!config.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, config.user_agent.c_str());
  if (!config.default_trust_file.empty()) {
    // Clearing CAPATH leaves the given file as the only default trust source.
    curl_easy_setopt(easy, CURLOPT_CAINFO, config.default_trust_file.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  if (!config.extra_roots.empty()) {
    // The roots are added to the store libcurl has just filled with the defaults; a cached
    // store would be shared with transfers that must not see them.
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &add_extra_roots);
    // The callback only reads the config. The pointer stays valid because `t->config` shares
    // ownership of the same object.
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<ClientConfig*>(&config));
  }

  bool has_expect = false;
  for (const auto& [name, value] : request.headers) {
    if (ordane::text::ascii_iequal(name, "Expect")) has_expect = true;
    // "Name;" is libcurl's form for sending a header with an empty value; "Name:" would remove the
    // header instead.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    t->header_list = curl_slist_append(t->header_list, line.c_str());
  }
  t->request_body = std::move(request.body);
  // libcurl waits for "100 Continue" before large bodies unless told not to; servers that never
  // send it would cost a second per request.
  if (!has_expect && !t->request_body.empty()) t->header_list = curl_slist_append(t->header_list, "Expect:");
  if (t->header_list != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->header_list);

  // GET without a body uses HTTPGET, and HEAD requests no body even when one is given. Any other
  // method with a body sends it as POST fields and then renames the method, so PUT with a body
  // goes out as PUT. A GET with a body goes out as GET with POST fields.
  if (request.method == "GET" && t->request_body.empty()) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (request.method == "POST" || !t->request_body.empty()) {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t->request_body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(t->request_body.size()));
    }
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  // The Transfer lives on the heap, and moving the unique_ptr into Response keeps its address, so
  // these callback pointers stay valid.
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());

  if (curl_multi_add_handle(t->multi, easy) != CURLM_OK) {
    return std::unexpected(Error{ErrorKind::Other, "could not start an HTTP transfer"});
  }
  Transfer& transfer = *t;
  // Failed transfers are returned as errors, while one that is still running becomes a Response.
  transfer.drive([&] { return transfer.headers_done; });
  if (transfer.done && transfer.result != CURLE_OK) {
    return std::unexpected(error_from(transfer.easy, transfer.result, transfer.error_text));
  }
  // When no status line was parsed, libcurl's own response code is used; it stays 0 when libcurl
  // has none.
  if (transfer.status == 0) {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    transfer.status = static_cast<int>(code);
  }
  return Response(std::move(t));
}

// The setters only store values; build checks them.
ClientBuilder& ClientBuilder::connect_timeout(std::chrono::milliseconds limit) {
  config_.connect_timeout = limit;
  return *this;
}

ClientBuilder& ClientBuilder::timeout(std::chrono::milliseconds limit) {
  config_.request_timeout = limit;
  return *this;
}

ClientBuilder& ClientBuilder::redirects(Redirects policy) {
  config_.redirects = policy;
  return *this;
}

ClientBuilder& ClientBuilder::user_agent(std::string agent) {
  config_.user_agent = std::move(agent);
  return *this;
}

ClientBuilder& ClientBuilder::add_root_certificate(Certificate root) {
  config_.extra_roots.push_back(std::move(root));
  return *this;
}

ClientBuilder& ClientBuilder::default_trust_file(std::string path) {
  config_.default_trust_file = std::move(path);
  return *this;
}

std::expected<Client, Error> ClientBuilder::build() const {
  global_init();
  // Required because add_extra_roots treats libcurl's SSL context as an OpenSSL SSL_CTX.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info == nullptr || info->ssl_version == nullptr ||
      std::string_view(info->ssl_version).find("OpenSSL") == std::string_view::npos) {
    return std::unexpected(Error{ErrorKind::Other, "libcurl is not built with OpenSSL"});
  }
  // Every added root is decoded now, so bad DER is reported by build rather than as a failed
  // connection later.
  for (const Certificate& root : config_.extra_roots) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(root.der.data());
    X509* cert = d2i_X509(nullptr, &bytes, static_cast<long>(root.der.size()));
    if (cert == nullptr) {
      ERR_clear_error();
      return std::unexpected(Error{ErrorKind::Other, "an added root certificate does not decode"});
    }
    X509_free(cert);
  }
  // Per-request overrides are not checked here; send clamps them to at least 1 ms instead.
  if (config_.connect_timeout.count() <= 0 || config_.request_timeout.count() <= 0) {
    return std::unexpected(Error{ErrorKind::Other, "HTTP time limits must be positive"});
  }
  // The config is copied into a shared constant, so later changes to the builder do not reach
  // clients already built.
  return Client(std::make_shared<const ClientConfig>(config_));
}

}  // namespace norv_net::http::blocking_client
