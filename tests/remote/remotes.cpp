/*
 * Sets up a bare repository as the server, a working clone that pushes its first commit there,
 * and, when a publish is first needed, a second clone that pushes to the server's main. The
 * working clone's origin is then pointed at the given url, and id_of reads ids through git
 * rev-parse.
 */
#include "remote/remotes.hpp"

namespace ordane::test {

// own_bare_ is declared before bare_, so the bare repository exists by the time bare_ takes its
// path.
Remotes::Remotes() : own_bare_(std::in_place, GitRepo::Kind::Bare), bare_(own_bare_->path()) {
  set_up(bare_.string());
}

Remotes::Remotes(fs::path bare, const std::string& url) : bare_(std::move(bare)) { set_up(url); }

// The first push goes through the bare path, not `url`, so it works whatever serves the url; -u
// makes main track origin/main.
void Remotes::set_up(const std::string& url) {
  work.write("a.txt", "one\n");
  work.write("b.txt", "two\n");
  work.commit_all("first");
  work.git({"remote", "add", "origin", bare_.string()});
  work.git({"push", "-q", "-u", "origin", "main"});
  work.git({"remote", "set-url", "origin", url});
}

const GitRepo& Remotes::other() {
  // Made on first call only; later publishes reuse this clone and its history.
  if (!other_) {
    other_.emplace();
    other_->git({"remote", "add", "origin", bare_.string()});
    other_->git({"fetch", "-q", "origin"});
    other_->git({"reset", "-q", "--hard", "origin/main"});
  }
  return *other_;
}

std::string Remotes::publish(std::string_view file, std::string_view content) {
  other().write(file, content);
  const std::string id = other().commit_all("publish " + std::string(file));
  other().git({"push", "-q", "origin", "HEAD:main"});
  return id;
}

std::string Remotes::id_of(const fs::path& repo, std::string_view ref) {
  const CommandResult result =
      run({"git", "-C", repo.string(), "rev-parse", "-q", "--verify", std::string(ref)});
  // With -q --verify an unknown ref prints nothing, so the id comes back empty; the trailing
  // newline is stripped.
  std::string id = result.out;
  while (!id.empty() && id.back() == '\n') id.pop_back();
  return id;
}

}  // namespace ordane::test
