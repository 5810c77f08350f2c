// Makes "sh" disappear for the calling process without touching the system: while the object
// lives, PATH names only a temporary folder that holds a link to git.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/fixture.hpp"

namespace ordane::http_transport::test_support {

class PathWithoutShell {
 public:
  PathWithoutShell() {
    const char* path = std::getenv("PATH");
    saved_ = path != nullptr ? path : "";
    std::filesystem::create_symlink(find_git(), bin_ / "git");
    setenv("PATH", bin_.path().c_str(), 1);
  }
  PathWithoutShell(const PathWithoutShell&) = delete;
  PathWithoutShell& operator=(const PathWithoutShell&) = delete;
  ~PathWithoutShell() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::filesystem::path find_git() const {
    std::istringstream folders(saved_);
    for (std::string folder; std::getline(folders, folder, ':');) {
      const auto candidate = std::filesystem::path(folder) / "git";
      // Version-manager shims are scripts that need a shell themselves; take the real program.
      if (folder.find("shims") == std::string::npos && std::filesystem::exists(candidate)) {
        return std::filesystem::canonical(candidate);
      }
    }
    return "/usr/bin/git";
  }

  test::TempDir bin_{"ordane-nosh"};
  std::string saved_;
};

}  // namespace ordane::http_transport::test_support
