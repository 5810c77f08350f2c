// Every commit's changed files and file diffs against `git show` on the same commits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/text.hpp"
#include "repo/commit_diff.hpp"
#include "repo/snapshot_view.hpp"
#include "support/fixture.hpp"
#include "support/oracle.hpp"

namespace ordane::repo {
namespace {

using test::GitRepo;
namespace fs = std::filesystem;

// Checks the commit-diff readers against git itself on one history that holds a root commit, a
// plain edit, a rename with a delete and an add, a mode change, a binary change and a merge.
// `Kinds` builds that history and keeps each commit's id by name. `git_files`, `git_section`,
// `telling_headers` and `hunks_of` turn `git show` output into the file list, counts, headers and
// hunk text that `read_commit_changes` and `read_commit_file_diff` must match. The same checks run
// on loose objects and again after a full repack. Further tests cover a merge's two views, ids
// that must be refused, and `CommitChangesCache` eviction and use across threads.
std::string numbered(int from, int to, std::string_view tag = "line") {
  std::string text;
  for (int i = from; i <= to; ++i) text += std::string(tag) + " " + std::to_string(i) + "\n";
  return text;
}

// One history with a commit of every kind, by name.
struct Kinds {
  GitRepo repo;
  // Commit ids keyed by the names the tests use: root, normal, rename, mode, binary and merge.
  std::map<std::string, std::string> ids;

