// The changes panel: the staged, unstaged and untracked lists, and the commit area with the
// identity, the commit-message box (the window places its input there) and the commit button.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/app_model.hpp"
#include "repo/snapshot.hpp"
#include "ui/hit.hpp"

namespace ordane::ui {

struct ChangesInput {
  // The snapshot's lists, by ChangeArea: staged, unstaged, untracked, conflicted.
  std::array<std::span<const repo::ChangeEntry>, 4> lists;
  // The merge, cherry-pick, revert or rebase in progress, shown in a band above the lists.
  repo::RepositoryState state;
  // The command whose button has had its first press.
  std::optional<model::Command> armed;
  std::string_view user_name;
  std::string_view user_email;
  std::string_view branch;
  std::optional<model::ChangeSelection> selected;
  double scroll = 0;
  std::string_view message;
  // "Amend last commit" is on; the amend of a published commit waits for its second press.
  bool amending = false;
  bool amend_armed = false;
};

ChangesInput changes_input_from(const model::AppModel& model, std::string_view message);

struct ChangesMetrics {
  double row = 0;
  double section_header = 0;
  double identity = 0;
  double message_box = 0;
  double button = 0;
  double commit_area = 0;
};

ChangesMetrics measure_changes(const norv_ui::text_render::TextRenderer& text);

// Where the rows stand. The panel draws, and Up and Down walk, the lists in this order; the
// drawing and the keyboard both place a row with change_row_top.
inline constexpr std::array<repo::ChangeArea, 4> kListOrder{repo::ChangeArea::Conflicted, repo::ChangeArea::Staged,
                                                            repo::ChangeArea::Unstaged, repo::ChangeArea::Untracked};
// A section's height: its header, then its rows (a row saying so when there are none). The
// conflicts are shown only while there are any.
double section_height(const ChangesMetrics& mt, std::size_t rows, repo::ChangeArea area = repo::ChangeArea::Staged);
// The top of row `index` of `area`'s list within the whole list scrolled to its top, when the
// sections hold `sizes` rows (in kListOrder).
double change_row_top(const ChangesMetrics& mt, const std::array<std::size_t, 4>& sizes, repo::ChangeArea area,
                      std::size_t index);

// The colour role of a change's status letter.
norv_ui::tokens::colors::Rgb status_colour(const norv_ui::tokens::colors::Colors& colors, repo::ChangeKind kind);

// The band's text: "Merging feature into main — 2 conflicts" and the like; empty when nothing is
// in progress.
std::string state_band_text(const repo::RepositoryState& state, std::string_view branch, std::size_t conflicts);

void draw_changes_panel(const ChangesInput& in, const Rect& rect, UiFrame& f);

}  // namespace ordane::ui
