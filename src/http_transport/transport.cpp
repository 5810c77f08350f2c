// Sections: request vocabulary; sending a request (send_request); credentials; streams; the
// subtransport and its session.
#include "http_transport/transport.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "core/text.hpp"
#include "http_transport/texts.hpp"
#include "http_transport/www_authenticate.hpp"

namespace ordane::http_transport {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Process-wide maximum byte count returned by a single stream read, shared by every stream of
// every session.
std::atomic<std::size_t> high_water{0};

void note_bytes_held(std::size_t count) {
  std::size_t seen = high_water.load(std::memory_order_relaxed);
  // On a failed exchange, compare_exchange_weak reloads `seen`, so the loop retries only while
  // `count` still exceeds the latest maximum: with seen 100 and count 300, a concurrent store of
  // 500 makes seen 500 and the loop stops, leaving 500.
  while (count > seen && !high_water.compare_exchange_weak(seen, count)) {
  }
}

// ---- Request vocabulary ----

std::string_view program_of(git_smart_service_t service) {
  switch (service) {
    case GIT_SERVICE_UPLOADPACK_LS:
    case GIT_SERVICE_UPLOADPACK: return "git-upload-pack";
    case GIT_SERVICE_RECEIVEPACK_LS:
    case GIT_SERVICE_RECEIVEPACK: return "git-receive-pack";
  }
  // Covers values outside the four enumerators, which a switch on an enum can still receive.
  return "git-upload-pack";
}

// Listing services are answered by a GET of info/refs; the other services by a POST.
bool is_listing(git_smart_service_t service) {
  return service == GIT_SERVICE_UPLOADPACK_LS || service == GIT_SERVICE_RECEIVEPACK_LS;
}

std::string request_url(const url::Url& base, const std::string& program, bool is_advertisement) {
  url::Url target = base;
  // Trailing slashes are trimmed first: path "/repo.git/" gives
  // "/repo.git/info/refs?service=git-upload-pack" or "/repo.git/git-receive-pack", and a path of
  // "/" gives "/info/refs".
  const auto last = target.path.find_last_not_of('/');
  target.path.resize(last == std::string::npos ? 0 : last + 1);
  if (is_advertisement) {
    target.path += "/info/refs";
    target.query = "service=" + program;
  } else {
    target.path += "/" + program;
  }
  return target.href();
}

std::string basic_authorization(const Credentials& credentials) {
  const std::string plain = credentials.username + ":" + credentials.password;
  // Base64 of n bytes takes 4 × ceil(n / 3) characters, plus one for the NUL that EVP_EncodeBlock
  // writes; "u:p" (3 bytes) needs 4 + 1 = 5.
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                      reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
  // Resizing to the returned length drops that NUL; a negative return leaves an empty string.
  encoded.resize(static_cast<std::size_t>(std::max(length, 0)));
  return "Basic " + encoded;
}

bool is_visible_ascii(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte < 0x7f) || byte == '\t';
  });
}

// The media type before the first ";", compared as it stands: a server that writes a space
// before its parameters does not speak the smart protocol the way Git clients expect.
bool has_content_type(const client::Response& response, std::string_view expected) {
  const auto value = response.headers().get("Content-Type");
  if (!value || !is_visible_ascii(*value)) return false;
  return value->substr(0, value->find(';')) == expected;
}

milliseconds time_left(Clock::time_point deadline) {
  const auto now = Clock::now();
  if (now >= deadline) return milliseconds(0);
  // Rounding up makes a remaining 0.4 ms count as 1 ms, so an open deadline never produces a zero
  // timeout; only a passed deadline gives 0.
  return std::chrono::ceil<milliseconds>(deadline - now);
}

// Locks `mutex`, or fails with "Git HTTP state unavailable" when the lock cannot be taken.
Result<std::unique_lock<std::mutex>> lock(std::mutex& mutex) {
  try {
    // Constructing the unique_lock takes the lock, and that can throw std::system_error.
    return std::unique_lock<std::mutex>(mutex);
  } catch (const std::system_error&) {
    return net_failure(texts::kStateUnavailable);
  }
}

}  // namespace

std::size_t response_bytes_high_water() { return high_water.load(); }
// Lets a test measure only the streams it runs itself.
void reset_response_bytes_high_water() { high_water.store(0); }

// ---- Sending a request ----