  // Each step commits once, so every named commit changes exactly the files its name describes.
  Kinds() {
    repo.write("a.txt", numbered(1, 10));
    repo.write("dir/moved.txt", numbered(1, 20, "moved"));
    repo.write("script.sh", "echo hi\n");
    // The length argument is needed because the bytes hold NULs, and the pointer-only constructor
    // would stop at the first one; the 10 bytes are the three leading bytes, "binary" and the
    // final NUL.
    repo.write("bin.dat", std::string("\0\1\2binary\0", 10));
    repo.write("gone.txt", "short\n");
    ids["root"] = repo.commit_all("root");
    repo.write("a.txt", numbered(1, 3) + "three and a half\n" + numbered(5, 10) + "eleven\n");
    ids["normal"] = repo.commit_all("normal");
    // `git mv` needs the destination folder to exist.
    fs::create_directories(repo / "dir2");
    repo.git({"mv", "dir/moved.txt", "dir2/renamed.txt"});
    // Only the last of 20 lines changes, which keeps the file similar enough for rename detection;
    // the similarity check further down relies on this.
    repo.write("dir2/renamed.txt", numbered(1, 19, "moved") + "moved twenty!\n");
    repo.git({"rm", "-q", "gone.txt"});
    repo.write("new file.txt", "fresh\n");
    ids["rename"] = repo.commit_all("rename, delete and add");
    // Only the index gets the executable bit, so the index is committed as it stands and its id is
    // read from HEAD.
    repo.git({"update-index", "--chmod=+x", "script.sh"});
    repo.git({"commit", "-q", "-m", "mode"});
    ids["mode"] = repo.head_id();
    repo.write("bin.dat", std::string("\0\1\3binary!\0", 11));
    ids["binary"] = repo.commit_all("binary");
    // The side branch starts at "normal", so it has none of the later rename, mode or binary
    // commits.
    repo.git({"checkout", "-q", "-b", "side", ids["normal"]});
    repo.write("side.txt", "side\n");
    repo.write("a.txt", numbered(1, 3) + "three and a half\n" + numbered(5, 9) + "ten on the side\neleven\n");
    repo.commit_all("side");
    repo.git({"checkout", "-q", "main"});
    // With `--no-commit`, a.txt can be rewritten before the merge is committed, so it ends up
    // matching neither parent.
    repo.git({"merge", "-q", "--no-commit", "side"});
    // The merge decides a.txt itself: it differs from both parents.
    repo.write("a.txt", "merged first line\n" + numbered(2, 3) + "three and a half\n" + numbered(5, 9) +
                            "ten on the side\neleven\n");
    repo.git({"add", "a.txt"});
    repo.git({"commit", "-q", "-m", "merge side"});
    ids["merge"] = repo.head_id();
  }
};

struct GitFile {
  std::string status;  // git's letter, without a similarity score
  std::string path;
  std::string old_path;
  // Built from numstat output, e.g. "2 1".
  std::string counts;  // "adds dels", "- -" for a binary file
};

// `git show --numstat` and `--name-status` of a commit, against its first parent, renames
// found, paths raw (-z).
std::vector<GitFile> git_files(const GitRepo& repo, const std::string& id) {
  // `-M` turns on rename detection, `--format=` drops the commit header, and
  // `--diff-merges=first-parent` makes a merge diff against its first parent only.
  const std::vector<std::string> common = {"show", "-M", "-z", "--format=", "--diff-merges=first-parent"};
  auto args = [&](const char* what) {
    std::vector<std::string> a = common;
    a.emplace_back(what);
    a.push_back(id);
    return a;
  };
  auto tokens = [&](const char* what) {
    std::vector<std::string> out;
    // With `-z`, fields are split on NUL. Leading newlines are stripped and empty tokens skipped,
    // so only status, path and count fields are left.
    for (std::string token : test::oracle::split_nul(repo.git(args(what)))) {
      while (!token.empty() && token.front() == '\n') token.erase(0, 1);
      if (!token.empty()) out.push_back(token);
    }
    return out;
  };
  const auto status = tokens("--name-status");
  const auto numstat = tokens("--numstat");
  std::vector<GitFile> files;
  // Name-status fields are a status then a path, or for a rename "R<score>", then the old path,
  // then the new one. `substr(0, 1)` drops the score.
  for (std::size_t i = 0; i < status.size();) {
    GitFile f;
    f.status = status[i].substr(0, 1);
    if (f.status == "R") {
      f.old_path = status[i + 1];
      f.path = status[i + 2];
      i += 3;
    } else {
      f.path = status[i + 1];
      i += 2;
    }
    files.push_back(f);
  }
  // numstat: "adds\tdels\tpath" or, for a rename, "adds\tdels\t" then old and new paths.
  std::size_t file = 0;
  // Numstat rows come in the same order as the status rows, so the n-th row fills the n-th file's
  // counts.
  for (std::size_t i = 0; i < numstat.size() && file < files.size(); ++file) {
    const std::string& head = numstat[i];
    const std::size_t tab = head.find('\t');
    const std::size_t tab2 = head.find('\t', tab + 1);
    files[file].counts = head.substr(0, tab) + " " + head.substr(tab + 1, tab2 - tab - 1);
    // A rename row ends right after its second tab, e.g. "1\t1\t" (size 4, tab2 3), and is
    // followed by the two paths, so three tokens are used. A binary row reads "-\t-\tbin.dat" and
    // yields "- -".
    i += head.size() == tab2 + 1 ? 3 : 1;
  }
  return files;
}

// git's patch of one file of a commit (its section of `git show`), from the header on.
std::string git_section(const GitRepo& repo, const std::string& id, const std::string& path) {
  // A newline is prepended so the first file header also matches the "\ndiff --git " search.
  const std::string all = "\n" + repo.git({"show", "-M", "--format=", "--diff-merges=first-parent", "--no-color", id});
  std::size_t at = 0;
  while ((at = all.find("\ndiff --git ", at)) != std::string::npos) {
    const std::size_t end = all.find("\ndiff --git ", at + 1);
    // The section runs from its header up to and including the newline before the next header, or
    // to the end of the output.
    const std::string section = all.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
    // A file is matched by its new path on the "+++" line, by "rename to", or by a header naming
    // it on both sides. The header match covers deletions, whose "+++" line is /dev/null, and
    // mode-only or binary changes, which have no "+++" line.
    if (section.find("+++ b/" + path + "\n") != std::string::npos || section.find("rename to " + path + "\n") != std::string::npos ||
        section.starts_with("diff --git a/" + path + " b/" + path + "\n")) {
      return section;
    }
    at += 1;
  }
  // An empty result means no section was found, which the caller treats as a failure.
  return {};
}

// The header lines that say what happened to a file (not which blobs it was, and not the
// similarity score, which libgit2 and git may measure a point apart).
std::vector<std::string> telling_headers(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    for (const char* prefix : {"old mode", "new mode", "new file mode", "deleted file mode", "rename from", "rename to", "Binary files"}) {
      if (line.starts_with(prefix)) out.push_back(line);
    }
  }
  return out;
}

// The text from the first line starting with "@@". For binary or mode-only changes, which have no
// hunks, the result is empty.
std::string hunks_of(const std::string& section) {
  const std::size_t first = section.find("\n@@");
  return first == std::string::npos ? std::string() : section.substr(first + 1);
}

void check_every_kind(Kinds& k);

TEST(CommitChanges, EveryKindOfCommitMatchesGitShow) {
  Kinds k;
  // Loose objects are libgit2's to read; packed ones, deltas and all, the pack reader's.
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "loose");
    // `-a -d -f` rewrites every object into one pack with deltas recomputed, so the second pass
    // reads only from the pack.
    if (packed) k.repo.git({"repack", "-a", "-d", "-f", "-q", "--depth=50", "--window=50"});
    check_every_kind(k);
  }
}

