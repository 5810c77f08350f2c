// The python fault server (http_fault_server.py beside this file): git http-backend behind a
// server that redirects, rewrites the Content-Type, challenges, stalls or never ends a body.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "peers/peer_common.hpp"
#include "support/fixture.hpp"

namespace ordane::test::http {

class HttpFaultServer {
 public:
  // `arguments` are the script's options (--redirect URL, --content-type T, --challenge V,
  // --auth user:password, --stall, --endless).
  explicit HttpFaultServer(const std::vector<std::string>& arguments);

  // A bare repository repos/<name>, made by the git CLI.
  fs::path create_repository(const std::string& name) const;
  // "http://127.0.0.1:<port>/<name>".
  std::string url(const std::string& name) const;
  // Every request so far: method, path (with query), headers (lower-case names), body_length.
  std::vector<nlohmann::json> requests() const;

 private:
  TempDir dir_{"ordane-fault"};
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace ordane::test::http
