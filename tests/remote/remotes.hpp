// Scratch set-ups for the remote tests: a bare repository standing for the server, the
// user's clone, and a second clone standing for someone else who pushes to the same server.
#pragma once

#include <string>

#include "support/fixture.hpp"

namespace ordane::test {

class Remotes {
 public:
  // `url` is how the user's clone reaches the bare repository; empty means its path.
  explicit Remotes(std::string url = {});

  GitRepo bare{GitRepo::Kind::Bare};
  GitRepo work;
  GitRepo other;

  // The path the operations are given: the user's working tree.
  std::string path() const { return work.path().string(); }
  // Commits `content` to `file` in the other clone and pushes it to the server's main.
  std::string publish(std::string_view file, std::string_view content) const;
  // The id `ref` names in `repo` (or the empty text when it names nothing).
  static std::string id_of(const GitRepo& repo, std::string_view ref);
};

}  // namespace ordane::test
