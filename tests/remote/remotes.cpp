#include "remote/remotes.hpp"

namespace ordane::test {

Remotes::Remotes(std::string url) {
  if (url.empty()) url = bare.path().string();
  work.write("a.txt", "one\n");
  work.write("b.txt", "two\n");
  work.commit_all("first");
  work.git({"remote", "add", "origin", bare.path().string()});
  work.git({"push", "-q", "-u", "origin", "main"});
  work.git({"remote", "set-url", "origin", url});

  other.git({"remote", "add", "origin", bare.path().string()});
  other.git({"fetch", "-q", "origin"});
  other.git({"reset", "-q", "--hard", "origin/main"});
}

std::string Remotes::publish(std::string_view file, std::string_view content) const {
  other.write(file, content);
  const std::string id = other.commit_all("publish " + std::string(file));
  other.git({"push", "-q", "origin", "HEAD:main"});
  return id;
}

std::string Remotes::id_of(const GitRepo& repo, std::string_view ref) {
  const CommandResult result =
      run({"git", "-C", repo.path().string(), "rev-parse", "-q", "--verify", std::string(ref)});
  std::string id = result.out;
  while (!id.empty() && id.back() == '\n') id.pop_back();
  return id;
}

}  // namespace ordane::test
