/*
 * Tests the blocking HTTP client against a local HttpPeer: status and repeated headers, request
 * bodies and the user agent, redirects, time-outs, connection and certificate errors, and
 * streaming a large body. Each test starts its own peer and builds clients through make_client,
 * which sets connect and total time-outs and the user agent. Responses are drained through
 * Response::read into a caller buffer until it returns zero, the loop read_body wraps. Pki runs
 * openssl to make two test certificate authorities so trust-store handling can be checked over
 * TLS.
 */
#include "framework/net/blocking_client.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "http_peer.hpp"
#include "support/fixture.hpp"

namespace {

namespace http = norv_net::http::blocking_client;
using namespace std::chrono_literals;
using ordane::test::HttpPeer;
using ordane::test::TempDir;

// Leaves the method at the Request default, which the echo test shows goes out as GET.
http::Request get(std::string url, std::optional<std::chrono::milliseconds> timeout = {}) {
  http::Request request;
  request.url = std::move(url);
  request.timeout = timeout;
  return request;
}

http::Client make_client(http::ClientBuilder builder = http::builder()) {
  // These settings are applied on top of any builder passed in; a build error throws, so each test
  // gets a ready client or fails.
  auto client = builder.connect_timeout(10s).timeout(60s).user_agent("git/norv").build();
  if (!client) throw std::runtime_error(client.error().message);
  return std::move(*client);
}

// Reads until read reports zero bytes, which marks the end of the body; a read error throws.
std::string read_body(http::Response& response) {
  std::string body;
  std::array<char, 4096> buffer{};
  while (true) {
    const auto n = response.read(buffer);
    if (!n) throw std::runtime_error(n.error().message);
    if (*n == 0) return body;
    body.append(buffer.data(), *n);
  }
}

// The /echo route sends the request back so the test can search it; any url the caller set is
// replaced.
std::string echo(const http::Client& client, const HttpPeer& peer, http::Request request) {
  request.url = peer.url("/echo");
  auto response = client.send(std::move(request));
  if (!response) throw std::runtime_error(response.error().message);
  return read_body(*response);
}

TEST(BlockingClient, ReturnsStatusAndEveryHeader) {
  HttpPeer peer;
  const auto client = make_client();
  auto response = client.send(get(peer.url("/status/418")));
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status(), 418);
  // Lookup ignores case; get returns the first of repeated values while get_all returns all of
  // them in order.
  EXPECT_EQ(response->headers().get("x-multi"), "one");
  const auto all = response->headers().get_all("X-MULTI");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], "one");
  EXPECT_EQ(all[1], "two");
  // Header values are compared byte for byte, so the client must pass them on without decoding or
  // altering them.
  EXPECT_EQ(response->headers().get("x-raw"), "caf\xC3\xA9 \xFF");
  EXPECT_FALSE(response->headers().get("x-absent").has_value());
  EXPECT_EQ(read_body(*response), "status 418");
}

TEST(BlockingClient, SendsMethodHeadersBodyAndUserAgent) {
  HttpPeer peer;
  const auto client = make_client();
  const std::string body(300000, 'b');
  http::Request post;
  post.method = "POST";
  post.headers = {{"Content-Type", "application/x-git-upload-pack-request"},
                  {"Accept", "application/x-git-upload-pack-result"}};
  post.body = body;
  const std::string echoed = echo(client, peer, post);
  EXPECT_TRUE(echoed.starts_with("POST\n"));
  // The echo lists header names in lower case, one per line, then a blank line and the body.
  EXPECT_NE(echoed.find("\nuser-agent: git/norv\n"), std::string::npos);
  EXPECT_NE(echoed.find("\ncontent-type: application/x-git-upload-pack-request\n"), std::string::npos);
  EXPECT_NE(echoed.find("\ncontent-length: 300000\n"), std::string::npos);
  // No Expect header goes out, even for a 300000-byte body.
  EXPECT_EQ(echoed.find("\nexpect:"), std::string::npos);
  EXPECT_TRUE(echoed.ends_with("\n\n" + body));

  const std::string got = echo(client, peer, http::Request());
  EXPECT_TRUE(got.starts_with("GET\n"));
}

