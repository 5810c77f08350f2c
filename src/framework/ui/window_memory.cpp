/*
 * Keeps a window Placement in a map under the "window" key of the document, with numbers stored as
 * decimal text. load gives back nothing unless the width and height both parse fully and lie
 * within the restored size range. It restores the position only as an x and y pair, and defaults
 * maximized to false and screen to empty. save compares each entry with what the document holds
 * and writes only the ones that differ.
 */
#include "framework/ui/window_memory.hpp"

#include <charconv>

#include "framework/doc_writer.hpp"

namespace norv_ui::window_memory {

namespace {

using app_state::doc_writer::DocWriter;

std::optional<int> number(const DocWriter& map, std::string_view key) {
  const auto text = map.get_string(key);
  if (!text) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // A value outside int, or trailing text such as "800px", is treated as missing rather than
  // partly read.
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

ordane::Status put_if_changed(DocWriter& map, std::string_view key, const std::string& value) {
  // A missing key compares unequal and so gets written; an equal stored value means nothing is
  // written.
  if (map.get_string(key) == value) return {};
  return map.put_string(key, value);
}

ordane::Status put_if_changed(DocWriter& map, std::string_view key, bool value) {
  if (map.get_bool(key) == value) return {};
  return map.put_bool(key, value);
}

bool usable_size(int size) { return size >= kMinRestoredSize && size <= kMaxRestoredSize; }

}  // namespace

std::optional<Placement> load(app_state::doc_writer::DocOwner& document) {
  const auto map = document.root().peek_map(kWindowKey);
  if (!map) return std::nullopt;
  Placement placement;
  const auto width = number(*map, kWidthKey);
  const auto height = number(*map, kHeightKey);
  // For example, a stored width of 150 is below the minimum, so no placement is restored at all.
  if (!width || !height || !usable_size(*width) || !usable_size(*height)) return std::nullopt;
  placement.width = *width;
  placement.height = *height;
  placement.x = number(*map, kXKey);
  placement.y = number(*map, kYKey);
  // A lone coordinate is dropped, so a position is only ever restored as a full pair.
  if (!placement.x || !placement.y) placement.x = placement.y = std::nullopt;
  placement.maximized = map->get_bool(kMaximizedKey).value_or(false);
  placement.screen = map->get_string(kScreenKey).value_or("");
  return placement;
}

ordane::Status save(const Placement& placement, app_state::doc_writer::DocOwner& document) {
  DocWriter map = document.root().open_map(kWindowKey);
  // A failed write stays pending in the document and goes out with the next one, so every
  // entry is tried and the first failure reported.
  ordane::Status result;
  const auto keep = [&result](ordane::Status status) {
    // `result` stays true until the first failure is stored, so later failures never overwrite the
    // first.
    if (!status && result) result = std::move(status);
  };
  keep(put_if_changed(map, kWidthKey, std::to_string(placement.width)));
  keep(put_if_changed(map, kHeightKey, std::to_string(placement.height)));
  // Without a full pair, any stored x and y are left as they were rather than erased.
  if (placement.x && placement.y) {
    keep(put_if_changed(map, kXKey, std::to_string(*placement.x)));
    keep(put_if_changed(map, kYKey, std::to_string(*placement.y)));
  }
  keep(put_if_changed(map, kMaximizedKey, placement.maximized));
  // An empty name means unknown, so it leaves any stored screen name in place.
  if (!placement.screen.empty()) keep(put_if_changed(map, kScreenKey, placement.screen));
  return result;
}

}  // namespace norv_ui::window_memory
