// The History screen's readings through the model, against the git CLI: the whole history page
// by page, a commit's changed files and a file's diff, and the search.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "model/app_model.hpp"
#include "repo/fast_import.hpp"
#include "repo/snapshot.hpp"
#include "support/fixture.hpp"
#include "support/oracle.hpp"

namespace ordane::model {
namespace {

using test::GitRepo;
namespace fs = std::filesystem;

AppModel open(const GitRepo& repo) {
  auto loaded = repo::load_snapshot(repo.path().string());
  EXPECT_TRUE(loaded);
  AppModel model;
  model.show_repository(repo.path().string(), std::move(*loaded));
  return model;
}

std::vector<std::string> ids_of(const std::vector<repo::CommitEntry>& commits) {
  std::vector<std::string> ids;
  for (const repo::CommitEntry& c : commits) ids.push_back(c.id);
  return ids;
}

// A thousand commits on main and a few branches that fork and merge.
void long_history(const GitRepo& repo) {
  test::FastImport s;
  std::mt19937 random(5);
  std::vector<int> tips(4, 0);
  for (int i = 0; i < 1000; ++i) {
    const int b = i < 3 ? 0 : static_cast<int>(random() % tips.size());
    int& tip = tips[static_cast<std::size_t>(b)];
    std::vector<int> parents;
    if (tip == 0) tip = tips[0];
    if (tip != 0) parents.push_back(tip);
    const int other = tips[random() % tips.size()];
    if (random() % 5 == 0 && other != 0 && other != tip) parents.push_back(other);
    tip = s.commit(b == 0 ? "refs/heads/main" : "refs/heads/b" + std::to_string(b), parents, 1'600'000'000 + i * 60);
  }
  s.load_into(repo);
  repo.git({"checkout", "-q", "-f", "main"});
}

TEST(HistoryBrowsing, PagesThroughTheWholeHistoryWithoutASeam) {
  GitRepo repo;
  long_history(repo);
  AppModel model = open(repo);
  ASSERT_EQ(model.history().commits().size(), repo::kHistoryLimit);
  while (!model.history().complete()) {
    const std::size_t before = model.history().commits().size();
    model.load_more_history();
    model.finish_history();
    ASSERT_GT(model.history().commits().size(), before);
  }
  EXPECT_EQ(ids_of(model.history().commits()),
            test::oracle::split_lines(repo.git({"rev-list", "--date-order", "HEAD", "--branches"})));
  // Every edge reaches its parent's row: nothing is left pointing below the history.
  const auto& graph = model.graph();
  EXPECT_EQ(graph.lanes.size(), model.history().commits().size());
  for (const repo::GraphEdge& e : graph.edges) EXPECT_LT(e.to_row, graph.lanes.size()) << "edge from row " << e.row;

  // End and scrolling keep the selection by id when the repository is read again.
  ASSERT_TRUE(model.apply(command::OpenCommit{model.history().commits()[900].id}));
  const std::string selected = model.selected_commit_entry()->id;
  model.reload();
  ASSERT_NE(model.selected_commit_entry(), nullptr);
  EXPECT_EQ(model.selected_commit_entry()->id, selected);
}

// `git show` of commit `id`: each changed file as git's letter and path (old path first for a
// rename), with its counts.
std::vector<std::string> git_files(const GitRepo& repo, const std::string& id, const std::vector<std::string>& extra) {
  std::vector<std::string> args{"show", "-M", "--format=", "--numstat"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(id);
  return test::oracle::split_lines(repo.git(args));
}

std::vector<std::string> our_files(const repo::CommitChanges& changes) {
  std::vector<std::string> out;
  for (const repo::CommitFileChange& f : changes.files) {
    const std::string path = f.old_path ? *f.old_path + " => " + f.path : f.path;
    out.push_back(f.binary ? "-\t-\t" + path
                           : std::to_string(f.additions) + "\t" + std::to_string(f.deletions) + "\t" + path);
  }
  return out;
}

TEST(HistoryBrowsing, ListsAnyCommitsFilesAndShowsTheirDiffsAsGitShowDoes) {
  GitRepo repo;
  repo.write("a.txt", "one\ntwo\nthree\nfour\nfive\nsix\n");
  repo.write("run.sh", "echo hi\n");
  repo.commit_all("root");
  repo.git({"mv", "a.txt", "b.txt"});
  repo.write("b.txt", "one\ntwo\nthree\nfour\nfive\nsix\nseven\n");
  repo.write("c.txt", "new\n");
  const std::string renamed = repo.commit_all("rename and add");
  fs::permissions(repo / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
  const std::string mode = repo.commit_all("make it runnable");
  const std::string main = test::oracle::split_lines(repo.git({"rev-parse", "--abbrev-ref", "HEAD"})).at(0);
  repo.git({"checkout", "-q", "-b", "side", "HEAD~1"});
  repo.write("side.txt", "side\n");
  repo.commit_all("side work");
  repo.git({"checkout", "-q", main});
  repo.write("c.txt", "newer\n");
  repo.commit_all("main work");
  repo.git({"merge", "-q", "--no-edit", "side"});
  const std::string merge = repo.head_id();

  AppModel model = open(repo);
  for (const std::string& id : {renamed, mode, merge}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(model.apply(command::OpenCommit{id}));
    EXPECT_EQ(model.selected_changes(), nullptr) << "read off the window thread";
    model.finish_history();
    const repo::CommitChanges* changes = model.selected_changes();
    ASSERT_NE(changes, nullptr);
    std::vector<std::string> expected = git_files(repo, id, {"--first-parent"});
    // git writes a rename's paths as "a.txt => b.txt".
    EXPECT_EQ(our_files(*changes), expected);
  }

  // A merge listed combined: only what differs from every parent, none of which here.
  ASSERT_TRUE(model.apply(command::OpenCommit{merge}));
  ASSERT_TRUE(model.apply(command::ShowMergeAs{true}));
  model.finish_history();
  ASSERT_NE(model.selected_changes(), nullptr);
  EXPECT_EQ(model.selected_changes()->view, repo::MergeView::Combined);
  EXPECT_EQ(our_files(*model.selected_changes()).size(),
            test::oracle::split_lines(repo.git({"diff-tree", "-c", "--no-commit-id", "--name-only", merge})).size());
  ASSERT_TRUE(model.apply(command::ShowMergeAs{false}));

  // A file's diff, and a change of mode alone, which shows its modes.
  ASSERT_TRUE(model.apply(command::OpenCommitFile{renamed, "b.txt"}));
  model.finish_history();
  const repo::FileDiff* diff = model.selected_commit_diff();
  ASSERT_NE(diff, nullptr);
  ASSERT_FALSE(diff->lines.empty());
  EXPECT_EQ(diff->lines.back().text, "seven");
  ASSERT_TRUE(model.apply(command::OpenCommitFile{mode, "run.sh"}));
  model.finish_history();
  ASSERT_NE(model.selected_commit_diff(), nullptr);
  std::string texts;
  for (const repo::DiffLine& line : model.selected_commit_diff()->lines) texts += line.text + "\n";
  EXPECT_NE(texts.find("old mode 100644"), std::string::npos) << texts;
  EXPECT_NE(texts.find("new mode 100755"), std::string::npos) << texts;

  // A file the commit (whose files are known) did not change is refused.
  EXPECT_FALSE(model.apply(command::OpenCommitFile{mode, "c.txt"}));
}

TEST(HistoryBrowsing, SearchesTheWholeHistoryAsGitLogFinds) {
  GitRepo repo;
  long_history(repo);
  // Two commits far down the history, past the first page, mention the word.
  test::RunOptions old;
  old.env = {{"GIT_AUTHOR_DATE", "1600000100 +0000"}, {"GIT_COMMITTER_DATE", "1600000100 +0000"}};
  repo.git({"checkout", "-q", "-b", "old", "main~100"});
  repo.write("deep/file.txt", "x\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "Fix the Needle in the haystack"}, old);
  repo.write("deep/file.txt", "y\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "another needle"}, old);
  repo.git({"checkout", "-q", "main"});
  AppModel model = open(repo);

  struct Case {
    std::string typed;
    std::vector<std::string> log;
  };
  for (const Case& c : {Case{"needle", {"-i", "--grep=needle"}}, Case{"path:deep/file.txt", {"--", "deep/file.txt"}}}) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(model.apply(command::SearchHistory{c.typed}));
    model.finish_history();
    std::vector<std::string> args{"log", "--format=%H", "HEAD", "--branches"};
    args.insert(args.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(ids_of(model.shown_commits()), test::oracle::split_lines(repo.git(args)));
  }
  // Where it matched: the summary's word, whatever its case.
  ASSERT_TRUE(model.apply(command::SearchHistory{"needle"}));
  model.finish_history();
  ASSERT_FALSE(model.history().hit_matches().empty());
  const auto& first = model.history().hit_matches()[0];
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(model.shown_commits()[0].summary.substr(first[0].begin, first[0].end - first[0].begin), "needle");
  // Opening a commit outside the hits ends the search; a blank search ends it too.
  ASSERT_TRUE(model.apply(command::OpenCommit{model.history().commits()[5].id}));
  EXPECT_FALSE(model.history().searching());
  EXPECT_EQ(model.selected_commit, 5u);
}

}  // namespace
}  // namespace ordane::model