TEST(BlockingClient, ReturnsRedirectsUnlessToldToFollow) {
  HttpPeer peer;
  // With no redirect policy set, a 302 comes back as is, with its Location header and body.
  auto returned = make_client().send(get(peer.url("/redirect")));
  ASSERT_TRUE(returned.has_value());
  EXPECT_EQ(returned->status(), 302);
  EXPECT_EQ(returned->headers().get("Location"), "/status/200");
  EXPECT_EQ(read_body(*returned), "moved");

  // With Follow, the client fetches the Location target and returns that response instead.
  auto followed = make_client(http::builder().redirects(http::Redirects::Follow))
                      .send(get(peer.url("/redirect")));
  ASSERT_TRUE(followed.has_value());
  EXPECT_EQ(followed->status(), 200);
  EXPECT_EQ(followed->headers().get_all("x-multi").size(), 2u);
  EXPECT_EQ(read_body(*followed), "status 200");
}

TEST(BlockingClient, TimesOutWaitingForHeadersOrBody) {
  HttpPeer peer;
  const auto client = make_client();
  const auto start = std::chrono::steady_clock::now();
  // The 300 ms per-request limit fires before headers arrive, so send itself returns TimedOut.
  const auto slow = client.send(get(peer.url("/slow"), 300ms));
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error().kind, http::ErrorKind::TimedOut);

  // Here headers and ten bytes arrive and then the body stalls; the limit ends the read loop with
  // TimedOut after the data already received.
  auto stalled = client.send(get(peer.url("/stall-body"), 2000ms));
  ASSERT_TRUE(stalled.has_value()) << stalled.error().message;
  std::array<char, 64> buffer{};
  std::string got;
  std::expected<std::size_t, http::Error> n;
  while ((n = stalled->read(buffer)) && *n > 0) got.append(buffer.data(), *n);
  EXPECT_EQ(got, "0123456789");
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error().kind, http::ErrorKind::TimedOut);
  // The whole test must finish far below the client's 60 s setting, so the per-request limits are
  // the ones that took effect.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(BlockingClient, ReportsConnectionFailuresAsOther) {
  const auto client = make_client();
  // A port nothing listens on: bind one, learn it, and close it again.
  int port = 0;
  {
    // The peer is destroyed at the end of this scope, so its port is closed before the request is
    // sent.
    HttpPeer peer;
    port = peer.port();
  }
  const auto refused = client.send(get("http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, http::ErrorKind::Other);
  EXPECT_FALSE(refused.error().message.empty());

  // A non-HTTP scheme is refused and reported as Other.
  const auto file = client.send(get("file:///etc/passwd"));
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().kind, http::ErrorKind::Other);
}

// Two certificate authorities made for the test: one plays the system's trust store, the other
// is the extra root a configuration adds.
class Pki {
 public:
  // Makes two self-signed CAs, then one server certificate signed by each.
  Pki() {
    make_ca("system");
    make_ca("extra");
    make_server("system-server", "system");
    make_server("extra-server", "extra");
  }
  ordane::test::fs::path operator/(std::string_view name) const { return dir_ / name; }
  std::string pem(std::string_view name) const { return ordane::test::read_file(dir_ / name); }

 private:
  // Runs openssl in the temporary directory so the relative key and certificate names resolve
  // there; a non-zero exit throws with openssl's error output.
  void openssl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    ordane::test::RunOptions options;
    options.cwd = dir_.path();
    const auto r = ordane::test::run(argv, options);
    if (r.exit_code != 0) throw std::runtime_error("openssl failed: " + r.err);
  }
  // Self-signed P-256 CA valid for two days, with an unencrypted key, written as <name>-ca.key and
  // <name>-ca.pem.
  void make_ca(const std::string& name) const {
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", name + "-ca.key", "-out", name + "-ca.pem", "-days", "2",
             "-subj", "/CN=Ordane " + name + " test CA"});
  }
  void make_server(const std::string& name, const std::string& ca) const {
    ordane::test::write_file(dir_ / (name + ".ext"),
                             "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                             "basicConstraints=CA:FALSE\n");
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=localhost"});
    openssl({"x509", "-req", "-in", name + ".csr", "-CA", ca + "-ca.pem", "-CAkey", ca + "-ca.key",
             "-CAcreateserial", "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext"});
  }
  TempDir dir_{"ordane-pki"};
};

