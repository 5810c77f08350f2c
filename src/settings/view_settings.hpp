// The diff view's four preferences and how they live in the durable settings document.
//
// The document is the source of truth once the window has seen it: the view-setting actions
// write single entries there, and the window reads the whole record back from its state hook.
// Reading is lenient, so a hand-edited or older document never stops the window: a missing
// entry or one of another type reads as that field's default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"

namespace app_state::doc_writer {
class DocOwner;
class DocWriter;
}  // namespace app_state::doc_writer

namespace ordane::settings {

using app_state::doc_writer::DocOwner;
using app_state::doc_writer::DocWriter;

enum class DiffLayout : std::uint8_t {
  Unified = 0,
  Split = 1,  // side by side
};

// Which commits the History screen shows: HEAD and every branch, or HEAD alone.
enum class HistoryScope : std::uint8_t {
  AllBranches = 0,
  CurrentBranch = 1,
};

struct ViewSettings {
  DiffLayout diff_layout = DiffLayout::Unified;
  bool show_whitespace = false;
  bool syntax_highlight = true;
  bool wrap_lines = false;
  HistoryScope history_scope = HistoryScope::AllBranches;

  friend bool operator==(const ViewSettings&, const ViewSettings&) = default;
};

// The document's names: root key, entry keys and the two layout values.
inline constexpr std::string_view kSettingsKey = "settings";
inline constexpr std::string_view kDiffLayoutKey = "diff_layout";
inline constexpr std::string_view kShowWhitespaceKey = "show_whitespace";
inline constexpr std::string_view kSyntaxHighlightKey = "syntax_highlight";
inline constexpr std::string_view kWrapLinesKey = "wrap_lines";
inline constexpr std::string_view kLayoutSplit = "split";
inline constexpr std::string_view kLayoutUnified = "unified";
inline constexpr std::string_view kHistoryScopeKey = "history_scope";
inline constexpr std::string_view kScopeAll = "all";
inline constexpr std::string_view kScopeCurrent = "current";

// "current" for the current branch alone, "all" otherwise; only the exact text "current" reads
// as the current branch.
std::string_view scope_name(HistoryScope scope);
HistoryScope scope_from_name(std::string_view name);

// "split" for side by side, "unified" otherwise.
std::string_view layout_name(DiffLayout layout);
// Only the exact text "split" is side by side; anything else is unified.
DiffLayout layout_from_name(std::string_view name);

// ---- View-setting actions: each changes one entry of the document ----

struct SetDiffLayout {
  std::string layout;  // "split" or "unified"; any other text counts as unified
  friend bool operator==(const SetDiffLayout&, const SetDiffLayout&) = default;
};
struct SetShowWhitespace {
  bool on = false;
  friend bool operator==(const SetShowWhitespace&, const SetShowWhitespace&) = default;
};
struct SetSyntaxHighlight {
  bool on = false;
  friend bool operator==(const SetSyntaxHighlight&, const SetSyntaxHighlight&) = default;
};
struct SetWrapLines {
  bool on = false;
  friend bool operator==(const SetWrapLines&, const SetWrapLines&) = default;
};

struct SetHistoryScope {
  std::string scope;  // "all" or "current"; any other text counts as all
  friend bool operator==(const SetHistoryScope&, const SetHistoryScope&) = default;
};

// In variant-index order; the index is part of the encoded vocabulary.
using OrdaneAction = std::variant<SetDiffLayout, SetShowWhitespace, SetSyntaxHighlight, SetWrapLines, SetHistoryScope>;

// The settings record with `action` applied.
ViewSettings applied(ViewSettings settings, const OrdaneAction& action);

// ---- The document ----

// The map at the root key "settings"; a value of another type there is replaced by an empty map.
DocWriter open_settings_map(DocOwner& document);
// The four entries read leniently; creates the settings map when there is none.
ViewSettings load_settings(DocOwner& document);
// Like load_settings, but creates nothing: without a settings map, the defaults.
ViewSettings peek_settings(DocOwner& document);
// Writes all four entries.
Status save_settings(const ViewSettings& settings, DocOwner& document);
// Writes the one entry the action names.
Status apply_action(const OrdaneAction& action, DocOwner& document);

// ---- The width of the changes list ----

// Beside the four preferences the window keeps the width the changes list was dragged to, in
// logical pixels, as a decimal text at "list_width" in the settings map.
inline constexpr std::string_view kListWidthKey = "list_width";

// The stored width, when there is a usable one; nothing is created.
std::optional<double> peek_list_width(DocOwner& document);
Status save_list_width(double width, DocOwner& document);

// ---- Attaching the window to the document ----

// The window's side of the document: its settings and the two flags around them.
struct AttachedSettings {
  ViewSettings settings;
  // The command line or environment chose the layout for this run; the document must not
  // override it on the first attach.
  bool launch_override = false;
  // The document has been seen once.
  bool settings_attached = false;
};

// Called each time the toolkit hands the window its document. The first time the document's
// settings are loaded (a launch override keeps the window's layout and takes the rest from the
// document) and written back, so an override of the layout reaches the document too; every later time the document is simply read,
// since after start-up it is the source of truth. A failed write leaves the window's settings in
// force and is returned; the document keeps the change pending and writes it with the next one.
Status attach_document(AttachedSettings& window, DocOwner& document);

}  // namespace ordane::settings
