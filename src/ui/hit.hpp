// What one frame records besides its pixels: typed hit targets, each a rectangle with what a
// press there means and how assistive technology names it. Panels append to the list while
// they draw; input routing and the accessibility tree read it between frames. Everything here
// is a plain value a test can compare.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/ui/a11y.hpp"
#include "framework/ui/geometry.hpp"
#include "framework/ui/root.hpp"
#include "model/app_model.hpp"

namespace ordane::ui {

using norv_ui::Color;
using norv_ui::Point;
using norv_ui::Rect;

namespace target {
struct ToggleFlap {
  friend bool operator==(const ToggleFlap&, const ToggleFlap&) = default;
};
struct SelectScreen {
  model::Screen screen = model::Screen::Changes;
  friend bool operator==(const SelectScreen&, const SelectScreen&) = default;
};
struct ToggleDiffLayout {
  friend bool operator==(const ToggleDiffLayout&, const ToggleDiffLayout&) = default;
};
struct ToggleSyntax {
  friend bool operator==(const ToggleSyntax&, const ToggleSyntax&) = default;
};
// A text input's rectangle: a press there focuses it.
struct FocusInput {
  model::Focus input = model::Focus::None;
  friend bool operator==(const FocusInput&, const FocusInput&) = default;
};
struct OpenRepository {
  friend bool operator==(const OpenRepository&, const OpenRepository&) = default;
};
struct CreateBranch {
  friend bool operator==(const CreateBranch&, const CreateBranch&) = default;
};
struct SelectChange {
  model::ChangeSelection change;
  friend bool operator==(const SelectChange&, const SelectChange&) = default;
};
// The row button: stage an unstaged or untracked file, unstage a staged one.
struct ToggleChange {
  model::ChangeSelection change;
  friend bool operator==(const ToggleChange&, const ToggleChange&) = default;
};
struct StageAll {
  friend bool operator==(const StageAll&, const StageAll&) = default;
};
struct UnstageAll {
  friend bool operator==(const UnstageAll&, const UnstageAll&) = default;
};
struct Commit {
  friend bool operator==(const Commit&, const Commit&) = default;
};
// The diff header's two-step discard of the selected file's working-tree change.
struct DiscardFile {
  friend bool operator==(const DiscardFile&, const DiscardFile&) = default;
};
// A row of the history list.
struct SelectCommit {
  std::size_t index = 0;
  friend bool operator==(const SelectCommit&, const SelectCommit&) = default;
};
// A hunk header's first button: stage the hunk of an unstaged diff, unstage that of a staged one.
struct ToggleHunk {
  std::size_t hunk = 0;
  friend bool operator==(const ToggleHunk&, const ToggleHunk&) = default;
};
// A hunk header's two-step discard.
struct DiscardHunk {
  std::size_t hunk = 0;
  friend bool operator==(const DiscardHunk&, const DiscardHunk&) = default;
};
// The reference panel's rows: check out, delete, apply a stash.
struct RefOperation {
  model::RefOperation operation;
  friend bool operator==(const RefOperation&, const RefOperation&) = default;
};
// Fetch, pull or push.
struct Remote {
  remote::RemoteKind kind = remote::RemoteKind::Fetch;
  friend bool operator==(const Remote&, const Remote&) = default;
};
// Drawn for assistive technology only (the status line); a press there does nothing.
struct Inert {
  friend bool operator==(const Inert&, const Inert&) = default;
};
}  // namespace target

using Target = std::variant<target::ToggleFlap, target::SelectScreen, target::ToggleDiffLayout,
                            target::ToggleSyntax, target::FocusInput, target::OpenRepository,
                            target::CreateBranch, target::SelectChange, target::ToggleChange,
                            target::StageAll, target::UnstageAll, target::Commit, target::DiscardFile,
                            target::SelectCommit, target::ToggleHunk, target::DiscardHunk, target::RefOperation,
                            target::Remote, target::Inert>;

struct Hit {
  Rect rect;
  Target target;
  norv_ui::a11y::Role role = norv_ui::a11y::Role::Button;
  std::string id;
  std::string label;
  bool selected = false;
};

// One frame of the window: the toolkit's paint frame and the hits recorded while drawing.
struct UiFrame {
  norv_ui::paint::Frame& paint;
  std::vector<Hit> hits;

  void record(Hit hit) { hits.push_back(std::move(hit)); }
  // The first recorded hit whose target is `T`, or null.
  template <class T>
  const Hit* find() const {
    for (const Hit& h : hits) {
      if (std::holds_alternative<T>(h.target)) return &h;
    }
    return nullptr;
  }
};

}  // namespace ordane::ui