TEST(BlockingClient, ExtraRootsAreAddedToTheDefaultTrustStore) {
  Pki pki;
  HttpPeer extra_server(HttpPeer::Tls{pki / "extra-server.pem", pki / "extra-server.key"});
  HttpPeer system_server(HttpPeer::Tls{pki / "system-server.pem", pki / "system-server.key"});
  const std::string system_store = (pki / "system-ca.pem").string();

  // Text outside certificate blocks is skipped and the repeated block is kept twice, so the bundle
  // yields two entries.
  const auto roots = http::Certificate::from_pem_bundle(
      "leading text\n" + pki.pem("extra-ca.pem") + "between\n" + pki.pem("extra-ca.pem"));
  ASSERT_TRUE(roots.has_value()) << roots.error();
  ASSERT_EQ(roots->size(), 2u);

  // default_trust_file makes the default store hold only the system CA, so the extra server fails
  // with a Certificate error.
  const auto plain = make_client(http::builder().default_trust_file(system_store));
  auto system_ok = plain.send(get(system_server.url("/status/200")));
  ASSERT_TRUE(system_ok.has_value()) << system_ok.error().message;
  EXPECT_EQ(system_ok->status(), 200);
  const auto untrusted = plain.send(get(extra_server.url("/status/200")));
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error().kind, http::ErrorKind::Certificate) << untrusted.error().message;

  // An added root extends that store rather than replacing it, so both servers are accepted.
  const auto extended = make_client(
      http::builder().default_trust_file(system_store).add_root_certificate((*roots)[0]));
  auto extra_ok = extended.send(get(extra_server.url("/status/201")));
  ASSERT_TRUE(extra_ok.has_value()) << extra_ok.error().message;
  EXPECT_EQ(extra_ok->status(), 201);
  auto still_system = extended.send(get(system_server.url("/status/202")));
  ASSERT_TRUE(still_system.has_value()) << still_system.error().message;
  EXPECT_EQ(still_system->status(), 202);

  // The machine's own store with the extra root on top.
  const auto machine = make_client(http::builder().add_root_certificate((*roots)[0]));
  auto machine_ok = machine.send(get(extra_server.url("/status/200")));
  ASSERT_TRUE(machine_ok.has_value()) << machine_ok.error().message;
  // Without the added root the extra CA is not trusted by the machine's store.
  const auto machine_untrusted = make_client().send(get(extra_server.url("/status/200")));
  ASSERT_FALSE(machine_untrusted.has_value());
  EXPECT_EQ(machine_untrusted.error().kind, http::ErrorKind::Certificate);
}

TEST(Certificate, ReadsPemBundles) {
  // A bundle with no blocks gives an empty list, while a block with bad contents is an error.
  EXPECT_EQ(http::Certificate::from_pem_bundle("no certificates here\n")->size(), 0u);
  const auto broken = http::Certificate::from_pem_bundle(
      "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n");
  EXPECT_FALSE(broken.has_value());
}

// Peak resident memory of this process in KiB.
long peak_rss_kib() {
  // VmHWM is the peak resident size in kB; stol skips the spaces after the label and stops at the
  // unit. Returns -1 if the line is missing.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(BlockingClient, StreamsAGibibyteInBoundedMemory) {
  HttpPeer peer;
  const auto client = make_client(http::builder().timeout(600s));
  // A 1 GiB body, far more than the 64 MiB growth allowed below, so holding it whole in memory
  // would fail the test.
  constexpr std::size_t kSize = std::size_t{1} << 30;
  const long before = peak_rss_kib();
  auto response = client.send(get(peer.url("/stream/" + std::to_string(kSize))));
  ASSERT_TRUE(response.has_value()) << response.error().message;
  ASSERT_EQ(response->headers().get("content-length"), std::to_string(kSize));

  // Byte i of the body is i % 251; compare against a pattern long enough for any offset.
  std::vector<char> buffer(64 * 1024);
  // The pattern repeats every 251 bytes, so a chunk starting at body offset total matches pattern
  // from total % 251, and the extra 251 bytes keep a full buffer in range. After 65536 bytes the
  // next chunk compares from offset 25, since 65536 = 261 * 251 + 25.
  std::vector<char> pattern(buffer.size() + 251);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i % 251);
  std::size_t total = 0;
  bool intact = true;
  while (true) {
    const auto n = response->read(buffer);
    ASSERT_TRUE(n.has_value()) << n.error().message;
    if (*n == 0) break;
    intact = intact && std::memcmp(buffer.data(), pattern.data() + total % 251, *n) == 0;
    total += *n;
  }
  EXPECT_EQ(total, kSize);
  EXPECT_TRUE(intact);
  const long growth_kib = peak_rss_kib() - before;
  // Peak growth during the stream must stay under 64 MiB.
  EXPECT_LT(growth_kib, 64 * 1024) << "peak memory grew by " << growth_kib << " KiB";
}

}  // namespace