Result<client::Response> send_request(HttpSession& session, const std::string& program,
                                       bool is_advertisement, std::string& body) {
  const std::string suffix = is_advertisement ? "-advertisement" : "-result";
  // For example "application/x-git-upload-pack-advertisement" for a listing or
  // "application/x-git-receive-pack-result" for an exchange.
  const std::string expected_type = "application/x-" + program + suffix;
  const std::string url = request_url(session.base, program, is_advertisement);

  // The loop sends again only after the first 401 of the session; a second 401 ends it because
  // auth_attempted is never reset.
  for (;;) {
    const milliseconds left = time_left(session.deadline);
    // Checked before every send, including the resend that follows the credential helpers.
    if (left.count() <= 0) return net_failure(texts::kOperationTimedOut);

    client::Request request;
    request.method = is_advertisement ? "GET" : "POST";
    request.url = url;
    // With 30 s of session left and a 60 s request limit, the request gets 30 s.
    request.timeout = std::min(left, session.limits.request_timeout);
    request.headers.emplace_back("Accept", expected_type);
    if (!is_advertisement) {
      request.headers.emplace_back("Content-Type", "application/x-" + program + "-request");
      // After the one authentication attempt no resend can follow, so the body moves into the
      // request instead of being copied.
      request.body = session.auth_attempted ? std::move(body) : body;
    }
    // Once acquired, credentials go on every later request of the session, on every stream, so
    // usually only the first request meets a 401.
    if (session.credentials) {
      request.headers.emplace_back("Authorization", basic_authorization(*session.credentials));
    }

    auto response = session.client->send(std::move(request));
    if (!response) {
      switch (response.error().kind) {
        case client::ErrorKind::Certificate:
          return net_failure(texts::kCertificateFailed, GIT_ECERTIFICATE);
        case client::ErrorKind::TimedOut: return net_failure(texts::kRequestTimedOut);
        // libcurl's own reason goes with it: a closed port says "Connection refused".
        case client::ErrorKind::Other:
          return net_failure(text::concat(texts::kRequestFailed, ": ") + response.error().message);
      }
      // Reached only for an error kind outside the three handled above.
      return net_failure(texts::kRequestFailed);
    }

    const int status = response->status();
    if (status == 401) {
      // auth_attempted covers the whole session, so a 401 after any earlier attempt, on any
      // stream, counts as rejected credentials.
      if (session.auth_attempted) return net_failure(texts::kCredentialsRejected, GIT_EAUTH);
      // Set before the Basic check, so a server that offered no Basic also makes a later 401 fail
      // as rejected.
      session.auth_attempted = true;
      const auto challenges = response->headers().get_all("WWW-Authenticate");
      if (!any_offers_basic(challenges)) return net_failure(texts::kNoBasic);
      auto acquired = acquire_credentials(session);
      if (!acquired) return std::unexpected(std::move(acquired.error()));
      // The same URL is sent again with a fresh timeout; an exchange body is still whole because
      // the first attempt only copied it.
      continue;
    }
    // Any status outside 200–299, redirects included, fails and reports its number.
    if (status < 200 || status > 299) {
      return net_failure(std::string(texts::kStatusPrefix) + std::to_string(status));
    }
    if (!has_content_type(*response, expected_type)) return net_failure(texts::kContentType);
    return std::move(*response);
  }
}

// ---- Credentials ----

Result<void> acquire_credentials(HttpSession& session) {
  const milliseconds left = time_left(session.deadline);
  if (left.count() <= 0) return net_failure(texts::kOperationTimedOut);
  // The helpers get the smaller of the credential budget and the session time left: with 2 s left
  // and a 5 s budget they get 2 s.
  const milliseconds budget = std::min(session.limits.credential_budget, left);
  const auto now = Clock::now();
  // Guards `now + budget` below against passing the clock's maximum.
  if (budget > Clock::time_point::max() - now) return net_failure(texts::kCredentialDeadline);

  HelperQuery query;
  query.protocol = session.scope.protocol;
  query.host = session.scope.host;
  query.path = session.scope.path;
  query.username = session.scope.username;
  auto found = query_helpers(session.scope.helpers, std::move(query), now + budget, session.limits);
  if (!found) return std::unexpected(std::move(found.error()));
  // Kept in the session for every later request, so helpers run at most once per session.
  session.credentials = std::move(*found);
  return {};
}

// ---- Streams ----

namespace {

transport::IoError io_error(std::string message) {
  return transport::IoError{transport::IoError::Kind::Other, std::move(message)};
}

class HttpStream final : public transport::Stream {
 public:
  // An exchange stream: collects the body, sends on the first read.
  HttpStream(std::shared_ptr<HttpSession> session, std::string program)
      : session_(std::move(session)), program_(std::move(program)) {}
  // A listing stream: the request went out with the action.
  HttpStream(std::shared_ptr<HttpSession> session, std::string program, client::Response response)
      : session_(std::move(session)),
        program_(std::move(program)),
        response_(std::move(response)),
        sent_(true) {}

  std::expected<std::size_t, transport::IoError> read(std::span<char> buffer) override {
    // A zero-length read returns 0 without triggering the send.
    if (buffer.empty()) return 0;
    // A request is sent once: after a failed send there is no response to read, ever.
    if (!response_ && !sent_) {
      auto sent = send();
      if (!sent) return std::unexpected(io_error(sent.error().message()));
    }
    if (!response_) return std::unexpected(io_error(std::string(texts::kResponseMissing)));

    auto got = response_->read(buffer);
    if (!got) return std::unexpected(io_error(std::string(texts::kResponseReadFailed)));
    const std::size_t count = *got;
    // Recorded before the limit checks, so a read that is then rejected still counts toward the
    // high-water mark.
    note_bytes_held(count);
    // The overflow check comes before the addition so that delivered_ + count cannot wrap.
    if (count > std::numeric_limits<std::uint64_t>::max() - delivered_) {
      return std::unexpected(io_error(std::string(texts::kResponseTooLarge)));
    }
    // Exactly the limit is accepted: at 2,147,483,000 delivered of 2,147,483,648, a 648-byte read
    // passes and a 649-byte read fails.
    if (delivered_ + count > session_->limits.max_response_body) {
      return std::unexpected(io_error(std::string(texts::kResponseExceeds)));
    }
    delivered_ += count;
    return count;
  }

