/*
 * Measures, draws, elides and wraps text through Qt fonts. Every width comes from one process-wide
 * cache keyed by text and style, so all renderers and all methods here share it. Eliding and
 * wrapping choose their cuts from boundaries(), which lays the text out as one unwrapped Qt line
 * and reports the x of each grapheme boundary. Text that is not well-formed UTF-8 is swapped for
 * its lossy form before any cut is placed, so every offset falls inside the text actually
 * measured.
 */
#include "framework/ui/text_render.hpp"

#include <QFontInfo>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <string>
#include <unordered_map>

#include "core/text.hpp"
#include "framework/ui/internal.hpp"
#include "framework/ui/qt_support.hpp"

namespace norv_ui::text_render {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

// Measured widths by style and text. Bounded: a long session of changing texts only ever
// costs re-measuring after a clear.
class WidthCache {
 public:
  WidthCache() {
    widths_.max_load_factor(0.5f);
    widths_.reserve(8192);
  }

  // The key is the text, a NUL, the raw bytes of the size, and then weight and family cut to one
  // char each. key_ is a member so its buffer carries over from one call to the next.
  double width(std::string_view text, const TextStyle& style) {
    key_.assign(text);
    key_.push_back('\0');
    key_.append(reinterpret_cast<const char*>(&style.size), sizeof style.size);
    key_.push_back(static_cast<char>(style.weight));
    key_.push_back(static_cast<char>(style.family));
    if (auto it = widths_.find(key_); it != widths_.end()) return it->second;
    // Reaching the bound drops every entry at once rather than one; the width measured below
    // becomes the first entry of the emptied map.
    if (widths_.size() >= kMaxEntries) widths_.clear();
    const double w = qt::font_for(style).metrics.horizontalAdvance(qt::to_qstring(text));
    widths_.emplace(key_, w);
    return w;
  }

 private:
  static constexpr std::size_t kMaxEntries = 65536;
  std::unordered_map<std::string, double> widths_;
  std::string key_;
};

WidthCache& widths() {
  static WidthCache cache;
  return cache;
}

}  // namespace

TextRenderer::TextRenderer() { internal::ensure_offscreen_gui(); }

Size TextRenderer::measure(std::string_view text, double size) const {
  return measure_styled(text, TextStyle{size, 0, Family::Ui});
}

Size TextRenderer::measure_weighted(std::string_view text, double size, int weight) const {
  return measure_styled(text, TextStyle{size, weight, Family::Ui});
}

// The height depends only on the style: an empty text gives width 0 and the full line height.
Size TextRenderer::measure_styled(std::string_view text, const TextStyle& style) const {
  return {widths().width(text, style), line_height(style)};
}

double TextRenderer::line_height(const TextStyle& style) const { return qt::font_for(style).height; }

double TextRenderer::ascent(const TextStyle& style) const { return qt::font_for(style).ascent; }

double TextRenderer::draw_text(paint::Canvas& canvas, std::string_view text, Point origin,
                               double size, Color color) const {
  return draw_text_styled(canvas, text, origin, TextStyle{size, 0, Family::Ui}, color);
}

double TextRenderer::draw_text_weighted(paint::Canvas& canvas, std::string_view text,
                                        Point origin, double size, int weight, Color color) const {
  return draw_text_styled(canvas, text, origin, TextStyle{size, weight, Family::Ui}, color);
}

double TextRenderer::draw_text_styled(paint::Canvas& canvas, std::string_view text, Point origin,
                                      const TextStyle& style, Color color) const {
  const qt::FontEntry& font = qt::font_for(style);
  const double width = widths().width(text, style);
  // The run carries the cached width and the font's height and ascent along with the text.
  canvas.text(paint::TextRun{origin, text, style, color, width, font.height, font.ascent});
  return width;
}

std::string TextRenderer::elide_to_width(std::string_view text, double size,
                                         double max_width) const {
  return elide_to_width_style(text, TextStyle{size, 0, Family::Ui}, max_width);
}

std::string TextRenderer::elide_to_width_weighted(std::string_view text, double size, int weight,
                                                  double max_width) const {
  return elide_to_width_style(text, TextStyle{size, weight, Family::Ui}, max_width);
}

std::string TextRenderer::elide_to_width_style(std::string_view text, const TextStyle& style,
                                               double max_width) const {
  // Cuts are placed by offsets into well-formed text; anything else is made well-formed
  // first, as it would be shown anyway.
  if (!ordane::text::is_utf8(text)) {
    return elide_to_width_style(ordane::text::lossy_utf8(text), style, max_width);
  }
  // Text that already fits comes back unchanged, with no ellipsis.
  if (widths().width(text, style) <= max_width) return std::string(text);
  const double ellipsis = widths().width(kEllipsis, style);
  // For example, with max_width 5 and an ellipsis 8 wide, the result is empty.
  if (ellipsis > max_width) return {};
  const auto stops = boundaries(text, style);
  std::size_t cut = 0;
  // Stops rise in offset and x, so this keeps the last boundary that leaves room for the ellipsis.
  // With an ellipsis 6 wide, max_width 30 and stops at x 0, 10, 20, 30, x 20 fits (26) and x 30
  // does not (36), so the cut is the third stop. A cut of 0 leaves only the ellipsis.
  for (const Boundary& b : stops) {
    if (b.x + ellipsis > max_width) break;
    cut = b.offset;
  }
  std::string_view kept = text.substr(0, cut);
  // A cut right after a space would leave a gap before the ellipsis.
  while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t')) kept.remove_suffix(1);
  std::string out(kept);
  out += kEllipsis;
  return out;
}

