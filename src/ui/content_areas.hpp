// The diff, history and references areas of the three screens as far as the window itself
// draws them: the diff's header bar (title, line counts) with its empty state, and the
// surfaces the history and reference panels draw on.
#pragma once

#include <optional>
#include <string>

#include "model/app_model.hpp"
#include "ui/hit.hpp"

namespace ordane::ui {

struct DiffAreaInput {
  // The selected entry, if any, and the list it is in.
  std::optional<repo::ChangeEntry> entry;
  repo::ChangeArea area = repo::ChangeArea::Staged;
  // A repository on disk (not the demonstration one): only then can a file be discarded.
  bool repository_known = false;
  // The first press of the discard-file button has been made.
  bool discard_armed = false;
};

DiffAreaInput diff_area_input_from(const model::AppModel& model);

void draw_diff_area(const DiffAreaInput& in, const Rect& rect, UiFrame& f);

// The history list's and the commit details' surfaces.
void draw_history_list_area(const Rect& rect, UiFrame& f);
void draw_commit_details_area(const Rect& rect, UiFrame& f);

// The reference panel's surface and its top bar.
void draw_references_area(const Rect& rect, UiFrame& f);

}  // namespace ordane::ui
