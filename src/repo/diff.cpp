#include "repo/diff.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>

#include <sys/mman.h>

#include "core/text.hpp"

namespace ordane::repo {

namespace {

constexpr std::string_view kFileHeaderPrefixes[] = {
    "diff ", "index ", "--- ", "+++ ", "new file", "deleted file", "old mode ", "new mode ", "rename ", "similarity ",
    "Binary ",
};

bool is_file_header(std::string_view line) {
  return std::ranges::any_of(kFileHeaderPrefixes,
                             [line](std::string_view prefix) { return line.starts_with(prefix); });
}

// Counters saturate instead of wrapping, so a hostile header near 2^32 cannot make line numbers
// restart at 0.
std::uint32_t step(std::uint32_t value) { return value == UINT32_MAX ? value : value + 1; }

// The number after a range's sign, up to the first comma; 0 when that is not a decimal that
// fits 32 bits.
std::uint32_t range_start(std::string_view token) {
  std::string_view digits = token.substr(1);
  digits = digits.substr(0, digits.find(','));
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
  return value;
}

// Calls `token` for every white-space separated piece of `text`. White space is Unicode's when
// the text is valid UTF-8 and ASCII's otherwise.
template <class F>
void for_each_token(std::string_view text, F&& token) {
  const bool valid = text::is_utf8(text);
  std::size_t at = 0;
  std::size_t begin = std::string_view::npos;
  while (at < text.size()) {
    std::size_t next = at;
    const char32_t cp = valid ? text::decode_at(text, next) : static_cast<unsigned char>(text[next++]);
    const bool space = text::is_unicode_space(cp) && (valid || cp < 0x80);
    if (space && begin != std::string_view::npos) {
      token(text.substr(begin, at - begin));
      begin = std::string_view::npos;
    } else if (!space && begin == std::string_view::npos) {
      begin = at;
    }
    at = next;
  }
  if (begin != std::string_view::npos) token(text.substr(begin));
}

DiffHunk parse_hunk_header(std::string_view line, std::size_t first_line) {
  DiffHunk hunk;
  hunk.first_line = first_line;
  hunk.end_line = first_line;
  std::uint32_t old_start = 1;
  std::uint32_t new_start = 1;
  if (line.starts_with("@@ ")) {
    std::string_view ranges = line.substr(3);
    ranges = ranges.substr(0, ranges.find("@@"));
    for_each_token(ranges, [&](std::string_view token) {
      if (token.front() == '-') old_start = range_start(token);
      if (token.front() == '+') new_start = range_start(token);
    });
  }
  hunk.old_start = old_start == 0 ? 1 : old_start;
  hunk.new_start = new_start == 0 ? 1 : new_start;

  // The heading is the third piece of the line split at "@@": everything after the second one.
  if (const std::size_t second = line.find("@@", 2); second != std::string_view::npos) {
    hunk.heading = std::string(text::trim(line.substr(second + 2)));
  }
  return hunk;
}

// A very long patch makes a line list of many megabytes. Backing it with huge pages, where the
// kernel offers them on request, saves one page fault per 4 KiB as the list fills; the advice
// changes nothing else and is ignored where unsupported.
void advise_huge_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (size < 2 * kHugePage) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

std::uint32_t FileDiff::additions() const {
  return static_cast<std::uint32_t>(std::ranges::count(lines, DiffLineKind::Added, &DiffLine::kind));
}

std::uint32_t FileDiff::deletions() const {
  return static_cast<std::uint32_t>(std::ranges::count(lines, DiffLineKind::Removed, &DiffLine::kind));
}

namespace {

// FNV-1a over each line's kind and text, with a separator that no text holds.
std::uint64_t digest_of(std::span<const DiffLine> lines) {
  std::uint64_t digest = 0xcbf29ce484222325ULL;
  const auto mix = [&digest](unsigned char byte) {
    digest ^= byte;
    digest *= 0x100000001b3ULL;
  };
  for (const DiffLine& line : lines) {
    mix(static_cast<unsigned char>(line.kind));
    for (const char c : line.text) mix(static_cast<unsigned char>(c));
    mix('\n');
  }
  return digest;
}

}  // namespace

std::uint64_t diff_digest(const FileDiff& diff) { return digest_of(diff.lines); }

HunkId hunk_id(const FileDiff& diff, std::size_t hunk) {
  const DiffHunk& h = diff.hunks[hunk];
  const std::span<const DiffLine> lines(diff.lines);
  return {diff.lines[h.first_line].text, digest_of(lines.subspan(h.first_line + 1, h.end_line - h.first_line - 1))};
}

std::optional<std::size_t> find_hunk(const FileDiff& diff, const HunkId& id) {
  for (std::size_t i = 0; i < diff.hunks.size(); ++i) {
    if (diff.lines[diff.hunks[i].first_line].text == id.header && hunk_id(diff, i) == id) return i;
  }
  return std::nullopt;
}

FileDiff parse_file_diff(std::string_view path, std::string_view highlight_key, std::string_view text) {
  FileDiff diff;
  diff.path = std::string(path);
  diff.highlight_key = std::string(highlight_key);

  // Reserving by line count keeps a long patch from re-allocating its line list repeatedly.
  std::size_t line_feeds = 0;
  for (const char* at = text.data(), *end = text.data() + text.size();
       (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) != nullptr; ++at) {
    ++line_feeds;
  }
  diff.lines.reserve(line_feeds + 1);
  advise_huge_pages(diff.lines.data(), diff.lines.capacity() * sizeof(DiffLine));

  bool in_hunk = false;
  std::uint32_t old_line = 0;
  std::uint32_t new_line = 0;
  std::size_t current_hunk = 0;

  auto add = [&](std::string_view content, std::optional<std::uint32_t> old_number,
                 std::optional<std::uint32_t> new_number, DiffLineKind kind) {
    DiffLine& line = diff.lines.emplace_back();
    line.text.assign(content.data(), content.size());
    line.old_number = old_number;
    line.new_number = new_number;
    line.hunk = current_hunk;
    line.kind = kind;
  };

  std::size_t at = 0;
  while (at < text.size()) {
    const void* found = std::memchr(text.data() + at, '\n', text.size() - at);
    const std::size_t end =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
    std::string_view line = text.substr(at, end - at);
    if (found && line.ends_with('\r')) line.remove_suffix(1);
    at = found ? end + 1 : text.size();

    if (line.starts_with("@@")) {
      if (in_hunk && !diff.hunks.empty()) diff.hunks.back().end_line = diff.lines.size();
      DiffHunk hunk = parse_hunk_header(line, diff.lines.size());
      old_line = hunk.old_start;
      new_line = hunk.new_start;
      diff.hunks.push_back(std::move(hunk));
      current_hunk = diff.hunks.size() - 1;
      in_hunk = true;
      add(line, std::nullopt, std::nullopt, DiffLineKind::HunkHeader);
      continue;
    }
    if (!in_hunk) {
      if (!is_file_header(line)) continue;
      if (line.starts_with("new file")) diff.is_new = true;
      if (line.starts_with("deleted file")) diff.is_deleted = true;
      if (line.starts_with("Binary ")) diff.is_binary = true;
      add(line, std::nullopt, std::nullopt, DiffLineKind::FileHeader);
      continue;
    }
    switch (line.empty() ? '\0' : line.front()) {
      case '-':
        add(line.substr(1), old_line, std::nullopt, DiffLineKind::Removed);
        old_line = step(old_line);
        break;
      case '+':
        add(line.substr(1), std::nullopt, new_line, DiffLineKind::Added);
        new_line = step(new_line);
        break;
      case ' ':
        add(line.substr(1), old_line, new_line, DiffLineKind::Context);
        old_line = step(old_line);
        new_line = step(new_line);
        break;
      case '\\':
        // The no-newline marker belongs to the line before it and has no number of its own.
        add(line, std::nullopt, std::nullopt, DiffLineKind::Context);
        break;
      default:
        // An empty line (a context line whose leading space was lost) or anything else is
        // shown whole as context.
        add(line, old_line, new_line, DiffLineKind::Context);
        old_line = step(old_line);
        new_line = step(new_line);
        break;
    }
  }
  if (in_hunk && !diff.hunks.empty()) diff.hunks.back().end_line = diff.lines.size();
  return diff;
}

std::string highlight_key_for(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // An extension needs a name before the dot and something after it: ".gitignore" and
  // "notes." are their own keys.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string(name);
  std::string key(name.substr(dot + 1));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

FileDiff build_file_diff(std::string_view path, std::string_view text) {
  return parse_file_diff(path, highlight_key_for(path), text);
}

}  // namespace ordane::repo