void check_every_kind(Kinds& k) {
  for (const char* name : {"root", "normal", "rename", "mode", "binary", "merge"}) {
    SCOPED_TRACE(name);
    const std::string& id = k.ids[name];
    const auto changes = read_commit_changes(k.repo.path().string(), id, MergeView::FirstParent);
    ASSERT_TRUE(changes) << changes.error().message();
    EXPECT_EQ(changes->id, id);
    const std::vector<GitFile> expected = git_files(k.repo, id);
    // The lists must have equal length before they are compared by index, which requires both
    // sides to use git's file order.
    ASSERT_EQ(changes->files.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const CommitFileChange& ours = changes->files[i];
      SCOPED_TRACE(expected[i].path);
      EXPECT_EQ(std::string(1, ours.status), expected[i].status);
      EXPECT_EQ(ours.path, expected[i].path);
      EXPECT_EQ(ours.old_path.value_or(""), expected[i].old_path);
      EXPECT_EQ(ours.binary ? "- -" : std::to_string(ours.additions) + " " + std::to_string(ours.deletions),
                expected[i].counts);

      // For a deleted file, `path` still names that file, and this is how its diff is looked up.
      const auto diff = read_commit_file_diff(k.repo.path().string(), id, MergeView::FirstParent, ours.path);
      ASSERT_TRUE(diff) << diff.error().message();
      const std::string section = git_section(k.repo, id, ours.path);
      ASSERT_FALSE(section.empty());
      EXPECT_EQ(test::oracle::hunks_text(*diff), hunks_of(section));
      std::vector<std::string> our_headers;
      for (const DiffLine& line : diff->lines) {
        if (line.kind == DiffLineKind::FileHeader) our_headers.push_back(line.text);
      }
      // Only the headers that describe what happened are compared, because index lines and
      // similarity scores may differ.
      EXPECT_EQ(telling_headers(our_headers), telling_headers(test::oracle::split_lines(section)));
      EXPECT_EQ(diff->is_binary, ours.binary);
      EXPECT_EQ(diff->old_path.has_value(), ours.old_path.has_value());
      EXPECT_EQ(diff->is_new, ours.status == 'A');
      EXPECT_EQ(diff->is_deleted, ours.status == 'D');
    }
  }
  // What the table does not say outright.
  const auto mode = read_commit_changes(k.repo.path().string(), k.ids["mode"], MergeView::FirstParent);
  ASSERT_TRUE(mode);
  ASSERT_EQ(mode->files.size(), 1u);
  // Octal git modes: a regular file before the change, an executable one after it.
  EXPECT_EQ(mode->files[0].old_mode, 0100644u);
  EXPECT_EQ(mode->files[0].new_mode, 0100755u);
  const auto rename = read_commit_changes(k.repo.path().string(), k.ids["rename"], MergeView::FirstParent);
  ASSERT_TRUE(rename);
  const auto renamed = std::ranges::find(rename->files, std::string("dir2/renamed.txt"), &CommitFileChange::path);
  ASSERT_NE(renamed, rename->files.end());
  EXPECT_EQ(renamed->entry().kind, ChangeKind::Renamed);
  EXPECT_EQ(renamed->entry().old_path, "dir/moved.txt");
  // 19 of the 20 lines are unchanged, so the score should be at least 90.
  EXPECT_GE(renamed->similarity, 90u);
}

