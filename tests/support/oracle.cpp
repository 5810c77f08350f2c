/*
 * Turns what the git CLI prints about a scratch repository into plain lists, counts and patch
 * texts that tests compare with what the snapshot read. `status` splits porcelain v2 output into
 * NUL records and sorts each path into staged, unstaged, untracked or conflicted lists; `numstat`
 * maps each path to its added and removed line counts; the two hunk functions cut a patch so it
 * starts at its first hunk header. Everything goes through `GitRepo::git`, which fails the test
 * when git fails, except the new-file patch, which calls `run` directly.
 */
#include "support/oracle.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace ordane::test::oracle {

namespace {

// The records of `out`, each ended (or, for the last, possibly not) by `separator`.
std::vector<std::string> records(const std::string& out, char separator) {
  // Returns no empty record for a trailing separator, because the loop stops once `at` reaches the
  // end: "a\0b\0" gives {"a","b"}, "a\0\0b" gives {"a","","b"}, and "" gives nothing.
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find(separator, at);
    // When no separator is left, `end` is npos, so `end - at` is huge and substr takes the rest of
    // the string.
    parts.push_back(out.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return parts;
}

}  // namespace

std::vector<std::string> split_nul(const std::string& out) { return records(out, '\0'); }

std::vector<std::string> split_lines(const std::string& out) { return records(out, '\n'); }

namespace {

// The path is the last of a fixed number of space-separated fields.
std::string field_tail(const std::string& record, int fields_before_path) {
  std::size_t at = 0;
  // Each step moves just past the next space. Porcelain v2 has 8 fields before the path for an
  // ordinary change ("1", XY, sub, three modes, two ids), 9 for a rename (the score is added) and
  // 10 for an unmerged entry (three modes and three ids).
  for (int i = 0; i < fields_before_path; ++i) at = record.find(' ', at) + 1;
  return record.substr(at);
}

// Appends `path` to `list` under its own letter for A, M, D and R; any other letter adds nothing.
void classify(char side, const std::string& path, ChangeSet& list) {
  switch (side) {
    case 'A':
      list.emplace_back(path, "A");
      break;
    case 'M':
      list.emplace_back(path, "M");
      break;
    case 'D':
      list.emplace_back(path, "D");
      break;
    case 'R':
      list.emplace_back(path, "R");
      break;
    default:
      break;  // '.', and type changes, which have no record
  }
}

}  // namespace

StatusLists status(const GitRepo& repo) {
  StatusLists lists;
  // -z gives NUL-ended records with paths as raw, unquoted bytes, and -uall lists every untracked
  // file rather than its folder.
  const std::vector<std::string> records = split_nul(repo.git({"status", "--porcelain=v2", "-z", "-uall"}));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& record = records[i];
    // Skips the empty record that two separators in a row would make.
    if (record.empty()) continue;
    // Any other record type gets an empty path here, and it is dropped by the branches below.
    const std::string path = (record.starts_with("? ") ? record.substr(2)
                                              : record[0] == '1'       ? field_tail(record, 8)
                                              : record[0] == '2'       ? field_tail(record, 9)
                                              : record[0] == 'u'       ? field_tail(record, 10)
                                                                       : std::string());
    // With -z a rename record is followed by the original path as a record of its own; skipping it
    // keeps that path from being read as a record.
    if (record[0] == '2') ++i;  // the original path follows a rename
    if (record[0] == '?') {
      lists.untracked.emplace_back(path, "?");
    } else if (record[0] == 'u') {
      // XY sits at offsets 2 and 3, after the type letter and a space.
      const std::string xy = record.substr(2, 2);
      // Any pair not named, which leaves "DD", falls through to "deleted by both".
      const std::string kind = xy == "UU"   ? "both modified"
                               : xy == "AA" ? "added by both"
                               : xy == "DU" ? "deleted by us"
                               : xy == "UD" ? "deleted by them"
                               : xy == "AU" ? "added by us"
                               : xy == "UA" ? "added by them"
                                            : "deleted by both";
      lists.conflicted.emplace_back(path, kind);
    } else if (record[0] == '1' || record[0] == '2') {
      // X (offset 2) is the index side and Y (offset 3) the work-tree side, so "1 MM …" puts the
      // path in both lists with "M".
      classify(record[2], path, lists.staged);
      classify(record[3], path, lists.unstaged);
    }
  }
  // The conflicted list is not sorted; it keeps git's order.
  for (ChangeSet* list : {&lists.staged, &lists.unstaged, &lists.untracked}) std::ranges::sort(*list);
  return lists;
}

std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> numstat(const GitRepo& repo, bool cached) {
  // --no-renames reports a rename as a deletion plus an addition under their own paths, and -z
  // leaves the path unquoted after the second tab.
  std::vector<std::string> args = {"diff", "--numstat", "-z", "--no-renames"};
  if (cached) args.push_back("--cached");
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> counts;
  for (const std::string& record : split_nul(repo.git(args))) {
    if (record.empty()) continue;
    // For "3\t1\tsrc/lib.c", added is "3", removed is "1" and the path is "src/lib.c".
    const std::size_t tab1 = record.find('\t');
    const std::size_t tab2 = record.find('\t', tab1 + 1);
    const std::string added = record.substr(0, tab1);
    const std::string removed = record.substr(tab1 + 1, tab2 - tab1 - 1);
    // Binary files count "-": the snapshot counts no lines for them.
    counts[record.substr(tab2 + 1)] = {
        added == "-" ? 0 : static_cast<std::uint32_t>(std::stoul(added)),
        removed == "-" ? 0 : static_cast<std::uint32_t>(std::stoul(removed))};
  }
  return counts;
}

std::string git_hunks_text(const GitRepo& repo, const std::string& path, bool cached) {
  // --no-ext-diff keeps diff drivers out of the output, and -U3 fixes the context at three lines.
  std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff", "--no-renames", "-U3"};
  if (cached) args.push_back("--cached");
  args.push_back("--");
  args.push_back(path);
  const std::string patch = repo.git(args);
  // Finding "\n@@" drops the header lines before the first hunk; the returned text begins at "@@".
  // No change gives no hunk, and the result is empty.
  const std::size_t first = patch.find("\n@@");
  return first == std::string::npos ? std::string() : text::lossy_utf8(patch.substr(first + 1));
}

std::string git_new_file_hunks_text(const GitRepo& repo, const std::string& path) {
  RunOptions options;
  // Runs from the work tree so that the relative `path` resolves inside it.
  options.cwd = repo.path();
  // --no-index exits with 1 when the files differ, which they always do here.
  const CommandResult result =
      run({"git", "diff", "--no-color", "--no-ext-diff", "-U3", "--no-index", "--", "/dev/null", path}, options);
  // The exit code is not checked. /dev/null as the old side makes every line an addition.
  const std::size_t first = result.out.find("\n@@");
  return first == std::string::npos ? std::string() : text::lossy_utf8(result.out.substr(first + 1));
}

}  // namespace ordane::test::oracle
