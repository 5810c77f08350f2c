/*
 * Turns a conflicted file's text into numbered lines tagged by their place in each conflict
 * region, and checks text or a file for leftover markers. parse_conflict_view marks every line
 * Common, then rewrites only the lines of regions whose closing marker it finds. The marker checks
 * reuse is_marker and split_lines but judge lines one at a time.
 */
#include "repo/conflict_view.hpp"

#include <fstream>
#include <optional>
#include <sstream>

namespace ordane::repo {

namespace {

constexpr std::size_t kMarkerLength = 7;
constexpr std::size_t kBinaryProbe = 8000;

// The marker `line` is, if it is one: seven of `c`, then the end or a space.
bool is_marker(std::string_view line, char c) {
  if (line.size() < kMarkerLength) return false;
  for (std::size_t i = 0; i < kMarkerLength; ++i) {
    if (line[i] != c) return false;
  }
  // A '\r' also ends the marker, since split_lines leaves it on the lines of a CRLF file.
  return line.size() == kMarkerLength || line[kMarkerLength] == ' ' || line[kMarkerLength] == '\r';
}

std::vector<std::string_view> split_lines(std::string_view content) {
  std::vector<std::string_view> lines;
  // A final line feed adds no empty last line: "a\nb\n" gives two lines.
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(content);
      break;
    }
    lines.push_back(content.substr(0, end));
    content.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

ConflictView parse_conflict_view(std::string_view content) {
  ConflictView view;
  if (content.substr(0, kBinaryProbe).find('\0') != std::string_view::npos) {
    view.binary = true;
    return view;
  }
  const std::vector<std::string_view> lines = split_lines(content);
  view.lines.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    view.lines.push_back({std::string(lines[i]), static_cast<std::uint32_t>(i + 1), ConflictLineKind::Common});
  }
  // A region is "<<<<<<<" … ["|||||||" …] "=======" … ">>>>>>>"; it is marked only once its
  // end is found.
  std::size_t i = 0;
  while (i < lines.size()) {
    if (!is_marker(lines[i], '<')) {
      ++i;
      continue;
    }
    std::optional<std::size_t> base;
    std::optional<std::size_t> separator;
    std::optional<std::size_t> end;
    // Another "<<<<<<<" before the end abandons this start, and the outer loop retries from the
    // next line, so the inner marker opens its own region. A "|||||||" after the separator is
    // plain Theirs text.
    for (std::size_t j = i + 1; j < lines.size() && !end; ++j) {
      if (is_marker(lines[j], '<')) break;
      if (!separator && !base && is_marker(lines[j], '|')) {
        base = j;
      } else if (!separator && is_marker(lines[j], '=')) {
        separator = j;
      } else if (separator && is_marker(lines[j], '>')) {
        end = j;
      }
    }
    if (!end) {
      ++i;
      continue;
    }
    ConflictLineKind part = ConflictLineKind::Ours;
    // Worked: "<<<<<<< a", "x", "=======", "y", ">>>>>>> b" become OursMarker, Ours, Separator,
    // Theirs, TheirsMarker; `part` carries the current side to the lines between markers.
    for (std::size_t j = i; j <= *end; ++j) {
      ConflictLineKind kind = part;
      if (j == i) {
        kind = ConflictLineKind::OursMarker;
      } else if (base && j == *base) {
        kind = ConflictLineKind::BaseMarker;
        part = ConflictLineKind::Base;
      } else if (j == *separator) {
        kind = ConflictLineKind::Separator;
        part = ConflictLineKind::Theirs;
      } else if (j == *end) {
        kind = ConflictLineKind::TheirsMarker;
      }
      view.lines[j].kind = kind;
    }
    ++view.regions;
    i = *end + 1;
  }
  return view;
}

bool has_conflict_markers(std::string_view content) {
  for (const std::string_view line : split_lines(content)) {
    // Each line is judged alone, so a lone marker counts even where parse_conflict_view finds no
    // closed region.
    if (is_marker(line, '<') || is_marker(line, '=') || is_marker(line, '>')) return true;
  }
  return false;
}

}  // namespace ordane::repo

namespace ordane::repo {

bool file_has_conflict_markers(const std::string& full_path) {
  std::ifstream in(full_path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  // A file that fails to open reads as empty, which holds no markers.
  return text.substr(0, kBinaryProbe).find('\0') == std::string::npos && has_conflict_markers(text);
}

}  // namespace ordane::repo
