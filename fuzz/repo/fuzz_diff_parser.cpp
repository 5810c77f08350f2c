// Arbitrary bytes as the patch text of one file. Beyond not crashing, every parse must keep
// the invariants the diff view and the hunk operations rely on: hunks tile the lines from the
// first hunk header to the end, each line names its own hunk, and line numbers are never 0.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "repo/diff.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ordane::repo::FileDiff diff = ordane::repo::build_file_diff("fuzz/input.diff", text);
  using ordane::repo::DiffLineKind;

  std::size_t next = diff.hunks.empty() ? diff.lines.size() : diff.hunks.front().first_line;
  for (std::size_t i = 0; i < next; ++i) check(diff.lines[i].kind == DiffLineKind::FileHeader);
  for (std::size_t k = 0; k < diff.hunks.size(); ++k) {
    const auto& hunk = diff.hunks[k];
    check(hunk.first_line == next && hunk.first_line < hunk.end_line && hunk.end_line <= diff.lines.size());
    check(hunk.old_start >= 1 && hunk.new_start >= 1);
    check(diff.lines[hunk.first_line].kind == DiffLineKind::HunkHeader);
    for (std::size_t i = hunk.first_line; i < hunk.end_line; ++i) check(diff.lines[i].hunk == k);
    next = hunk.end_line;
  }
  check(next == diff.lines.size());
  for (const auto& line : diff.lines) {
    check(!line.old_number || *line.old_number >= 1);
    check(!line.new_number || *line.new_number >= 1);
    check(line.text.size() <= size);
  }
  check(diff.additions() + diff.deletions() <= diff.lines.size());
  return 0;
}