// A merge's combined view lists only what differs from every parent, as git's combined diff
// does; its first-parent view lists everything the side brought in.
TEST(CommitChanges, MergeOffersFirstParentAndCombined) {
  Kinds k;
  const std::string& merge = k.ids["merge"];
  const auto combined = read_commit_changes(k.repo.path().string(), merge, MergeView::Combined);
  ASSERT_TRUE(combined);
  EXPECT_EQ(combined->parent_count, 2u);
  std::vector<std::string> ours;
  for (const CommitFileChange& f : combined->files) ours.push_back(f.path);
  std::vector<std::string> git;
  // `-c` lists only the paths that differ from every parent.
  const auto lines = test::oracle::split_nul(k.repo.git({"diff-tree", "-c", "-z", "--name-only", "--no-commit-id", merge}));
  for (const std::string& line : lines) {
    if (!line.empty()) git.push_back(line);
  }
  EXPECT_EQ(ours, git);
  // side.txt matches the side parent, so only the rewritten a.txt is left.
  EXPECT_EQ(ours, std::vector<std::string>{"a.txt"});
  // A reader kept open answers the same, commit after commit.
  auto reader = CommitDiffReader::open(k.repo.path().string());
  ASSERT_TRUE(reader);
  // Two rounds check that repeated calls on one open reader return the same answer.
  for (int round = 0; round < 2; ++round) {
    const auto again = reader->changes(merge, MergeView::Combined);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->files, combined->files);
    EXPECT_TRUE(reader->file_diff(merge, MergeView::Combined, "a.txt"));
  }

  const auto first = read_commit_changes(k.repo.path().string(), merge, MergeView::FirstParent);
  ASSERT_TRUE(first);
  // Against the first parent, both the side's new file and the rewritten a.txt show up.
  EXPECT_EQ(first->files.size(), 2u) << "a.txt and side.txt";
  // A commit with one parent has one answer.
  const auto normal_combined = read_commit_changes(k.repo.path().string(), k.ids["normal"], MergeView::Combined);
  const auto normal_first = read_commit_changes(k.repo.path().string(), k.ids["normal"], MergeView::FirstParent);
  ASSERT_TRUE(normal_combined && normal_first);
  EXPECT_EQ(normal_combined->files, normal_first->files);
}

TEST(CommitChanges, RefusesWhatIsNoCommit) {
  Kinds k;
  const std::string path = k.repo.path().string();
  const std::string tree = test::trimmed(k.repo.git({"rev-parse", "HEAD^{tree}"}));
  // Each of these is expected to be refused, including a tree id, which names a real object that
  // is not a commit.
  for (const std::string& id : {std::string("HEAD"), std::string("1234"), std::string(40, 'z'), std::string(40, '0'), tree}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(read_commit_changes(path, id, MergeView::FirstParent));
    EXPECT_FALSE(read_commit_file_diff(path, id, MergeView::FirstParent, "a.txt"));
  }
  // The mode commit changes only script.sh, so a diff for a.txt there is refused.
  EXPECT_FALSE(read_commit_file_diff(path, k.ids["mode"], MergeView::FirstParent, "a.txt")) << "not changed there";
  EXPECT_FALSE(read_commit_changes((k.repo.path() / "no-such-folder").string(), k.ids["root"], MergeView::FirstParent));
}

TEST(CommitChangesCache, KeepsTheMostRecentAndIsSharedSafely) {
  // With a capacity of 2, the third distinct key evicts the one used least recently.
  CommitChangesCache cache(2);
  auto make = [](std::string id, MergeView view) {
    auto changes = std::make_shared<CommitChanges>();
    changes->id = std::move(id);
    changes->view = view;
    return changes;
  };
  cache.insert(make("a", MergeView::FirstParent));
  cache.insert(make("a", MergeView::Combined));
  // This lookup makes "a"/FirstParent the most recent entry, so inserting "b" evicts "a"/Combined.
  EXPECT_NE(cache.find("a", MergeView::FirstParent), nullptr);  // now the most recent
  cache.insert(make("b", MergeView::FirstParent));
  EXPECT_EQ(cache.find("a", MergeView::Combined), nullptr);
  EXPECT_NE(cache.find("a", MergeView::FirstParent), nullptr);
  EXPECT_NE(cache.find("b", MergeView::FirstParent), nullptr);

  std::vector<std::thread> threads;
  // Four threads each do 500 inserts and lookups over five ids, so they keep evicting each other's
  // entries. The test expects no failure, and the cache must stay usable afterward.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, &make, t] {
      for (int i = 0; i < 500; ++i) {
        cache.insert(make(std::to_string((t * 7 + i) % 5), MergeView::FirstParent));
        (void)cache.find(std::to_string(i % 5), MergeView::FirstParent);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // `clear` drops every entry, including "b", which was inserted earlier.
  cache.clear();
  EXPECT_EQ(cache.find("b", MergeView::FirstParent), nullptr);
}

}  // namespace
}  // namespace ordane::repo
