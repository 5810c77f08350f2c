// The test HTTP(S) server (http_server.py) as a child process on a free loopback port.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fixture.hpp"

namespace ordane::test {

// Owns a child python process running tests/framework/http_server.py. Construction blocks until
// the child prints its port, and destruction kills it, so the server lives exactly as long as the
// object.
class HttpPeer {
 public:
  struct Tls {
    fs::path cert;
    fs::path key;
  };

  explicit HttpPeer(std::optional<Tls> tls = std::nullopt) {
    // Debian's interpreter, when there, starts far faster than a version-manager shim.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<std::string> args{python,
                                  (source_dir() / "tests/framework/http_server.py").string()};
    if (tls) {
      args.insert(args.end(), {"--cert", tls->cert.string(), "--key", tls->key.string()});
    }
    int out[2];
    // O_CLOEXEC keeps the pipe out of the exec'd server. dup2 onto stdout clears that flag on the
    // copy, so the server can still write to it.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(out[1], 1);
      execvp(argv[0], argv.data());
      // Status 127 if exec fails. The parent then reads end of file and gets no port line.
      _exit(127);
    }
    close(out[1]);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Reads until a whole line arrives or 20 seconds pass. The 200 ms poll timeout lets the
    // deadline be rechecked, and a read of zero means the child closed its output.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char c[64];
      const ssize_t n = read(out[0], c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (!line.starts_with("port ")) {
      stop();
      throw std::runtime_error("test HTTP server did not start");
    }
    // For example, "port 41234\n" gives 41234; stoi stops at the line feed.
    port_ = std::stoi(line.substr(5));
    base_ = std::string(tls ? "https" : "http") + "://" + (tls ? "localhost" : "127.0.0.1") +
            ":" + std::to_string(port_);
  }
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;
  ~HttpPeer() { stop(); }

  int port() const { return port_; }
  std::string url(std::string_view path) const { return base_ + std::string(path); }

 private:
  // SIGKILL, then waitpid reaps the child. Setting pid_ to -1 makes a second call do nothing.
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  pid_t pid_ = -1;
  int port_ = 0;
  std::string base_;
};

}  // namespace ordane::test