std::vector<std::string> TextRenderer::wrap_to_width(std::string_view text, const TextStyle& style,
                                                     double max_width) const {
  if (!ordane::text::is_utf8(text)) return wrap_to_width(ordane::text::lossy_utf8(text), style, max_width);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Using <= lets a trailing line feed add a final empty line; an empty text gives one empty line.
  while (start <= text.size()) {
    const std::size_t nl = text.find('\n', start);
    std::string_view paragraph =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Greedy filling: add words while the line fits.
    std::string line;
    std::size_t i = 0;
    while (i < paragraph.size()) {
      std::size_t end = paragraph.find(' ', i);
      if (end == std::string_view::npos) end = paragraph.size();
      const std::string_view word = paragraph.substr(i, end - i);
      std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
      // Spaces side by side give empty words, and an empty word starting a line is always kept,
      // even when max_width is below zero.
      if (widths().width(candidate, style) <= max_width || (line.empty() && word.empty())) {
        line = std::move(candidate);
      } else if (!line.empty() && widths().width(word, style) <= max_width) {
        lines.push_back(std::move(line));
        line = std::string(word);
      } else {
        // The word alone is too wide: break it between grapheme clusters.
        if (!line.empty()) lines.push_back(std::move(line));
        line.clear();
        std::string_view rest = word;
        while (!rest.empty()) {
          const auto stops = boundaries(rest, style);
          std::size_t cut = 0;
          for (const Boundary& b : stops) {
            if (b.x > max_width) break;
            cut = b.offset;
          }
          // When not even the first cluster fits, it is taken anyway so that rest keeps shrinking
          // and the loop ends.
          if (cut == 0) cut = stops.size() > 1 ? stops[1].offset : rest.size();
          // A remainder that fits becomes the current line, so the words after it can still join
          // it.
          if (cut >= rest.size()) {
            line = std::string(rest);
            break;
          }
          lines.emplace_back(rest.substr(0, cut));
          rest.remove_prefix(cut);
        }
      }
      // Steps over the space; after the last word this passes the paragraph's size and ends the
      // loop.
      i = end + 1;
    }
    // Each paragraph adds its last line even when empty, so blank lines are kept.
    lines.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::vector<TextRenderer::Boundary> TextRenderer::boundaries(std::string_view text,
                                                             const TextStyle& style) const {
  if (!ordane::text::is_utf8(text)) return boundaries(ordane::text::lossy_utf8(text), style);
  const QString s = qt::to_qstring(text);
  const std::vector<std::size_t> offsets = qt::utf8_offsets(s);
  QTextLayout layout(s, qt::font_for(style).font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  // One NoWrap line holds the whole text, so cursorToX measures from the start of the text and
  // never from a wrapped line.
  QTextLine line = layout.createLine();
  layout.endLayout();

  std::vector<Boundary> out;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
  for (qsizetype pos = 0; pos != -1; pos = finder.toNextBoundary()) {
    const double x = line.isValid() ? line.cursorToX(static_cast<int>(pos)) : 0.0;
    out.push_back({offsets[static_cast<std::size_t>(pos)], x});
    // The boundary at the end of the string is the last one; stopping here keeps the -1 from
    // toNextBoundary out of the list.
    if (pos >= s.size()) break;
  }
  // Makes sure the list ends at text.size(), using the cached width for its x.
  if (out.empty() || out.back().offset != text.size()) {
    out.push_back({text.size(), widths().width(text, style)});
  }
  return out;
}

bool TextRenderer::has_glyphs(std::string_view text, Family family) const {
  QStringList chain = family == Family::Code
                          ? QStringList{"JetBrains Mono", "DejaVu Sans Mono", "DejaVu Sans", "Symbola"}
                          : QStringList{"Inter", "DejaVu Sans", "Symbola"};
  std::vector<QRawFont> fonts;
  for (const QString& name : chain) {
    QFont font(name);
    font.setPixelSize(13);
    // Only a font installed under exactly this name counts; Qt would otherwise substitute.
    if (QFontInfo(font).family() != name) continue;
    fonts.push_back(QRawFont::fromFont(font));
  }
  const QString s = qt::to_qstring(text);
  // toUcs4 turns surrogate pairs into single code points before each one is looked up.
  for (const char32_t c : s.toUcs4()) {
    if (c == '\n' || c == '\t') continue;
    bool found = false;
    for (const QRawFont& raw : fonts) {
      if (raw.isValid() && raw.supportsCharacter(static_cast<uint>(c))) {
        found = true;
        break;
      }
    }
    // One character with no glyph in any font fails the whole text. An empty text passes, and when
    // no font of the chain is installed, any character other than a line feed or tab fails.
    if (!found) return false;
  }
  return true;
}

}  // namespace norv_ui::text_render
