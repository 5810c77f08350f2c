// The diff view of the Changes screen: the header bar (path, line counts, the discard-file
// button) over the body, which shows the selected entry's diff in the unified layout (with the
// hunk buttons) or side by side, syntax-coloured one line at a time.
//
// Only the rows inside the body cost anything: the first visible row is found by arithmetic,
// so a diff of a hundred thousand lines draws in the time of a short one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "framework/ui/syntax.hpp"
#include "framework/ui/text_render.hpp"
#include "model/app_model.hpp"
#include "repo/diff.hpp"
#include "ui/hit.hpp"

namespace ordane::ui {

// ---- Side-by-side rows ----------------------------------------------------------------------

// One row of the side-by-side layout: the line shown on each side, as an index into the
// diff's lines, or kNoLine for an empty side.
struct SplitRow {
  static constexpr std::uint32_t kNoLine = UINT32_MAX;
  std::uint32_t left = kNoLine;
  std::uint32_t right = kNoLine;
  friend bool operator==(const SplitRow&, const SplitRow&) = default;
};

// Pairs the lines: a run of removed lines and the run of added lines right after it share
// rows, the r-th removal beside the r-th addition; every other line is a row of its own,
// shown on both sides except an addition, which shows on the right only.
std::vector<SplitRow> pair_split_rows(std::span<const repo::DiffLine> lines);

// The pairing of the diff on screen, kept while the same load's diff stays selected: the
// pairing walks every line, and the window must not do that each frame.
class SplitRowCache {
 public:
  std::span<const SplitRow> rows_for(const repo::FileDiff& diff, std::uint64_t load);

 private:
  const repo::FileDiff* diff_ = nullptr;
  std::uint64_t load_ = 0;
  std::vector<SplitRow> rows_;
};

// What the diff on screen is known by: each hunk's id and the whole file's digest, which the
// commands of its buttons carry. Kept while the same load's diff stays selected, since both
// read every line.
struct DiffIdentity {
  std::vector<repo::HunkId> hunks;
  std::uint64_t digest = 0;
};
class DiffIdentityCache {
 public:
  const DiffIdentity& identity_of(const repo::FileDiff& diff, std::uint64_t load);

 private:
  const repo::FileDiff* diff_ = nullptr;
  std::uint64_t load_ = 0;
  DiffIdentity identity_;
};

// ---- Metrics and colours ----------------------------------------------------------------------

// Decimal digits of `n`, at least two: the number columns never get narrower than that.
int number_digits(std::uint32_t n);

// The largest old or new line number of the diff. Line numbers only grow through a diff, so
// the last numbered lines hold them.
std::uint32_t largest_line_number(std::span<const repo::DiffLine> lines);

// Columns relative to the left edge of the body (unified) or of each half (side by side).
struct DiffMetrics {
  double row = 0;
  double number_width = 0;
  double old_column = 0;
  double both_columns = 0;
  double marker = 0;
  double divider = 0;
  double text = 0;
  double split_number_right = 0;
  double split_text = 0;
};

DiffMetrics measure_diff(const norv_ui::text_render::TextRenderer& text, std::uint32_t largest_number);

// How far a diff of `lines` lines can scroll in a body `height` high (in either layout the
// limit counts the diff's lines).
double diff_scroll_max(std::size_t lines, double row, double height);

// The colour of a syntax token kind; plain text (no kind) in the text colour.
norv_ui::tokens::colors::Rgb token_colour(const norv_ui::tokens::colors::Colors& colors,
                                          std::optional<norv_ui::widget::code_editor::syntax::TokenKind> kind);

// ---- The view ----------------------------------------------------------------------------------

struct DiffViewInput {
  // The selected entry, if any.
  std::optional<repo::ChangeEntry> entry;
  // The list the entry is in.
  repo::ChangeArea area = repo::ChangeArea::Staged;
  // The entry's diff; null when there is none to show.
  const repo::FileDiff* diff = nullptr;
  // What `diff` is known by, kept from frame to frame; when null, it is read from `diff`.
  const DiffIdentity* identity = nullptr;
  // The side-by-side pairing of `diff`, needed in that layout only.
  std::span<const SplitRow> split_rows;
  bool split = false;
  bool syntax = true;
  // A repository on disk (not the demonstration one): only then can a file be discarded.
  bool repository_known = false;
  // The discard whose button has had its first press (of the file, or of one of its hunks).
  std::optional<model::Command> armed;
  // A conflicted entry: its three-way view in place of a diff, and the names of the two sides
  // (the current branch, what is being merged).
  const repo::ConflictView* conflict = nullptr;
  std::string_view ours_name;
  std::string_view theirs_name;
  double scroll = 0;
  // The pointer, for the hover of the stage-hunk buttons.
  std::optional<Point> pointer;
  // A diff only to read (a commit's file): no stage or discard buttons; `back` is the command
  // of the button that leaves it, if any.
  bool read_only = false;
  std::optional<model::Command> back;
  // Shown in place of the lines while `diff` is null: why there is none yet.
  std::optional<std::string> pending;
};

DiffViewInput diff_view_input_from(const model::AppModel& model, bool split, bool syntax, SplitRowCache& rows,
                                   DiffIdentityCache& identities);

// The commands of the shown file's buttons: discarding the file, moving or discarding hunk
// `hunk`. They name the file and hunk as `in` shows them.
model::Command discard_file_command(const DiffViewInput& in);
model::Command move_hunk_command(const DiffViewInput& in, std::size_t hunk);
model::Command discard_hunk_command(const DiffViewInput& in, std::size_t hunk);
// The rows the body shows: the diff's lines, or the conflict view's.
std::size_t body_rows(const DiffViewInput& in);

// The header bar's height.
double diff_bar_height(const norv_ui::text_render::TextRenderer& text);

void draw_diff_view(const DiffViewInput& in, const Rect& rect, UiFrame& f);

}  // namespace ordane::ui
