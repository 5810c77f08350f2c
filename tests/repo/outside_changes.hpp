// Random changes made to a repository from outside, the way a user's editor and terminal make
// them, each with the narrowest refresh scope that tells the truth about it.
#pragma once

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "repo/refresh.hpp"
#include "support/fixture.hpp"

namespace ordane::repo {

using test::GitRepo;

// Makes `repo` a clone of a small `peer` ("origin"), on a main that tracks the peer's.
inline void clone_from_peer(const GitRepo& repo, const GitRepo& peer) {
  peer.write("a.txt", "one\ntwo\nthree\n");
  peer.write("dir/c.txt", "c\n");
  peer.commit_all("base");
  repo.git({"remote", "add", "origin", peer.path().string()});
  repo.git({"fetch", "-q", "origin"});
  repo.git({"checkout", "-q", "-b", "main", "--track", "origin/main"});
}

// Runs git without failing the test: some random steps are refused by git (a check-out over
// local changes, a commit with nothing staged), which is a state like any other.
inline void try_git(const GitRepo& repo, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  test::RunOptions options;
  options.cwd = repo.path();
  test::run(argv, options);
}

using Paths = std::vector<std::string>;

struct OutsideChange {
  const char* name;
  RefreshScope scope;  // the narrowest scope that tells the truth about the step
  // Makes the change; returns the one file it touched when that is all it touched.
  std::function<Paths(const GitRepo& repo, const GitRepo&, std::mt19937&)> run;
};

inline const std::vector<std::string> kFiles = {"a.txt", "b.txt", "dir/c.txt", "dir/sub/d.txt", "e.md", "new dir/f g.txt"};

inline std::string pick(std::mt19937& random, const std::vector<std::string>& from) {
  return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
}

inline std::vector<OutsideChange> outside_changes() {
  const auto work = RefreshScope::of_work_tree();
  const auto refs = RefreshScope::of_references();
  const auto both = RefreshScope::both();
  return {
      {"append a line", work,
       [](const GitRepo& repo, const GitRepo&, std::mt19937& r) -> Paths {
         const std::string file = pick(r, kFiles);
         const std::string old = std::filesystem::exists(repo / file) ? repo.read(file) : "";
         repo.write(file, old + "line " + std::to_string(r() % 1000) + "\n");
         return {file};
       }},
      // The same size and, as far as a clock tick allows, the same times: only the content
      // tells it from the last read.
      {"rewrite in place", work,
       [](const GitRepo& repo, const GitRepo&, std::mt19937& r) -> Paths {
         const std::string file = pick(r, kFiles);
         if (!std::filesystem::exists(repo / file)) return {};
         std::string text = repo.read(file);
         if (text.empty()) return {};
         text[r() % text.size()] = static_cast<char>('a' + r() % 26);
         repo.write(file, text);
         return {file};
       }},
      {"delete a file", work, [](const GitRepo& repo, const GitRepo&, std::mt19937& r) -> Paths {
         const std::string file = pick(r, kFiles);
         std::filesystem::remove(repo / file);
         return {file};
       }},
      {"git add", work, [](const GitRepo& repo, const GitRepo&, std::mt19937& r) -> Paths {
         const std::string file = pick(r, kFiles);
         try_git(repo, {"add", "--", file});
         return {file};
       }},
      {"git add -A", work, [](const GitRepo& repo, const GitRepo&, std::mt19937&) -> Paths {
         try_git(repo, {"add", "-A"});
         return {};
       }},
      {"git reset a path", work, [](const GitRepo& repo, const GitRepo&, std::mt19937& r) -> Paths {
         const std::string file = pick(r, kFiles);
         try_git(repo, {"reset", "-q", "--", file});
         return {file};
       }},
      {"chmod +x", work,
       [](const GitRepo& repo, const GitRepo&, std::mt19937& r) -> Paths {
         const std::string file = pick(r, kFiles);
         if (!std::filesystem::exists(repo / file)) return {};
         std::filesystem::permissions(repo / file, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
         return {file};
       }},
      {"mark text files binary", work,
       [](const GitRepo& repo, const GitRepo&, std::mt19937& r) -> Paths {
         repo.write(".gitattributes", r() % 2 ? "*.txt -diff\n" : "*.md -diff\n");
         return {};
       }},
      {"nothing", work, [](const GitRepo&, const GitRepo&, std::mt19937&) -> Paths { return {}; }},
      // HEAD moves: the refresh must notice by itself that the staged side changed too.
      {"git commit", refs, [](const GitRepo& repo, const GitRepo&, std::mt19937& r) -> Paths {
         try_git(repo, {"commit", "-qm", "c" + std::to_string(r())});
         return {};
       }},
      {"git commit --amend", refs, [](const GitRepo& repo, const GitRepo&, std::mt19937&) -> Paths {
         try_git(repo, {"commit", "-q", "--amend", "-m", "amended"});
         return {};
       }},
      {"git checkout -b", refs, [](const GitRepo& repo, const GitRepo&, std::mt19937& r) -> Paths {
         try_git(repo, {"checkout", "-q", "-b", "b" + std::to_string(r() % 100000)});
         return {};
       }},
      {"git checkout main", both, [](const GitRepo& repo, const GitRepo&, std::mt19937&) -> Paths {
         try_git(repo, {"checkout", "-q", "main"});
         return {};
       }},
      {"git stash", both, [](const GitRepo& repo, const GitRepo&, std::mt19937&) -> Paths {
         try_git(repo, {"stash", "-q"});
         return {};
       }},
      {"git stash apply", both, [](const GitRepo& repo, const GitRepo&, std::mt19937&) -> Paths {
         try_git(repo, {"stash", "apply", "-q"});
         return {};
       }},
      {"git tag", refs, [](const GitRepo& repo, const GitRepo&, std::mt19937& r) -> Paths {
         try_git(repo, {"tag", "t" + std::to_string(r() % 100000)});
         return {};
       }},
      {"git tag -a", refs,
       [](const GitRepo& repo, const GitRepo&, std::mt19937& r) -> Paths {
         try_git(repo, {"tag", "-a", "-m", "note", "a" + std::to_string(r() % 100000)});
         return {};
       }},
      {"git fetch from the peer", refs,
       [](const GitRepo& repo, const GitRepo& peer, std::mt19937& r) -> Paths {
         peer.write("a.txt", "peer " + std::to_string(r()) + "\n");
         peer.commit_all("peer change");
         try_git(repo, {"fetch", "-q", "origin"});
         return {};
       }},
      {"git pull --ff-only", both, [](const GitRepo& repo, const GitRepo&, std::mt19937&) -> Paths {
         try_git(repo, {"pull", "-q", "--ff-only"});
         return {};
       }},
  };
}

}  // namespace ordane::repo
