// Scratch set-ups for the remote tests: a bare repository standing for the server, the
// user's clone, and a second clone standing for someone else who pushes to the same server.
#pragma once

#include <optional>
#include <string>

#include "support/fixture.hpp"

namespace ordane::test {

class Remotes {
 public:
  // A bare repository of its own, reached through its path.
  Remotes();
  // The bare repository at `bare` (made by a server fixture), reached through `url`.
  Remotes(fs::path bare, const std::string& url);

  const fs::path& bare() const { return bare_; }
  GitRepo work;

  // The path the operations are given: the user's working tree.
  std::string path() const { return work.path().string(); }
  // Commits `content` to `file` in a second clone (made on first use) and pushes it to the
  // server's main.
  std::string publish(std::string_view file, std::string_view content);
  // The second clone, standing for someone else who pushes to the same server.
  const GitRepo& other();
  // The id `ref` names in the repository at `repo`, or the empty text when it names nothing.
  static std::string id_of(const fs::path& repo, std::string_view ref);
  static std::string id_of(const GitRepo& repo, std::string_view ref) {
    return id_of(repo.path(), ref);
  }

 private:
  void set_up(const std::string& url);

  std::optional<GitRepo> own_bare_;
  fs::path bare_;
  std::optional<GitRepo> other_;
};

}  // namespace ordane::test
