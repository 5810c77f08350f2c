// Starts a remote job and ends the process while it runs.
//
//   remote_exit_probe fetch|pull|push REPOSITORY DELAY_MS
//
// Prints "running" when the job was still running as main returned, else "finished" or
// "failed: " and the failure text. The
// process must end normally either way: no static destructor may pull anything from under the
// worker, and a pull that has begun to write the working tree finishes it first.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "remote/worker.hpp"

int main(int argc, char** argv) {
  using ordane::remote::RemoteKind;
  if (argc != 4) {
    std::fprintf(stderr, "usage: remote_exit_probe fetch|pull|push REPOSITORY DELAY_MS\n");
    return 2;
  }
  const std::string_view verb = argv[1];
  const RemoteKind kind = verb == "fetch"  ? RemoteKind::Fetch
                          : verb == "pull" ? RemoteKind::Pull
                                           : RemoteKind::Push;
  // Static so that it lives until the end of the process, like the window's model would when
  // the program ends from its event loop.
  static ordane::remote::RemoteWorker worker;
  if (auto started = worker.start(kind, std::string(argv[2]), std::nullopt, std::nullopt);
      !started) {
    std::fprintf(stderr, "%s\n", started.error().chain().c_str());
    return 2;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
  std::string report = "running";
  worker.poll([&](const ordane::remote::RemoteOutcome& outcome) {
    report = outcome ? "finished" : "failed: " + outcome.error().chain(": ");
  });
  std::printf("%s\n", report.c_str());
  return 0;
}
