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
  // Staged, unstaged and untracked, as the snapshot lists them.
  std::array<std::span<const repo::ChangeEntry>, 3> lists;
  std::string_view user_name;
  std::string_view user_email;
  std::string_view branch;
  std::optional<model::ChangeSelection> selected;
  double scroll = 0;
  std::string_view message;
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

// Where the rows stand. The panel draws, and Up and Down walk, the three lists in this order;
// the drawing and the keyboard both place a row with change_row_top.
inline constexpr std::array<repo::ChangeArea, 3> kListOrder{repo::ChangeArea::Staged, repo::ChangeArea::Unstaged,
                                                            repo::ChangeArea::Untracked};
// A section's height: its header, then its rows (a row saying so when there are none).
double section_height(const ChangesMetrics& mt, std::size_t rows);
// The top of row `index` of `area`'s list within the whole list scrolled to its top, when the
// sections hold `sizes` rows (in kListOrder).
double change_row_top(const ChangesMetrics& mt, const std::array<std::size_t, 3>& sizes, repo::ChangeArea area,
                      std::size_t index);

// The colour role of a change's status letter.
norv_ui::tokens::colors::Rgb status_colour(const norv_ui::tokens::colors::Colors& colors, repo::ChangeKind kind);

void draw_changes_panel(const ChangesInput& in, const Rect& rect, UiFrame& f);

}  // namespace ordane::ui
