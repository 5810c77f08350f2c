// Damaged repositories: objects cut short or garbled, a HEAD naming a commit that is not there,
// configuration files that do not parse. Every mode reads a repository through the loader and
// the operations, so these must end, say what is wrong in git's words and change nothing; the git
// CLI fails on the same repositories.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/git.hpp"
#include "ops/commit_ops.hpp"
#include "ops/index_ops.hpp"
#include "repo/snapshot.hpp"
#include "support/child.hpp"
#include "support/oracle.hpp"

namespace ordane::ops {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::GitRepo;
using test::root;
using test::trimmed;

fs::path object_file(const GitRepo& repo, const std::string& id) {
  return repo / (".git/objects/" + id.substr(0, 2) + "/" + id.substr(2));
}

void make_writable(const fs::path& file) {
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
}

// Everything of the repository but its objects, byte for byte: what a refused operation must
// leave as it was.
std::string state_of(const GitRepo& repo) {
  std::string state;
  for (auto it = fs::recursive_directory_iterator(repo.path()); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == "objects") {
      it.disable_recursion_pending();
      continue;
    }
    state += it->path().lexically_relative(repo.path()).string() + "\n";
    if (it->is_regular_file()) state += test::read_file(it->path()) + "\n";
  }
  return state;
}

// Two commits of a.txt and b.txt, a branch "side" at the first, a modified a.txt and a stash.
struct Damaged {
  GitRepo repo;
  std::string head;
  std::string stash;
  Damaged() {
    repo.write("a.txt", "a1\n");
    repo.write("b.txt", "b1\n");
    repo.commit_all("first");
    repo.git({"branch", "side"});
    repo.write("a.txt", "a2\n" + std::string(200, 'x') + "\n");
    head = repo.commit_all("second");
    repo.write("b.txt", "stashed\n");
    repo.git({"stash", "-q"});
    stash = trimmed(repo.git({"rev-parse", "stash@{0}"}));
    repo.write("a.txt", "a3\n");
  }
};

// Every operation, each on the repository at `path`; each must end, and the row says with what.
std::vector<std::pair<std::string, Status>> every_operation(const std::string& path, const std::string& stash) {
  auto status = [](auto result) -> Status {
    if (result) return {};
    return fail(result.error());
  };
  return {
      {"stage", stage_path(path, "a.txt")},
      {"unstage", unstage_path(path, "a.txt")},
      {"discard", discard_path(path, "a.txt")},
      {"stage all", stage_all(path)},
      {"unstage all", unstage_all(path)},
      // Refused before any hunk is looked for.
      {"hunk", apply_hunk(path, "a.txt", repo::HunkId{"@@ -1 +1 @@", 0}, HunkDirection::Stage)},
      {"commit", status(commit_index(path, "message"))},
      {"stash", status(save_stash(path, ""))},
      {"apply stash", apply_stash(path, stash)},
      {"checkout", checkout_branch(path, "side")},
      {"create branch", create_branch(path, "fresh")},
      {"delete branch", delete_branch(path, "side", BranchDeletion::Force)},
  };
}

// ---- objects cut short, garbled, or not files at all -----------------------------------------

