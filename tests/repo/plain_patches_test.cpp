// Patches printed from the bytes of files nothing converts, against the patches libgit2 prints
// itself for the same deltas: the same text, file headers included.
#include <gtest/gtest.h>
#include <git2.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/git.hpp"
#include "repo/plain_patches.hpp"
#include "support/fixture.hpp"

namespace ordane::repo {
namespace {

using test::GitRepo;

// Line callback shared by both printers. It puts the origin character before each addition,
// deletion and context line, and appends every line's content, so file and hunk headers are
// appended as they are. The two texts can then be compared as whole patches. Returning 0 lets
// printing go on.
int append_line(const git_diff_delta*, const git_diff_hunk*, const git_diff_line* line, void* payload) {
  auto& text = *static_cast<std::string*>(payload);
  if (line->origin == GIT_DIFF_LINE_ADDITION || line->origin == GIT_DIFF_LINE_DELETION ||
      line->origin == GIT_DIFF_LINE_CONTEXT) {
    text += line->origin;
  }
  text.append(line->content, line->content_len);
  return 0;
}

// libgit2's own text for delta `i` of `diff`.
std::string libgit2_text(git_diff* diff, std::size_t i) {
  git_patch* raw = nullptr;
  // If libgit2 cannot build the patch, the wrapper holds null and the text stays empty, so the
  // failure shows up as a mismatch in the map comparison.
  EXPECT_EQ(git_patch_from_diff(&raw, diff, i), 0);
  const git::Patch patch(raw);
  std::string text;
  if (patch) {
    EXPECT_EQ(git_patch_print(patch.get(), append_line, &text), 0);
  }
  return text;
}

// Both maps are keyed by the delta's new path and filled only for deltas PlainPatches took.
// Comparing them therefore covers just those deltas.
struct Printed {
  std::map<std::string, std::string> plain;  // path → text printed from bytes
  std::map<std::string, std::string> libgit2;  // path → libgit2's text for the same delta
};

// Both texts of every delta PlainPatches takes, on one side of the repository at `path`.
Printed print_both(const GitRepo& repo, bool staged) {
  // The same index object backs both the diff and PlainPatches, so both read the same staged
  // state.
  git::ensure_initialized();
  git_repository* raw_repo = nullptr;
  EXPECT_EQ(git_repository_open(&raw_repo, repo.path().c_str()), 0);
  const git::Repository repository(raw_repo);
  git_index* raw_index = nullptr;
  EXPECT_EQ(git_repository_index(&raw_index, repository.get()), 0);
  const git::Index index(raw_index);
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.context_lines = git::kDiffContextLines;
  git_diff* raw_diff = nullptr;
  if (staged) {
    git_object* tree = nullptr;
    // The staged side diffs HEAD's tree against the index. The tree's owner keeps it alive until
    // the diff is built, within this block.
    EXPECT_EQ(git_revparse_single(&tree, repository.get(), "HEAD^{tree}"), 0);
    const git::Object head_tree(tree);
    EXPECT_EQ(git_diff_tree_to_index(&raw_diff, repository.get(), reinterpret_cast<git_tree*>(tree), index.get(), &options), 0);
  } else {
    // The worktree side includes untracked files with their content and recurses into untracked
    // directories. This makes files such as new/untracked.txt appear as deltas that have a patch.
    options.flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS | GIT_DIFF_SHOW_UNTRACKED_CONTENT;
    EXPECT_EQ(git_diff_index_to_workdir(&raw_diff, repository.get(), index.get(), &options), 0);
  }
  const git::Diff diff(raw_diff);
  detail::PlainPatches plain(index.get());
  Printed printed;
  for (std::size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
    const git_diff_delta& delta = *git_diff_get_delta(diff.get(), i);
    std::string text;
    const bool taken = staged ? plain.print_staged(delta, append_line, &text) : plain.print_worktree(delta, append_line, &text);
    // A delta PlainPatches declines must leave the buffer untouched. Such deltas are skipped
    // rather than compared.
    if (!taken) {
      EXPECT_TRUE(text.empty()) << delta.new_file.path;
      continue;
    }
    printed.plain[delta.new_file.path] = text;
    printed.libgit2[delta.new_file.path] = libgit2_text(diff.get(), i);
  }
  return printed;
}

std::string lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

TEST(PlainPatches, PrintWhatLibgit2Prints) {
  GitRepo repo;
  // The explicit length 8 keeps the embedded NUL and the bytes after it.
  const std::string binary("bin\0ary\n", 8);
  for (const char* path : {"text.txt", "staged.txt", "deep/er/file.txt", "tool.sh", "governed/a.txt"}) {
    repo.write(path, lines(1, 12));
  }
  repo.write("crlf.txt", "one\r\ntwo\r\nthree\r\n");
  repo.write("no-eol.txt", "first\nlast");
  repo.write("binary.dat", binary);
  repo.write("emptied.txt", "all of it goes\n");
  repo.write("was-empty.txt", "");
  // This path contains a byte that is not valid UTF-8 and is keyed in the maps as raw bytes.
  repo.write("\xff" "name.txt", "odd\n");
  repo.write("staged.dat", binary);
  // The executable bit is set before the commit. The assertion below checks that git recorded mode
  // 100755.
  std::filesystem::permissions(repo / "tool.sh", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  repo.commit_all("Base");
  ASSERT_NE(repo.git({"ls-files", "-s", "tool.sh"}).find("100755"), std::string::npos);

  // Uncommitted -diff attribute under governed/, which covers governed/a.txt only.
  repo.write("governed/.gitattributes", "*.txt -diff\n");
  repo.write("text.txt", lines(1, 5) + "six!\n" + lines(7, 12));
  repo.write("deep/er/file.txt", lines(2, 12) + "thirteen\n");
  repo.write("tool.sh", lines(1, 11));
  repo.write("governed/a.txt", lines(1, 11));
  repo.write("crlf.txt", "one\r\nTWO\r\nthree\r\n");
  repo.write("no-eol.txt", "first\nLAST");
  repo.write("binary.dat", std::string("bin\0ARY\n", 8));
  repo.write("emptied.txt", "");
  repo.write("was-empty.txt", "now something\n");
  repo.write("\xff" "name.txt", "odd, changed\n");
  repo.write("staged.txt", lines(1, 3) + "staged\n" + lines(5, 12));
  repo.write("staged.dat", std::string("BIN\0ary\n", 8));
  // Only these two paths are staged, which is why the staged side expects exactly two taken
  // deltas.
  repo.git({"add", "staged.txt", "staged.dat"});
  repo.write("new/untracked.txt", "fresh\nlines\n");
  repo.write("new-binary.dat", binary);
  repo.write("new-empty.txt", "");

  const Printed worktree = print_both(repo, false);
  EXPECT_EQ(worktree.plain, worktree.libgit2);
  // Every plain file is taken; the executable, the governed, and the empty new file are not.
  for (const char* path : {"text.txt", "deep/er/file.txt", "crlf.txt", "no-eol.txt", "binary.dat", "emptied.txt",
                           "was-empty.txt", "\xff" "name.txt", "new/untracked.txt", "new-binary.dat"}) {
    EXPECT_TRUE(worktree.plain.contains(path)) << path;
  }
  for (const char* path : {"tool.sh", "governed/a.txt", "new-empty.txt"}) EXPECT_FALSE(worktree.plain.contains(path)) << path;

  const Printed staged = print_both(repo, true);
  EXPECT_EQ(staged.plain, staged.libgit2);
  EXPECT_EQ(staged.plain.size(), 2u);

  // With an abbreviation of its own, the repository's patches are all left to libgit2.
  repo.git({"config", "core.abbrev", "12"});
  // Once core.abbrev is set, PlainPatches takes no worktree delta at all.
  EXPECT_TRUE(print_both(repo, false).plain.empty());
}

}  // namespace
}  // namespace ordane::repo
