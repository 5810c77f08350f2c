// The rules that decide where things go and what they say, as pure functions: the narrow and
// wide layouts, the navigation flap's open rule and animation, the header's row breaking, the
// branch-name band, and the small text rules of the header and the changes panel. Drawing
// code calls them; tests read them as tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/ui/geometry.hpp"
#include "framework/ui/nav_split.hpp"
#include "model/app_model.hpp"

namespace ordane::ui {

using norv_ui::Rect;

// ---- Narrow and wide -------------------------------------------------------------------------

enum class LayoutMode : std::uint8_t { Narrow, Wide };

// Narrow below 760 wide, on Changes and History only.
LayoutMode layout_mode(double width, model::Screen screen);

// ---- The navigation flap -----------------------------------------------------------------------

// Persistent across frames.
struct FlapView {
  norv_ui::widget::nav_split::FlapState state{1.0};
  // An explicit open or closed choice; cleared whenever the layout mode changes.
  std::optional<bool> override;
  // The wide layout's own choice.
  bool wide_open = true;
  // The layout mode of the previous frame; none before the first.
  std::optional<LayoutMode> mode;
};

// Whether the flap (narrow) or the sidebar (wide) is meant to be shown.
bool flap_open(const FlapView& flap, LayoutMode mode);
// Remembers `mode`; a change of mode forgets the override. Returns whether it changed.
bool note_layout_mode(FlapView& flap, LayoutMode mode);
// One frame: notes the mode, then moves the progress toward the open rule's target over `dt`
// seconds. The very first frame shows the target at once. Returns true while moving.
bool advance_flap(FlapView& flap, LayoutMode mode, double dt);
// The navigation toggle: the opposite of what is shown now becomes the override.
void toggle_flap(FlapView& flap, LayoutMode mode);

// The wide history list's width for window width `width` at `reveal`.
double history_list_width(double width, double reveal);

// ---- The header ------------------------------------------------------------------------------

// Text sizes the header's layout depends on, measured by the text renderer.
struct HeaderMeasures {
  double title_line = 0;    // line height at 15, weight 3
  double status_line = 0;   // at 11.5, regular
  double control_line = 0;  // at 13, weight 1
  std::array<double, 3> tab_labels{};  // label widths at 13, weight 1, in screen order
  double segment_label = 0;  // the wider of "Unified" and "Split" at 12, weight 1
  double syntax_label = 0;   // "Syntax" at 12, weight 1
};

struct HeaderLayout {
  int rows = 1;
  double row = 0;           // height of the title row (and of the controls' own row)
  double controls_row = 0;  // height of the tabs' own row
  double control = 0;       // height of a tab card, the diff control and the syntax toggle
  double height = 0;        // the whole header
  Rect title_row;
  double title_left = 0;
  double title_right = 0;   // the title and its pill end before this
  Rect toggle;              // empty in the wide layout
  Rect tabs_card;
  std::array<Rect, 3> tabs{};
  Rect diff_control;
  std::array<Rect, 2> segments{};  // "Unified", "Split"
  Rect syntax;
};

HeaderLayout layout_header(const HeaderMeasures& measures, const Rect& window, LayoutMode mode);

// ---- The Branches screen's branch-name band ------------------------------------------------------

struct BranchBand {
  Rect input;   // empty when hidden
  Rect button;  // empty when hidden
};

// Over the reference panel's top bar in `content`; hidden without a repository root or when
// the input would be narrower than 60.
BranchBand branch_band(const Rect& content, bool repository_known);

// ---- Start page ------------------------------------------------------------------------------------

struct StartPageLayout {
  double column = 0;  // width
  double left = 0;
  double top = 0;
  Rect tile;
  Rect input;
  Rect open;
  double title_y = 0;
  double hint_y = 0;
  double status_y = 0;
};

StartPageLayout layout_start_page(const Rect& window);

// ---- Texts -----------------------------------------------------------------------------------------

// "N pending change", with an "s" unless N is 1.
std::string pending_changes_text(std::size_t count);
// "Commit N file(s)" with staged entries, else "Commit".
std::string commit_button_label(std::size_t staged);
// Staged entries and a message that is not blank.
bool commit_enabled(std::size_t staged, std::string_view message);
// A path's last component and the folder before it ("" for a top-level file).
std::pair<std::string_view, std::string_view> split_path(std::string_view path);
// Which of the six categorical colours stands for the person with this e-mail address.
std::size_t avatar_colour_index(std::string_view email);

// ---- Lists -----------------------------------------------------------------------------------------

// The rows of a list, `count` rows of `pitch` starting at `top`, that meet [clip_top,
// clip_bottom): [first, last). Everything else keeps its place but is never drawn.
std::pair<std::size_t, std::size_t> visible_rows(double top, double pitch, std::size_t count,
                                                 double clip_top, double clip_bottom);

}  // namespace ordane::ui