TEST(DamagedObjects, EveryReadEndsWithGitsWords) {
  struct Case {
    const char* name;
    // Damages one object and returns its id.
    std::function<std::string(Damaged&)> damage;
    // Whether HEAD's commit can still be read (else the load and every operation refuse).
    bool head_readable;
    // Whether git can be asked about it: it would wait for ever on a pipe.
    bool ask_git = true;
  };
  auto cut_short = [](const GitRepo& repo, const std::string& id) {
    const fs::path file = object_file(repo, id);
    make_writable(file);
    fs::resize_file(file, fs::file_size(file) / 2);
  };
  const std::vector<Case> cases = {
      {"the blob of a changed file, cut short",
       [&](Damaged& d) {
         const std::string id = trimmed(d.repo.git({"rev-parse", "HEAD:a.txt"}));
         cut_short(d.repo, id);
         return id;
       },
       true},
      {"HEAD's commit, cut short",
       [&](Damaged& d) {
         cut_short(d.repo, d.head);
         return d.head;
       },
       false},
      {"HEAD's commit with other bytes after its stream",
       [](Damaged& d) {
         const fs::path file = object_file(d.repo, d.head);
         make_writable(file);
         std::ofstream(file, std::ios::app | std::ios::binary) << "trailing";
         return d.head;
       },
       false},
      {"HEAD's commit is a pipe",
       [](Damaged& d) {
         const fs::path file = object_file(d.repo, d.head);
         fs::remove(file);
         EXPECT_EQ(mkfifo(file.c_str(), 0644), 0);
         return d.head;
       },
       false, false},
      {"HEAD's commit garbled inside a pack",
       [](Damaged& d) {
         // Without the commit-graph: git would read HEAD's tree from it and never the commit.
         d.repo.git({"-c", "gc.writeCommitGraph=false", "gc", "-q"});
         fs::remove(d.repo / ".git/objects/info/commit-graph");
         // verify-pack lists each object's offset and packed size: the middle of the commit's
         // deflated bytes is turned over.
         const fs::path pack = [&] {
           for (const auto& entry : fs::directory_iterator(d.repo / ".git/objects/pack")) {
             if (entry.path().extension() == ".pack") return entry.path();
           }
           return fs::path();
         }();
         fs::path index = pack;
         index.replace_extension(".idx");
         for (const std::string& line : test::oracle::split_lines(d.repo.git({"verify-pack", "-v", index.string()}))) {
           if (!line.starts_with(d.head)) continue;
           std::istringstream fields(line);
           std::string id, type;
           long size = 0, packed = 0, offset = 0;
           fields >> id >> type >> size >> packed >> offset;
           make_writable(pack);
           std::fstream bytes(pack, std::ios::in | std::ios::out | std::ios::binary);
           bytes.seekp(offset + packed / 2);
           bytes.write("\x55\xaa\x13\x37", 4);
         }
         return d.head;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Damaged d;
    const std::string id = c.damage(d);
    const std::string path = root(d.repo);
    const std::string corrupt = "object " + id + " is corrupt";
    // The git CLI does not read such a repository as if nothing were wrong either.
    if (!c.head_readable && c.ask_git) {
      EXPECT_NE(test::run({"git", "-C", path, "status"}).exit_code, 0);
    }

    test::expect_child_passes([&] {
      auto loaded = repo::load_snapshot(path);
      if (c.head_readable) {
        EXPECT_TRUE(loaded) << loaded.error().chain();
        // git cannot restore the file from that blob (and takes it away trying, so it is asked
        // on a copy), and neither can the operation, which leaves it.
        test::TempDir copy;
        fs::copy(d.repo.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        EXPECT_NE(test::run({"git", "-C", copy.path().string(), "checkout", "--", "a.txt"}).exit_code, 0);
        const auto discarded = discard_path(path, "a.txt");
        ASSERT_FALSE(discarded);
        EXPECT_THAT(discarded.error().chain(), HasSubstr(corrupt));
        EXPECT_EQ(d.repo.read("a.txt"), "a3\n");
        return;
      }
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().outermost(), git::kDamagedHead);
      if (id == d.head && !std::string(c.name).ends_with("pack")) {
        EXPECT_THAT(loaded.error().chain(), HasSubstr(corrupt));
      }
      const std::string before = state_of(d.repo);
      for (const auto& [operation, outcome] : every_operation(path, d.stash)) {
        ASSERT_FALSE(outcome) << operation;
        EXPECT_EQ(outcome.error().outermost(), git::kDamagedHead) << operation;
      }
      EXPECT_EQ(state_of(d.repo), before);
    });
  }
}

// ---- a HEAD naming a missing commit, configuration that does not parse --------------------------

TEST(DamagedRepository, IsRefusedNotReadAsEmpty) {
  struct Case {
    const char* name;
    std::function<void(Damaged&)> damage;
    // What the load and every operation fail with; empty: the repository reads (an unborn
    // branch is not damage).
    std::function<std::string(const Damaged&)> refusal;
  };
  const fs::path user_config = fs::path(std::getenv("HOME")) / ".gitconfig";
  // The user's configuration is shared by every test: it is put back whatever happens.
  struct Restore {
    fs::path file;
    std::string text = test::read_file(file);
    ~Restore() { test::write_file(file, text); }
  } restore{user_config};
  const std::vector<Case> cases = {
      {"HEAD's branch names a missing commit", [](Damaged& d) { fs::remove(object_file(d.repo, d.head)); },
       [](const Damaged&) { return std::string(git::kDamagedHead); }},
      {"a detached HEAD names a missing commit",
       [](Damaged& d) { test::write_file(d.repo / ".git/HEAD", "0123456789abcdef0123456789abcdef01234567\n"); },
       [](const Damaged&) { return std::string(git::kDamagedHead); }},
      {"HEAD names a branch not made yet",
       [](Damaged& d) { d.repo.git({"symbolic-ref", "HEAD", "refs/heads/unborn"}); },
       [](const Damaged&) { return std::string(); }},
      {"the repository's configuration does not parse",
       [](Damaged& d) {
         std::ofstream(d.repo / ".git/config", std::ios::app) << "[user\n\tname = x\n";
       },
       [](const Damaged& d) {
         const std::string config = (d.repo / ".git/config").string();
         const auto lines = test::oracle::split_lines(test::read_file(config));
         return "failed to parse config file: missing ']' in section header (in " + config + ":" +
                std::to_string(lines.size() - 1) + ")";
       }},
      {"the user's configuration does not parse",
       [&](Damaged&) { std::ofstream(user_config, std::ios::app) << "[user\n"; },
       [&](const Damaged&) {
         const auto lines = test::oracle::split_lines(test::read_file(user_config));
         return "failed to parse config file: missing ']' in section header (in " + user_config.string() + ":" +
                std::to_string(lines.size()) + ")";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Damaged d;
    c.damage(d);
    const std::string path = root(d.repo);
    const std::string refusal = c.refusal(d);
    const std::string before = state_of(d.repo);
    const auto git_status = test::run({"git", "-C", path, "status", "--porcelain"});

    auto loaded = repo::load_snapshot(path);
    if (refusal.empty()) {
      ASSERT_TRUE(loaded) << loaded.error().chain();
      EXPECT_EQ(git_status.exit_code, 0);
      EXPECT_EQ(loaded->snapshot.head_label, "(no commits yet)");
      // Every file of the index is staged as new, as git shows it.
      std::vector<std::pair<std::string, std::string>> staged;
      for (const repo::ChangeEntry& e : loaded->snapshot.staged) {
        staged.emplace_back(e.path, std::string(repo::change_kind_letter(e.kind)));
      }
      EXPECT_EQ(staged, test::oracle::status(d.repo).staged);
    } else {
      EXPECT_NE(git_status.exit_code, 0) << "git reads it: " << git_status.out;
      ASSERT_FALSE(loaded);
      EXPECT_FALSE(repo::is_no_repository(loaded.error()));
      EXPECT_EQ(loaded.error().outermost(), refusal);
      for (const auto& [operation, outcome] : every_operation(path, d.stash)) {
        ASSERT_FALSE(outcome) << operation;
        EXPECT_EQ(outcome.error().outermost(), refusal) << operation;
      }
      EXPECT_EQ(state_of(d.repo), before);
    }
    test::write_file(user_config, restore.text);
  }
}

}  // namespace
}  // namespace ordane::ops
