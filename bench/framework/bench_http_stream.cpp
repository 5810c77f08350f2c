// Streams a 1 GiB response body from a local server through the blocking HTTP client and
// reports the throughput and the process's peak memory (VmHWM), which must stay under 64 MiB.
// When the curl command-line tool is installed, it fetches the same body in the same run for
// comparison.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "framework/net/blocking_client.hpp"

namespace {

namespace http = norv_net::http::blocking_client;
using Clock = std::chrono::steady_clock;

// 2^30 = 1,073,741,824 bytes; main exits 1 unless the client reads exactly this many.
constexpr std::size_t kBodyBytes = std::size_t{1} << 30;
// 64 × 1024 = 65,536 KiB, the same unit as VmHWM; the peak must be strictly below it to pass.
constexpr long kPeakLimitKib = 64 * 1024;

// Returns the kernel's high-water resident size in kB, or -1 when no VmHWM line exists; std::stol
// skips the padding after the colon and stops at " kB".
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// The test server on a free loopback port; killed when this object goes.
class Server {
 public:
  Server() {
    int out[2];
    // O_CLOEXEC closes both pipe ends in the exec'd server, while the dup2 copy on fd 1 does not
    // carry the flag and stays open as its stdout.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      execlp(python, python, ORDANE_HTTP_SERVER_SCRIPT, "--lifetime", "300", nullptr);
      _exit(127);
    }
    // With the parent's write end closed, read returns 0 once the child exits without printing,
    // which ends the loop early.
    close(out[1]);
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      // The 200 ms poll timeout lets the 20-second deadline be rechecked; a timeout or an
      // interrupted poll just retries.
      if (poll(&p, 1, 200) <= 0) continue;
      char c[64];
      const ssize_t n = read(out[0], c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // For "port 8123\n", std::stoi reads 8123; any other first line leaves port_ at 0, which main
    // treats as a failed start.
    if (line.starts_with("port ")) port_ = std::stoi(line.substr(5));
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      // Reaping the killed child keeps it from staying a zombie for the rest of the run.
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  Server server;
  if (server.port() == 0) {
    std::fprintf(stderr, "bench_http_stream: the test server did not start\n");
    return 1;
  }
  const std::string url =
      "http://127.0.0.1:" + std::to_string(server.port()) + "/stream/" + std::to_string(kBodyBytes);
  auto client = http::builder().timeout(std::chrono::minutes(5)).build();
  if (!client) {
    std::fprintf(stderr, "bench_http_stream: %s\n", client.error().message.c_str());
    return 1;
  }

  const long before = peak_rss_kib();
  const auto start = Clock::now();
  http::Request request;
  request.url = url;
  auto response = client->send(request);
  if (!response) {
    std::fprintf(stderr, "bench_http_stream: %s\n", response.error().message.c_str());
    return 1;
  }
  // One 64 KiB buffer is reused for every read, so the body never has to be held in memory whole.
  std::vector<char> buffer(64 * 1024);
  std::size_t total = 0;
  while (true) {
    const auto n = response->read(buffer);
    if (!n) {
      std::fprintf(stderr, "bench_http_stream: %s\n", n.error().message.c_str());
      return 1;
    }
    // A read of zero bytes marks the end of the body.
    if (*n == 0) break;
    total += *n;
  }
  const double ours = seconds_since(start);
  const long peak = peak_rss_kib();

  std::printf("body bytes read:        %zu\n", total);
  std::printf("client time:            %.2f s (%.0f MiB/s)\n", ours,
              static_cast<double>(total) / (1 << 20) / ours);
  std::printf("peak memory (VmHWM):    %.1f MiB (%.1f MiB before the request; limit %ld MiB)\n",
              peak / 1024.0, before / 1024.0, kPeakLimitKib / 1024);

  // The curl comparison only prints figures; it never changes the exit status.
  if (std::system("command -v curl >/dev/null 2>&1") == 0) {
    const auto curl_start = Clock::now();
    const std::string command = "curl -s -o /dev/null '" + url + "'";
    if (std::system(command.c_str()) == 0) {
      const double theirs = seconds_since(curl_start);
      // A ratio above 1 means the client took longer than curl.
      std::printf("curl CLI time:          %.2f s (client/curl time ratio %.2f)\n", theirs,
                  ours / theirs);
    }
  }

  // The checks come after the printing, so the figures are shown even when the run fails.
  if (total != kBodyBytes) {
    std::fprintf(stderr, "bench_http_stream: read %zu of %zu bytes\n", total, kBodyBytes);
    return 1;
  }
  if (peak >= kPeakLimitKib) {
    std::fprintf(stderr, "bench_http_stream: peak memory %ld KiB is over the limit\n", peak);
    return 1;
  }
  return 0;
}
