// File names that are not UTF-8 travel as their bytes from git through the snapshot to the
// operation: a name with a byte 0xFF beside the name that byte would show as (U+FFFD) are two
// files, and each operation acts on exactly the one named, as git does on a twin repository.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ops/index_ops.hpp"
#include "repo/snapshot.hpp"
#include "support/oracle.hpp"
#include "support/work_tree.hpp"

namespace ordane::ops {
namespace {

using test::GitRepo;
using test::root;

const std::string kRaw = "bad\xff.txt";
const std::string kShown = "bad\xef\xbf\xbd.txt";
const std::string kNewRaw = "new\xff.txt";
const std::string kNewShown = "new\xef\xbf\xbd.txt";

// Both twins committed, both changed; both untracked twins beside them.
void set_up(const GitRepo& repo) {
  repo.write(kRaw, "raw\n");
  repo.write(kShown, "shown\n");
  repo.commit_all("base");
  repo.write(kRaw, "raw changed\n");
  repo.write(kShown, "shown changed\n");
  repo.write(kNewRaw, "new raw\n");
  repo.write(kNewShown, "new shown\n");
}

TEST(RawPaths, EachOperationActsOnExactlyTheNamedFile) {
  struct Case {
    const char* name;
    std::vector<std::string> prepare;  // git, on both twins
    std::function<Status(const std::string&)> ours;
    std::vector<std::string> git;
  };
  const std::vector<Case> cases = {
      {"stage a changed file", {}, [](const std::string& p) { return stage_path(p, kRaw); }, {"add", "--", kRaw}},
      {"stage its twin", {}, [](const std::string& p) { return stage_path(p, kShown); }, {"add", "--", kShown}},
      {"stage an untracked file", {}, [](const std::string& p) { return stage_path(p, kNewRaw); },
       {"add", "--", kNewRaw}},
      {"unstage a staged file", {"add", "-A"}, [](const std::string& p) { return unstage_path(p, kRaw); },
       {"reset", "-q", "--", kRaw}},
      {"discard a changed file", {}, [](const std::string& p) { return discard_path(p, kRaw); },
       {"checkout", "--", kRaw}},
      {"discard an untracked file", {}, [](const std::string& p) { return discard_path(p, kNewRaw); },
       {"clean", "-q", "-f", "--", kNewRaw}},
      {"stage a hunk", {},
       [](const std::string& p) {
         auto loaded = repo::load_snapshot(p);
         EXPECT_TRUE(loaded);
         return apply_hunk(p, kRaw, repo::hunk_id(loaded->diffs.at(repo::DiffKey{kRaw, false}), 0),
                           HunkDirection::Stage);
       },
       {"add", "--", kRaw}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo ours, twin;
    set_up(ours);
    set_up(twin);
    if (!c.prepare.empty()) {
      ours.git(c.prepare);
      twin.git(c.prepare);
    }
    const Status outcome = c.ours(root(ours));
    ASSERT_TRUE(outcome) << outcome.error().chain();
    twin.git(c.git);
    EXPECT_EQ(test::cli_view(ours), test::cli_view(twin));
    EXPECT_EQ(test::work_tree_view(ours), test::work_tree_view(twin));
  }
}

TEST(RawPaths, TheSnapshotKeepsTheBytes) {
  GitRepo repo;
  set_up(repo);
  auto loaded = repo::load_snapshot(root(repo));
  ASSERT_TRUE(loaded) << loaded.error().chain();
  auto paths = [](const std::vector<repo::ChangeEntry>& list) {
    std::set<std::string> set;
    for (const repo::ChangeEntry& entry : list) set.insert(entry.path);
    return set;
  };
  EXPECT_EQ(paths(loaded->snapshot.unstaged), (std::set<std::string>{kRaw, kShown}));
  EXPECT_EQ(paths(loaded->snapshot.untracked), (std::set<std::string>{kNewRaw, kNewShown}));
  for (const std::string& path : {kRaw, kShown, kNewRaw, kNewShown}) {
    EXPECT_TRUE(loaded->diffs.contains(repo::DiffKey{path, false})) << path;
  }
  for (const repo::ChangeEntry& entry : loaded->snapshot.unstaged) {
    EXPECT_EQ(entry.additions, 1u) << entry.path;
    EXPECT_EQ(entry.deletions, 1u) << entry.path;
  }
}

}  // namespace
}  // namespace ordane::ops
