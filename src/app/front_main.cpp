// The `ordane` program. It answers --help, --version and usage errors itself, runs the modes
// that need no window (committing, listing and invoking actions) in the command-line module,
// which it loads only for them, and hands every other start (the window, screenshots) to the
// window's program, which it runs in its place with the same arguments. So the quick modes
// never load Qt, fonts or the accessibility bridge, and --version not even libgit2.
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "framework/program_files.hpp"

#ifndef ORDANE_HELPER_DIR
#define ORDANE_HELPER_DIR "."
#endif

namespace {

constexpr std::string_view kCliModule = "ordane-cli.so";
constexpr const char* kCliEntry = "ordane_cli_main";
constexpr std::string_view kWindowProgram = "ordane-window";

std::optional<std::filesystem::path> helper(std::string_view name) {
  const std::array<std::string_view, 1> folders{ORDANE_HELPER_DIR};
  return norv_runtime::program_files::find(name, folders);
}

int missing(std::string_view name) {
  std::fprintf(stderr, "ordane: %.*s is not installed with this program\n", static_cast<int>(name.size()),
               name.data());
  return 1;
}

int run_cli_module(int argc, char** argv) {
  const auto file = helper(kCliModule);
  if (!file) return missing(kCliModule);
  // Lazily bound: a mode calls a small part of what the module links, and resolving every
  // symbol up front would cost more than the mode's own work.
  void* module = dlopen(file->c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "ordane: could not load %s: %s\n", file->c_str(), dlerror());
    return 1;
  }
  using Entry = int (*)(int, char**);
  auto entry = reinterpret_cast<Entry>(dlsym(module, kCliEntry));
  if (entry == nullptr) {
    std::fprintf(stderr, "ordane: %s has no entry point\n", file->c_str());
    return 1;
  }
  // The module stays loaded until the process ends: a remote operation's worker may still be
  // finishing when it returns.
  return entry(argc, argv);
}

int run_window_program(char** argv) {
  const auto file = helper(kWindowProgram);
  if (!file) return missing(kWindowProgram);
  std::fflush(nullptr);
  execv(file->c_str(), argv);
  std::fprintf(stderr, "ordane: could not start %s: %s\n", file->c_str(), std::strerror(errno));
  return 1;
}

}  // namespace

// libgit2 as Debian builds it (with mbedTLS) reads and parses the system's whole certificate
// bundle when it starts: some fifty million instructions, most of what a command-line mode
// would otherwise spend. Ordane never uses libgit2's own HTTPS: its own transports are
// registered for http and https and verify with OpenSSL. So this program, which the modules'
// libraries bind to first, gives libgit2 a certificate loader that loads nothing. libgit2's own
// store then stays empty, and anything that still used it could verify no certificate at all:
// it fails closed.
extern "C" [[gnu::visibility("default")]] int mbedtls_x509_crt_parse_file(void* chain, const char* path) {
  (void)chain;
  (void)path;
  return 0;
}

int main(int argc, char** argv) {
  const norv_ui::launch::CommandLine line = ordane::app::command_line();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return norv_ui::launch::run_command_line(line, args, {}, [&](const norv_ui::launch::LaunchArgs& parsed) {
    return ordane::app::runs_without_window(parsed) ? run_cli_module(argc, argv) : run_window_program(argv);
  });
}
