/*
 * Starts the Python fault script as a ChildProcess and blocks until the script reports its port.
 * The script gets a repos root and a request log inside the object's temporary folder.
 * create_repository and url then point at that root and port, and requests() reads back the JSON
 * lines the script appends to the log. url() is only meaningful after the constructor returns,
 * because port_ stays 0 until the announcement has been seen.
 */
#include "peers/http_fault_server.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ordane::test::http {

HttpFaultServer::HttpFaultServer(const std::vector<std::string>& arguments) {
  fs::create_directories(dir_ / "repos");
  // The log is created empty so that requests() can read it before any request arrives.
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
  // The caller's options follow the fixed ones.
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const fs::path output = dir_ / "output.log";
  process_ = std::make_unique<ChildProcess>(argv, output);
  // The script announces its port on a line of its own once it listens.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Rereads the whole output file every 10 ms, and the last PORT line wins: "PORT 40123" gives
  // 40123. If the child exits or 20 seconds pass first, it throws with the output seen so far.
  while (port_ == 0) {
    std::istringstream lines(read_file(output));
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("PORT ")) port_ = std::stoi(line.substr(5));
    }
    if (port_ != 0) break;
    if (!process_->running() || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("fault server did not start: " + read_file(output));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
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
    // Blank lines are skipped; any other line that is not valid JSON makes parse throw.
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

}  // namespace ordane::test::http
