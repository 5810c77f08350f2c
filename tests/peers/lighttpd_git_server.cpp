/*
 * Starts lighttpd on a free loopback port with a generated configuration. The configuration maps
 * /git and /auth to git-http-backend run as CGI, adds Basic authentication from a plain user file
 * on /auth, and optionally enables TLS with certificates made by openssl in the server's temporary
 * folder. The constructor writes the users file, the certificates and the config before starting
 * the ChildProcess, then waits for the port to accept. create_repository and url use the same
 * repos folder and port. stop_and_read_log stops the process before reading access.log.
 */
#include "peers/lighttpd_git_server.hpp"

#include "peers/peer_common.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>
#include <stdexcept>

namespace ordane::test::http {

namespace {

constexpr const char* kBackend = "/usr/lib/git-core/git-http-backend";

// Runs the openssl CLI with dir as its working directory, so relative file names land there. A
// non-zero exit throws with openssl's standard error.
void openssl(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.cwd = dir;
  const auto result = run(argv, options);
  if (result.exit_code != 0) throw std::runtime_error("openssl failed: " + result.err);
}

}  // namespace

void make_test_certificates(const fs::path& dir) {
  // First, a self-signed CA key and certificate valid for two days; -nodes leaves the key
  // unencrypted.
  openssl(dir, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                "/CN=Ordane Test CA"});
  openssl(dir, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
  write_file(dir / "server.ext",
             "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
  // The CA signs the request. -CAcreateserial creates the serial file the signing needs.
  openssl(dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
}

LighttpdGitServer::LighttpdGitServer(LighttpdOptions options) : options_(std::move(options)) {
  const fs::path dir = dir_.path();
  fs::create_directories(dir / "www");
  fs::create_directories(dir / "repos");
  // A single user:password line for lighttpd's plain authentication backend.
  write_file(dir / "users", options_.user + ":" + options_.password + "\n");
  if (options_.tls) make_certificates();

  // The port is chosen before the config is formatted, because the config fixes it in server.port.
  port_ = free_tcp_port();
  // Doubled braces are literal braces in fmt. The access log format records the request line,
  // status, User-Agent, Accept, Content-Type and user, separated by |. The stream settings of 2
  // make request and response bodies flow through rather than be buffered whole.
  std::string config = fmt::format(
      R"(server.modules = ("mod_alias", "mod_setenv", "mod_auth", "mod_authn_file", "mod_cgi",
                  "mod_accesslog"{tls_module})
server.document-root = "{dir}/www"
server.bind = "127.0.0.1"
server.port = {port}
server.errorlog = "{dir}/error.log"
accesslog.filename = "{dir}/access.log"
accesslog.format = "%r|%s|%{{User-Agent}}i|%{{Accept}}i|%{{Content-Type}}i|%u"
server.stream-request-body = 2
server.stream-response-body = 2
auth.backend = "plain"
auth.backend.plain.userfile = "{dir}/users"
alias.url = ( "/git" => "{backend}", "/auth" => "{backend}" )
$HTTP["url"] =~ "^/(git|auth)/" {{
  cgi.assign = ( "" => "" )
  setenv.add-environment = ( "GIT_PROJECT_ROOT" => "{dir}/repos", "GIT_HTTP_EXPORT_ALL" => "" )
}}
$HTTP["url"] =~ "^/auth/" {{
  auth.require = ( "" => ( "method" => "basic", "realm" => "git, test", "require" => "valid-user" ) )
}}
{tls}
)",
      fmt::arg("dir", dir.string()), fmt::arg("port", port_), fmt::arg("backend", kBackend),
      fmt::arg("tls_module", options_.tls ? R"(, "mod_openssl")" : ""),
      fmt::arg("tls", options_.tls ? fmt::format(R"(ssl.engine = "enable"
ssl.pemfile = "{0}/server.pem"
ssl.privkey = "{0}/server.key")",
                                                  dir.string())
                                    : ""));
  write_file(dir / "lighttpd.conf", config);
  // -D keeps lighttpd in the foreground, so the ChildProcess pid is the server itself and stopping
  // it stops the server.
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"lighttpd", "-D", "-f", (dir / "lighttpd.conf").string()}, dir / "output.log");
  // Throws with both the output log and the error log if nothing accepts on the port within 10
  // seconds.
  if (!wait_until_accepting("127.0.0.1", port_, std::chrono::seconds(10))) {
    throw std::runtime_error("lighttpd did not start: " + read_file(dir / "output.log") +
                             read_file(dir / "error.log"));
  }
}

LighttpdGitServer::~LighttpdGitServer() = default;

void LighttpdGitServer::make_certificates() const { make_test_certificates(dir_.path()); }

fs::path LighttpdGitServer::create_repository(const std::string& name) const {
  const fs::path path = repository(name);
  ordane::test::git(dir_.path(), {"init", "-q", "--bare", path.string()});
  // Turns on receive-pack, so pushes are served over HTTP on the unauthenticated /git path as well
  // as /auth.
  ordane::test::git(path, {"config", "http.receivepack", "true"});
  return path;
}

std::string LighttpdGitServer::url(const std::string& name, bool authenticated) const {
  return fmt::format("{}://127.0.0.1:{}/{}/{}", options_.tls ? "https" : "http", port_,
                     authenticated ? "auth" : "git", name);
}

std::vector<std::string> LighttpdGitServer::stop_and_read_log() {
  // The server is stopped first; the access log counts as complete only after that.
  process_->stop();
  std::vector<std::string> lines;
  std::istringstream log(read_file(dir_ / "access.log"));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

}  // namespace ordane::test::http
