// lighttpd serving `git http-backend` from a temporary folder on 127.0.0.1, over HTTP or HTTPS.
//
// Repositories live under repos/ and are reached at /git/<name> without authentication and at
// /auth/<name> behind HTTP Basic authentication with one user. Every repository made here
// accepts pushes. For HTTPS the server's certificate is issued for 127.0.0.1 and localhost by a
// test CA made with openssl; ca_file() is that CA's PEM file. The access log (request line,
// status, User-Agent, Accept, Content-Type and user of every request) is complete once the
// server has been stopped.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peers/peer_common.hpp"
#include "support/fixture.hpp"

namespace ordane::test::http {

struct LighttpdOptions {
  bool tls = false;
  std::string user = "alice";
  std::string password = "s3cret";
};

class LighttpdGitServer {
 public:
  explicit LighttpdGitServer(LighttpdOptions options = {});
  ~LighttpdGitServer();

  // A bare repository repos/<name> that accepts pushes, made by the git CLI.
  fs::path create_repository(const std::string& name) const;
  fs::path repository(const std::string& name) const { return dir_ / "repos" / name; }

  // "http(s)://127.0.0.1:<port>/git/<name>" (or /auth/<name> with `authenticated`).
  std::string url(const std::string& name, bool authenticated = false) const;
  int port() const { return port_; }
  const LighttpdOptions& options() const { return options_; }
  fs::path ca_file() const { return dir_ / "ca.pem"; }

  // Stops the server and returns the access log, one request per line, fields separated by
  // "|": request line, status, User-Agent, Accept, Content-Type, user.
  std::vector<std::string> stop_and_read_log();

 private:
  void make_certificates() const;

  LighttpdOptions options_;
  TempDir dir_{"ordane-lighttpd"};
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// A CA and a certificate it issued for 127.0.0.1, made with the openssl CLI in `dir`:
// ca.pem, ca.key, server.pem (certificate) and server.key.
void make_test_certificates(const fs::path& dir);

}  // namespace ordane::test::http
