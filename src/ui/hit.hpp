// What one frame records besides its pixels: typed hit targets, each a rectangle with what a
// press there means and how assistive technology names it. A press on the repository is the
// model command the target carries, made while drawing from what was drawn, so it names its
// subject as the user saw it. Panels append to the list while they draw; input routing and the
// accessibility tree read it between frames. Everything here is a plain value a test can
// compare.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/ui/a11y.hpp"
#include "framework/ui/geometry.hpp"
#include "framework/ui/root.hpp"
#include "model/app_model.hpp"
#include "model/command.hpp"

namespace ordane::ui {

using norv_ui::Color;
using norv_ui::Point;
using norv_ui::Rect;

namespace target {
// A model command: a press runs it.
struct Run {
  model::Command command;
  friend bool operator==(const Run&, const Run&) = default;
};
// A command that takes two presses: the first arms it (the button asks again), a second press
// on the same command runs it. The command names what it discards, so an armed button never
// passes its confirmation on to another file or hunk.
struct Confirm {
  model::Command command;
  friend bool operator==(const Confirm&, const Confirm&) = default;
};
// A button that submits a text input's text: the commit message, the new branch's name, the
// path of the repository to open.
struct Submit {
  model::Focus input = model::Focus::None;
  friend bool operator==(const Submit&, const Submit&) = default;
};
// A text input's rectangle: a press there focuses it.
struct FocusInput {
  model::Focus input = model::Focus::None;
  friend bool operator==(const FocusInput&, const FocusInput&) = default;
};
// The window's own controls.
struct ToggleFlap {
  friend bool operator==(const ToggleFlap&, const ToggleFlap&) = default;
};
struct ToggleDiffLayout {
  friend bool operator==(const ToggleDiffLayout&, const ToggleDiffLayout&) = default;
};
struct ToggleSyntax {
  friend bool operator==(const ToggleSyntax&, const ToggleSyntax&) = default;
};
// Copies a text (a commit's full id) to the clipboard.
struct Copy {
  std::string text;
  friend bool operator==(const Copy&, const Copy&) = default;
};
// The commit area's "Amend last commit" toggle.
struct ToggleAmend {
  friend bool operator==(const ToggleAmend&, const ToggleAmend&) = default;
};
// Drawn for assistive technology only (the status line); a press there does nothing.
struct Inert {
  friend bool operator==(const Inert&, const Inert&) = default;
};
}  // namespace target

using Target = std::variant<target::Run, target::Confirm, target::Submit, target::FocusInput, target::ToggleFlap,
                            target::ToggleDiffLayout, target::ToggleSyntax, target::Copy, target::Inert,
                            target::ToggleAmend>;

struct Hit {
  Rect rect;
  Target target;
  norv_ui::a11y::Role role = norv_ui::a11y::Role::Button;
  std::string id;
  std::string label;
  bool selected = false;
  // Drawn and known to assistive technology, but not pressable now.
  bool enabled = true;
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
