/*
 * Converts view settings between the settings map in the document and the ViewSettings record.
 * Reads go through read_map, which takes each field on its own and falls back to the default when
 * an entry is absent. Writes go through save_settings for the whole record, or through
 * apply_action for a single entry. Enum values are stored as text through the name functions, so
 * unknown text reads as Unified or AllBranches. attach_document decides which side wins on the
 * first attach. The list width is kept beside these entries as integer text.
 */
#include "settings/view_settings.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "core/overloaded.hpp"
#include "framework/doc_writer.hpp"

namespace ordane::settings {

namespace {

// get_bool giving nothing, for example because the key is absent, yields the caller's default.
bool bool_or(const DocWriter& map, std::string_view key, bool fallback) {
  return map.get_bool(key).value_or(fallback);
}

// Each field is read separately, so one bad entry costs only that field. Text values match
// exactly: "Split" with a capital letter reads as Unified.
ViewSettings read_map(const DocWriter& map) {
  const ViewSettings defaults;
  ViewSettings read;
  const auto layout = map.get_string(kDiffLayoutKey);
  read.diff_layout = layout ? layout_from_name(*layout) : defaults.diff_layout;
  read.show_whitespace = bool_or(map, kShowWhitespaceKey, defaults.show_whitespace);
  read.syntax_highlight = bool_or(map, kSyntaxHighlightKey, defaults.syntax_highlight);
  read.wrap_lines = bool_or(map, kWrapLinesKey, defaults.wrap_lines);
  const auto scope = map.get_string(kHistoryScopeKey);
  read.history_scope = scope ? scope_from_name(*scope) : defaults.history_scope;
  return read;
}

}  // namespace

std::string_view layout_name(DiffLayout layout) {
  return layout == DiffLayout::Split ? kLayoutSplit : kLayoutUnified;
}

DiffLayout layout_from_name(std::string_view name) {
  return name == kLayoutSplit ? DiffLayout::Split : DiffLayout::Unified;
}

std::string_view scope_name(HistoryScope scope) {
  return scope == HistoryScope::CurrentBranch ? kScopeCurrent : kScopeAll;
}

HistoryScope scope_from_name(std::string_view name) {
  return name == kScopeCurrent ? HistoryScope::CurrentBranch : HistoryScope::AllBranches;
}

// Works on a copy. Layout and scope text is passed through the name parsers, so
// SetDiffLayout{"sideways"} sets Unified.
ViewSettings applied(ViewSettings settings, const OrdaneAction& action) {
  std::visit(Overloaded{
                 [&](const SetDiffLayout& a) { settings.diff_layout = layout_from_name(a.layout); },
                 [&](const SetShowWhitespace& a) { settings.show_whitespace = a.on; },
                 [&](const SetSyntaxHighlight& a) { settings.syntax_highlight = a.on; },
                 [&](const SetWrapLines& a) { settings.wrap_lines = a.on; },
                 [&](const SetHistoryScope& a) { settings.history_scope = scope_from_name(a.scope); },
             },
             action);
  return settings;
}

DocWriter open_settings_map(DocOwner& document) { return document.root().open_map(kSettingsKey); }

ViewSettings load_settings(DocOwner& document) { return read_map(open_settings_map(document)); }

// Uses peek_map rather than open_map, so a document without a settings map is left unchanged.
ViewSettings peek_settings(DocOwner& document) {
  const std::optional<DocWriter> map = document.root().peek_map(kSettingsKey);
  return map ? read_map(*map) : ViewSettings{};
}

Status save_settings(const ViewSettings& settings, DocOwner& document) {
  DocWriter map = open_settings_map(document);
  // Every entry is attempted even after a failure: the document keeps failed writes pending
  // and carries them along with the next one that succeeds.
  Status status = map.put_string(kDiffLayoutKey, layout_name(settings.diff_layout));
  for (const auto& [key, value] : {std::pair{kShowWhitespaceKey, settings.show_whitespace},
                                   std::pair{kSyntaxHighlightKey, settings.syntax_highlight},
                                   std::pair{kWrapLinesKey, settings.wrap_lines}}) {
    Status put = map.put_bool(key, value);
    // Only the first failure is kept. If the whitespace write and the scope write both fail, the
    // whitespace error is returned.
    if (status && !put) status = std::move(put);
  }
  if (Status put = map.put_string(kHistoryScopeKey, scope_name(settings.history_scope)); status && !put) {
    status = std::move(put);
  }
  return status;
}

Status apply_action(const OrdaneAction& action, DocOwner& document) {
  DocWriter map = open_settings_map(document);
  return std::visit(
      Overloaded{
          [&](const SetDiffLayout& a) {
            // Parsing and then naming again normalises the stored text: "sideways" is written as
            // "unified", the same as applied() would read it.
            return map.put_string(kDiffLayoutKey, layout_name(layout_from_name(a.layout)));
          },
          [&](const SetShowWhitespace& a) { return map.put_bool(kShowWhitespaceKey, a.on); },
          [&](const SetSyntaxHighlight& a) { return map.put_bool(kSyntaxHighlightKey, a.on); },
          [&](const SetWrapLines& a) { return map.put_bool(kWrapLinesKey, a.on); },
          [&](const SetHistoryScope& a) {
            return map.put_string(kHistoryScopeKey, scope_name(scope_from_name(a.scope)));
          },
      },
      action);
}

// Later attaches only reload and never write, so a change the document received elsewhere replaces
// the window's settings.
Status attach_document(AttachedSettings& window, DocOwner& document) {
  if (window.settings_attached) {
    window.settings = load_settings(document);
    return {};
  }
  // A launch override chooses the layout for this run and nothing else: the document's other
  // settings stand.
  const DiffLayout launched = window.settings.diff_layout;
  window.settings = load_settings(document);
  if (window.launch_override) window.settings.diff_layout = launched;
  window.settings_attached = true;
  // Writing every entry also creates any that were missing, so the stored record matches what the
  // window now shows.
  return save_settings(window.settings, document);
}

// Accepts only text that is, in full, a positive decimal integer. "300px", "300.5", "0" and "-5"
// all give nothing.
std::optional<double> peek_list_width(DocOwner& document) {
  const auto map = document.root().peek_map(kSettingsKey);
  if (!map) return std::nullopt;
  const auto text = map->get_string(kListWidthKey);
  if (!text) return std::nullopt;
  int width = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), width);
  if (error != std::errc() || end != text->data() + text->size() || width <= 0) return std::nullopt;
  return width;
}

Status save_list_width(double width, DocOwner& document) {
  DocWriter map = open_settings_map(document);
  // Rounded to the nearest integer before storing, because peek_list_width rejects fractions. For
  // example, 240.6 is stored as "241".
  const std::string text = std::to_string(static_cast<int>(std::lround(width)));
  // Skips the write when the stored text is already the same, so repeating the same width makes no
  // change to the document.
  if (map.get_string(kListWidthKey) == text) return {};
  return map.put_string(kListWidthKey, text);
}

}  // namespace ordane::settings
