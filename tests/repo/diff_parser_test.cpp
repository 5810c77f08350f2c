// The unified patch parser: line kinds, numbering, hunk tiling and the header rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repo/diff.hpp"

namespace ordane::repo {
namespace {

// One line per DiffLine: kind letter, old and new number ("-" when absent), hunk, text.
std::vector<std::string> render(const FileDiff& diff) {
  std::vector<std::string> out;
  for (const DiffLine& line : diff.lines) {
    const char kind = "CARHF"[static_cast<int>(line.kind)];
    auto number = [](const std::optional<std::uint32_t>& n) { return n ? std::to_string(*n) : std::string("-"); };
    out.push_back(std::string(1, kind) + " " + number(line.old_number) + " " + number(line.new_number) + " " +
                  std::to_string(line.hunk) + " " + line.text);
  }
  return out;
}

// Lines of hunk k are exactly first_line..end_line-1, header first, and the hunks tile the lines
// from the first hunk header to the end; every line before them is a file header.
void expect_tiling(const FileDiff& diff) {
  std::size_t expected_first = diff.hunks.empty() ? diff.lines.size() : diff.hunks.front().first_line;
  for (std::size_t i = 0; i < expected_first; ++i) EXPECT_EQ(diff.lines[i].kind, DiffLineKind::FileHeader);
  for (std::size_t k = 0; k < diff.hunks.size(); ++k) {
    const DiffHunk& hunk = diff.hunks[k];
    EXPECT_EQ(hunk.first_line, expected_first) << "hunk " << k;
    ASSERT_LT(hunk.first_line, hunk.end_line);
    ASSERT_LE(hunk.end_line, diff.lines.size());
    EXPECT_EQ(diff.lines[hunk.first_line].kind, DiffLineKind::HunkHeader);
    for (std::size_t i = hunk.first_line; i < hunk.end_line; ++i) EXPECT_EQ(diff.lines[i].hunk, k);
    expected_first = hunk.end_line;
  }
  EXPECT_EQ(expected_first, diff.lines.size());
}

struct ParseCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
  std::vector<DiffHunk> hunks;
  bool is_new = false;
  bool is_deleted = false;
  bool is_binary = false;
};

std::vector<ParseCase> parse_cases() {
  return {
      {"empty text", "", {}, {}},
      // Files without hunks: only their headers survive; the mode lines are not headers.
      {"untracked empty file",
       "diff --git a/e b/e\nnew file mode 100644\nindex 0000000..e69de29\n",
       {"F - - 0 diff --git a/e b/e", "F - - 0 new file mode 100644", "F - - 0 index 0000000..e69de29"},
       {},
       true},
      // The mode lines are all a mode-only change has to show.
      {"mode change only",
       "diff --git a/run.sh b/run.sh\nold mode 100644\nnew mode 100755\n",
       {"F - - 0 diff --git a/run.sh b/run.sh", "F - - 0 old mode 100644", "F - - 0 new mode 100755"},
       {}},
      {"binary file",
       "diff --git a/logo.png b/logo.png\nindex 1111111..2222222 100644\nBinary files a/logo.png and b/logo.png differ\n",
       {"F - - 0 diff --git a/logo.png b/logo.png", "F - - 0 index 1111111..2222222 100644",
        "F - - 0 Binary files a/logo.png and b/logo.png differ"},
       {},
       false,
       false,
       true},
      {"deleted file",
       "diff --git a/old b/old\ndeleted file mode 100644\n--- a/old\n+++ /dev/null\n@@ -1 +0,0 @@\n-gone\n",
       {"F - - 0 diff --git a/old b/old", "F - - 0 deleted file mode 100644", "F - - 0 --- a/old",
        "F - - 0 +++ /dev/null", "H - - 0 @@ -1 +0,0 @@", "R 1 - 0 gone"},
       {{"", 4, 6, 1, 1}},
       false,
       true},
      // Tokens of the heading that begin with a sign must not move the ranges.
      {"heading with signs",
       "@@ -10,3 +10,4 @@ fn sum(a: i32) -> i32 { a + -1 }\n a\n+b\n c\n d\n",
       {"H - - 0 @@ -10,3 +10,4 @@ fn sum(a: i32) -> i32 { a + -1 }", "C 10 10 0 a", "A - 11 0 b",
        "C 11 12 0 c", "C 12 13 0 d"},
       {{"fn sum(a: i32) -> i32 { a + -1 }", 0, 5, 10, 10}}},
      // A removed "-- x" line is written "--- x" and stays a removed line inside a hunk; a
      // "diff --git" line inside a hunk is content too.
      {"header look-alikes inside a hunk",
       "@@ -1,3 +1,2 @@\n--- x\n+++ y\n-diff --git a/q b/q\n",
       {"H - - 0 @@ -1,3 +1,2 @@", "R 1 - 0 -- x", "A - 1 0 ++ y", "R 2 - 0 diff --git a/q b/q"},
       {{"", 0, 4, 1, 1}}},
      {"no-newline marker between removed and added",
       "@@ -1 +1 @@\n-old\n\\ No newline at end of file\n+new\n\\ No newline at end of file\n",
       {"H - - 0 @@ -1 +1 @@", "R 1 - 0 old", "C - - 0 \\ No newline at end of file", "A - 1 0 new",
        "C - - 0 \\ No newline at end of file"},
       {{"", 0, 5, 1, 1}}},
      {"bare hunk header", "@@\n x\n", {"H - - 0 @@", "C 1 1 0 x"}, {{"", 0, 2, 1, 1}}},
      {"header without closing at-signs", "@@ -7,2 +9,2\n x\n", {"H - - 0 @@ -7,2 +9,2", "C 7 9 0 x"},
       {{"", 0, 2, 7, 9}}},
      // Starts that do not parse or do not fit 32 bits become 1, like an empty file's 0.
      {"unparsable starts", "@@ -x,1 +99999999999,2 @@ h\n-a\n", {"H - - 0 @@ -x,1 +99999999999,2 @@ h", "R 1 - 0 a"},
       {{"h", 0, 2, 1, 1}}},
      {"heading after further at-signs", "@@ -2 +2 @@ a @@ b \n", {"H - - 0 @@ -2 +2 @@ a @@ b "}, {{"a @@ b", 0, 1, 2, 2}}},
      // Empty and unknown lines inside a hunk are numbered context, shown whole.
      {"empty and stray lines in a hunk", "@@ -5,3 +5,3 @@\n\n?what\n x\n",
       {"H - - 0 @@ -5,3 +5,3 @@", "C 5 5 0 ", "C 6 6 0 ?what", "C 7 7 0 x"},
       {{"", 0, 4, 5, 5}}},
      // Carriage returns before line feeds go; others stay; no line after a final feed, but a
      // last line without one is kept.
      {"line endings", "@@ -1,2 +1,2 @@\r\n-a\r\n+a\rb\n c", {"H - - 0 @@ -1,2 +1,2 @@", "R 1 - 0 a", "A - 1 0 a\rb", "C 2 2 0 c"},
       {{"", 0, 4, 1, 1}}},
      {"junk before the first hunk is skipped", "hello\nmode 1\ndiff --git a/x b/x\n@@ -1 +1 @@\n-x\n",
       {"F - - 0 diff --git a/x b/x", "H - - 0 @@ -1 +1 @@", "R 1 - 0 x"},
       {{"", 1, 3, 1, 1}}},
      {"two hunks tile the lines",
       "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@ one\n-a\n+b\n c\n@@ -20,1 +20,2 @@ two\n z\n+y\n",
       {"F - - 0 --- a/f", "F - - 0 +++ b/f", "H - - 0 @@ -1,2 +1,2 @@ one", "R 1 - 0 a", "A - 1 0 b",
        "C 2 2 0 c", "H - - 1 @@ -20,1 +20,2 @@ two", "C 20 20 1 z", "A - 21 1 y"},
       {{"one", 2, 6, 1, 1}, {"two", 6, 9, 20, 20}}},
  };
}

TEST(ParseFileDiff, Table) {
  for (const ParseCase& c : parse_cases()) {
    SCOPED_TRACE(c.name);
    const FileDiff diff = parse_file_diff("dir/file.rs", "rs", c.text);
    EXPECT_EQ(diff.path, "dir/file.rs");
    EXPECT_EQ(diff.highlight_key, "rs");
    EXPECT_EQ(render(diff), c.lines);
    EXPECT_EQ(diff.hunks, c.hunks);
    EXPECT_EQ(diff.is_new, c.is_new);
    EXPECT_EQ(diff.is_deleted, c.is_deleted);
    EXPECT_EQ(diff.is_binary, c.is_binary);
    EXPECT_FALSE(diff.old_path);
    expect_tiling(diff);
  }
}

TEST(ParseFileDiff, NewFileNumbersItsAddedLinesFromOne) {
  std::string text = "diff --git a/n b/n\nnew file mode 100644\n--- /dev/null\n+++ b/n\n@@ -0,0 +1,20 @@\n";
  for (int i = 1; i <= 20; ++i) text += "+line " + std::to_string(i) + "\n";
  const FileDiff diff = parse_file_diff("n", "n", text);
  ASSERT_EQ(diff.hunks.size(), 1u);
  EXPECT_EQ(diff.hunks[0].old_start, 1u);
  EXPECT_EQ(diff.hunks[0].new_start, 1u);
  EXPECT_TRUE(diff.is_new);
  EXPECT_EQ(diff.additions(), 20u);
  EXPECT_EQ(diff.deletions(), 0u);
  for (std::uint32_t i = 1; i <= 20; ++i) {
    const DiffLine& line = diff.lines[diff.hunks[0].first_line + i];
    EXPECT_EQ(line.kind, DiffLineKind::Added);
    EXPECT_EQ(line.new_number, i);
    EXPECT_FALSE(line.old_number);
  }
}

TEST(ParseFileDiff, LineNumbersSaturateInsteadOfWrapping) {
  const FileDiff diff = parse_file_diff("f", "f", "@@ -4294967295 +4294967295 @@\n a\n b\n");
  ASSERT_EQ(diff.lines.size(), 3u);
  EXPECT_EQ(diff.lines[2].old_number, 4294967295u);
  EXPECT_EQ(diff.lines[2].new_number, 4294967295u);
}

TEST(HighlightKeyFor, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"docs/rendering.md", "md"},
      {"src/render/shaders/blur.wgsl", "wgsl"},
      {"README.MD", "md"},                  // upper case lowered
      {"archive.tar.GZ", "gz"},             // only the last dot counts
      {"notes.", "notes."},                 // nothing after the dot: the name itself
      {"src/Makefile", "Makefile"},         // no dot: the name itself
      {".gitignore", ".gitignore"},         // only a leading dot
      {"a.b/Dockerfile", "Dockerfile"},     // dots in directories do not count
      {"..hidden", "hidden"},               // text before the last dot is ".", not empty
      {"", ""},
      {"dir/", ""},
      {"Ünïcode.RS", "rs"},
  };
  for (const auto& [path, key] : cases) {
    EXPECT_EQ(highlight_key_for(path), key) << path;
  }
}

TEST(BuildFileDiff, UsesTheKeyOfThePath) {
  const FileDiff diff = build_file_diff("src/Main.CPP", "@@ -1 +1 @@\n-a\n+b\n");
  EXPECT_EQ(diff.highlight_key, "cpp");
  EXPECT_EQ(diff.additions(), 1u);
  EXPECT_EQ(diff.deletions(), 1u);
}

}  // namespace
}  // namespace ordane::repo
