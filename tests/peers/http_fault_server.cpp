#include "peers/http_fault_server.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <sstream>
#include <stdexcept>

namespace ordane::test::http {

HttpFaultServer::HttpFaultServer(const std::vector<std::string>& arguments) {
  fs::create_directories(dir_ / "repos");
  write_file(dir_ / "requests.log", "");
  // The distribution's interpreter when there is one: a version-manager shim in front of it can
  // take seconds to start.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  std::vector<std::string> argv{python,
                                (source_dir() / "tests/peers/http_fault_server.py").string(),
                                "--root",
                                (dir_ / "repos").string(),
                                "--log",
                                (dir_ / "requests.log").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  process_ = std::make_unique<BackgroundProcess>(argv, std::map<std::string, std::string>{},
                                                 (dir_ / "stderr.log").string());
  const auto line = process_->read_line(std::chrono::seconds(20));
  if (!line || !line->starts_with("PORT ")) {
    throw std::runtime_error("fault server did not start: " + read_file(dir_ / "stderr.log"));
  }
  port_ = std::stoi(line->substr(5));
}

fs::path HttpFaultServer::create_repository(const std::string& name) const {
  const fs::path path = dir_ / "repos" / name;
  ordane::test::git(dir_.path(), {"init", "-q", "--bare", path.string()});
  return path;
}

std::string HttpFaultServer::url(const std::string& name) const {
  return fmt::format("http://127.0.0.1:{}/{}", port_, name);
}

std::vector<nlohmann::json> HttpFaultServer::requests() const {
  std::vector<nlohmann::json> out;
  std::istringstream log(read_file(dir_ / "requests.log"));
  for (std::string line; std::getline(log, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

}  // namespace ordane::test::http
