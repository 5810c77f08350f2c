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

// The colour role of a change's status letter.
norv_ui::tokens::colors::Rgb status_colour(const norv_ui::tokens::colors::Colors& colors, repo::ChangeKind kind);

void draw_changes_panel(const ChangesInput& in, const Rect& rect, UiFrame& f);

}  // namespace ordane::ui
