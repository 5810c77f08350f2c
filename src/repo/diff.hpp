// The unified patch text of one file, parsed into numbered display lines and hunks.
//
// A FileDiff is plain owned data: the snapshot loader renders libgit2 diffs into per-file patch
// text and parses it here, and the demonstration repository parses stored patch texts the same
// way. The hunk operations address hunks by their id (header and content), which stays valid when
// the file changes elsewhere and stops matching when the hunk itself changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ordane::repo {

enum class DiffLineKind : std::uint8_t {
  Context = 0,
  Added = 1,
  Removed = 2,
  HunkHeader = 3,
  FileHeader = 4,
};

struct DiffLine {
  // Content without the leading "+", "-" or " "; header lines whole.
  std::string text;
  std::optional<std::uint32_t> old_number;
  std::optional<std::uint32_t> new_number;
  // Index into FileDiff::hunks of the hunk the line belongs to; 0 before the first hunk.
  std::size_t hunk = 0;
  DiffLineKind kind = DiffLineKind::Context;

  friend bool operator==(const DiffLine&, const DiffLine&) = default;
};

struct DiffHunk {
  // Text after the closing "@@" of the header, trimmed.
  std::string heading;
  // Index in FileDiff::lines of the hunk's own header line.
  std::size_t first_line = 0;
  // Index in FileDiff::lines one past the hunk's last line.
  std::size_t end_line = 0;
  std::uint32_t old_start = 1;
  std::uint32_t new_start = 1;

  friend bool operator==(const DiffHunk&, const DiffHunk&) = default;
};

struct FileDiff {
  std::string path;
  std::string highlight_key;
  std::vector<DiffLine> lines;
  std::vector<DiffHunk> hunks;
  // Previous path of a renamed file; the parser leaves it absent.
  std::optional<std::string> old_path;
  bool is_new = false;
  bool is_deleted = false;
  bool is_binary = false;

  // Number of lines of kind Added and Removed.
  std::uint32_t additions() const;
  std::uint32_t deletions() const;

  friend bool operator==(const FileDiff&, const FileDiff&) = default;
};

// A hunk as the user saw it: its header line and a digest of its lines, in order, each with its
// kind. Two hunks with the same id read the same, line for line; an operation asked for a hunk
// by id acts on that hunk wherever it now stands in its file, or on none.
struct HunkId {
  std::string header;
  std::uint64_t digest = 0;

  friend bool operator==(const HunkId&, const HunkId&) = default;
};

// A digest of the whole diff's lines, each with its kind: equal digests read the same.
std::uint64_t diff_digest(const FileDiff& diff);
// The id of hunk `hunk` of `diff` (which must exist).
HunkId hunk_id(const FileDiff& diff, std::size_t hunk);
// The position of the hunk with id `id` in `diff`, if it has one.
std::optional<std::size_t> find_hunk(const FileDiff& diff, const HunkId& id);

// Parses the unified patch text of one file. It cannot fail: text it does not understand is
// kept as a plain line inside a hunk and skipped outside one.
FileDiff parse_file_diff(std::string_view path, std::string_view highlight_key,
                         std::string_view text);

// The key that chooses a syntax highlighter: the lower-cased extension of the last path
// component ("docs/rendering.md" → "md"), or the component itself when it has none
// ("Makefile", ".gitignore", "notes.").
std::string highlight_key_for(std::string_view path);

// parse_file_diff with highlight_key_for(path).
FileDiff build_file_diff(std::string_view path, std::string_view text);

}  // namespace ordane::repo
