// The three-way picture of a conflicted file: its work-tree text cut into what is common and
// what each conflict region holds on our side, at the base (when the file was written in diff3
// style) and on their side, with the work tree's line numbers.
//
// Conflict markers are git's: a line of seven "<", "|", "=" or ">" at its start, followed by a
// space (and a label) or the end of the line. A region that never closes is not a region: its
// lines are plain text, as a text that merely looks like a marker often is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ordane::repo {

enum class ConflictLineKind : std::uint8_t {
  Common = 0,       // outside every region
  OursMarker = 1,   // "<<<<<<< label"
  Ours = 2,
  BaseMarker = 3,   // "||||||| label"
  Base = 4,
  Separator = 5,    // "======="
  Theirs = 6,
  TheirsMarker = 7, // ">>>>>>> label"
};

struct ConflictLine {
  std::string text;  // without the line end; not necessarily UTF-8
  std::uint32_t number = 0;  // in the work-tree file, from 1
  ConflictLineKind kind = ConflictLineKind::Common;
  friend bool operator==(const ConflictLine&, const ConflictLine&) = default;
};

struct ConflictView {
  std::vector<ConflictLine> lines;
  std::size_t regions = 0;
  // The file holds a NUL byte in its first 8000 bytes, as git decides: no text is shown.
  bool binary = false;
  // There is no work-tree file (a side deleted it).
  bool missing = false;
  friend bool operator==(const ConflictView&, const ConflictView&) = default;
};

ConflictView parse_conflict_view(std::string_view content);

// Whether `content` still holds a line that starts like a conflict marker ("<<<<<<<",
// "=======", ">>>>>>>"), which staging it would commit.
bool has_conflict_markers(std::string_view content);
// The same for the text file at `full_path`; a binary file (or one that cannot be read) has none.
bool file_has_conflict_markers(const std::string& full_path);

}  // namespace ordane::repo