  std::expected<void, transport::IoError> write(std::span<const char> bytes) override {
    // Once the request has gone out, whether it succeeded or failed, no more body can be added.
    if (response_ || sent_) return std::unexpected(io_error(std::string(texts::kAlreadySent)));
    // Written as a subtraction so it cannot overflow; body_ never exceeds the limit, so the
    // difference never wraps. With 456 bytes of room, 456 bytes pass and 457 fail.
    if (bytes.size() > session_->limits.max_request_body - body_.size()) {
      return std::unexpected(io_error(std::string(texts::kUploadTooLarge)));
    }
    body_.append(bytes.data(), bytes.size());
    return {};
  }

 private:
  Result<void> send() {
    // The session mutex is held for the whole send, credential helpers included, so requests of
    // one session go out one at a time and never race on credentials or auth_attempted.
    auto guard = lock(session_->mutex);
    if (!guard) return std::unexpected(std::move(guard.error()));
    // Set before the attempt, so a failed send is never retried by a later read.
    sent_ = true;
    auto response = send_request(*session_, program_, false, body_);
    // Swapping with an empty string releases the body's memory, whether it was moved out or only
    // copied.
    std::string().swap(body_);
    if (!response) return std::unexpected(std::move(response.error()));
    response_ = std::move(*response);
    return {};
  }

  std::shared_ptr<HttpSession> session_;
  std::string program_;
  std::string body_;
  std::optional<client::Response> response_;
  // Response bytes handed to the caller so far, checked against max_response_body.
  std::uint64_t delivered_ = 0;
  bool sent_ = false;
};

}  // namespace

// ---- The subtransport and its session ----

HttpSubtransport::HttpSubtransport(std::vector<CredentialScope> scopes,
                                   std::shared_ptr<const client::Client> http_client, Limits limits)
    : scopes_(std::move(scopes)), client_(std::move(http_client)), limits_(limits) {}

Result<std::shared_ptr<HttpSession>> HttpSubtransport::session_for(std::string_view url_text) {
  // The subtransport holds one session: once created, every call returns it whatever URL is given,
  // and action compares the URL afterwards.
  auto guard = lock(mutex_);
  if (!guard) return std::unexpected(std::move(guard.error()));
  if (session_) return session_;

  auto parsed = url::parse(url_text);
  if (!parsed) return net_failure(texts::kInvalidUrl);
  if ((parsed->scheme != "http" && parsed->scheme != "https") || !parsed->host ||
      parsed->query || parsed->fragment || !parsed->password.empty()) {
    return net_failure(texts::kUnsupportedUrl);
  }
  // The scope is found by comparing URL text exactly, not parsed URLs.
  const auto scope = std::ranges::find(scopes_, url_text, &CredentialScope::url);
  if (scope == scopes_.end()) return net_failure(texts::kNoScope);
  // The WHATWG rules allow a user name only on a URL with a non-empty host.
  if (parsed->host->empty()) return net_failure(texts::kInvalidUsername);
  // The user name is removed so request URLs never carry it.
  parsed->username.clear();

  const auto now = Clock::now();
  // Guards `now + session_budget` below against passing the clock's maximum.
  if (limits_.session_budget > Clock::time_point::max() - now) {
    return net_failure(texts::kDeadlineRange);
  }
  auto session = std::make_shared<HttpSession>();
  session->url_text = std::string(url_text);
  session->base = std::move(*parsed);
  session->client = client_;
  // The session gets its own copy of the scope.
  session->scope = *scope;
  session->deadline = now + limits_.session_budget;
  session->limits = limits_;
  session_ = session;
  return session;
}

Result<std::unique_ptr<transport::Stream>> HttpSubtransport::action(std::string_view url,
                                                                    git_smart_service_t service) {
  auto session = session_for(url);
  if (!session) return fail(session.error());
  auto guard = lock((*session)->mutex);
  if (!guard) return fail(guard.error());
  // After a first action on URL A, an action on URL B fails here instead of sending B's requests
  // with A's session.
  if ((*session)->url_text != url) return net_failure(texts::kRemoteChanged);

  std::string program(program_of(service));
  if (!is_listing(service)) {
    // An exchange stream sends nothing yet; the session lock taken here is released when action
    // returns, before the stream's first read takes it again.
    return std::make_unique<HttpStream>(std::move(*session), std::move(program));
  }
  std::string no_body;
  // A listing is sent right away while the session lock is held, so its 401 handling cannot race
  // another request of the session.
  auto response = send_request(**session, program, true, no_body);
  if (!response) return fail(response.error());
  return std::make_unique<HttpStream>(std::move(*session), std::move(program),
                                      std::move(*response));
}

}  // namespace ordane::http_transport
