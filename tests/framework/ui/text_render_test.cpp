/*
 * Tests `TextRenderer` against real fonts: measuring, glyph coverage, eliding, wrapping and
 * drawing. Drawing is checked both on a `RecordingCanvas`, which records text runs, and on an
 * `ImageCanvas`, which rasterises to pixels. Sizes and origins are logical units. `ImageCanvas`
 * pixel reads are in device pixels, which is the logical size times the canvas scale. Several
 * tests compare a result against `measure` of the same text, so measuring, eliding and drawing
 * must agree on widths.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/ui/image_canvas.hpp"
#include "framework/ui/recording_canvas.hpp"
#include "framework/ui/text_render.hpp"

namespace norv_ui::text_render {
namespace {

// U+2026 is three bytes in UTF-8, so prefix checks strip `kEllipsis.size()` bytes.
const std::string kEllipsis = "\u2026";

// Height is the line height for the size, the same for any text. A weight of 3 makes text wider.
// Only the code family is monospaced.
TEST(TextRenderer, MeasuresWithRealFonts) {
  TextRenderer text;
  const Size ag = text.measure("Ag", 13);
  EXPECT_GT(ag.width, 10);
  EXPECT_GT(ag.height, 13) << "a line is taller than the font size";
  EXPECT_LT(ag.height, 26);
  // The line height is the style's, whatever the text.
  EXPECT_EQ(text.measure("x", 13).height, ag.height);
  EXPECT_EQ(text.line_height(TextStyle{13}), ag.height);
  // Larger and heavier text is wider; measuring twice gives the same answer.
  EXPECT_GT(text.measure("Ordane", 20).width, text.measure("Ordane", 13).width);
  EXPECT_GT(text.measure_weighted("Ordane", 13, 3).width, text.measure("Ordane", 13).width);
  EXPECT_EQ(text.measure("Ordane", 13).width, text.measure("Ordane", 13).width);
  EXPECT_EQ(text.measure("", 13).width, 0);
  // The code family is monospaced; the UI family is not.
  const auto code = TextStyle{12.5}.with_family(Family::Code);
  // Equal widths for "iii" and "MMM" show every code-font glyph has the same advance.
  EXPECT_DOUBLE_EQ(text.measure_styled("iii", code).width, text.measure_styled("MMM", code).width);
  EXPECT_LT(text.measure("iii", 12.5).width, text.measure("MMM", 12.5).width);
}

// Both families must have a glyph for every symbol the window draws, including arrows and German
// letters. U+0378 is an unassigned code point, so the false result shows the check can fail.
TEST(TextRenderer, EverySymbolTheWindowDrawsHasAGlyph) {
  TextRenderer text;
  const std::string symbols =
      "\u2442\u2191\u2193\u2715\u2192\u2212\u2014\u2026"
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
      "+-*/:;,.!?()[]{}<>@#$%&_=\"'\u00e4\u00f6\u00fc\u00df";
  EXPECT_TRUE(text.has_glyphs(symbols, Family::Ui));
  EXPECT_TRUE(text.has_glyphs(symbols, Family::Code));
  // An unassigned code point has no glyph anywhere, so the check can fail.
  EXPECT_FALSE(text.has_glyphs("a\u0378", Family::Ui));
}

TEST(TextRenderer, ElidesToWidth) {
  TextRenderer text;
  const double full = text.measure("src/framework/ui/text_render.cpp", 13).width;
  // An empty `expected` means only the general rules are checked for that row. A width of exactly
  // `full` keeps the whole path, while `full - 1` forces a cut. With room for "word …" plus 0.5,
  // the result is "word…": the trailing space is dropped before the ellipsis.
  struct Row {
    std::string in;
    double width;
    std::string expected;  // empty: check only the rules
  } rows[] = {
      {"short", 200, "short"},
      {"src/framework/ui/text_render.cpp", full, "src/framework/ui/text_render.cpp"},
      {"src/framework/ui/text_render.cpp", full - 1, ""},
      {"src/framework/ui/text_render.cpp", 60, ""},
      {"word and more", text.measure("word " + kEllipsis, 13).width + 0.5, "word" + kEllipsis},
      {"anything", 1, ""},
  };
  for (const Row& row : rows) {
    const std::string out = text.elide_to_width(row.in, 13, row.width);
    // The tiny tolerance allows for floating-point rounding when the result exactly fills the
    // width.
    EXPECT_LE(text.measure(out, 13).width, row.width + 1e-9) << row.in;
    if (!row.expected.empty()) {
      EXPECT_EQ(out, row.expected) << row.in;
    }
    // Whenever text is shortened to something non-empty, the result is a prefix of the input
    // followed by the ellipsis.
    if (out != row.in && !out.empty()) {
      EXPECT_TRUE(out.ends_with(kEllipsis)) << out;
      EXPECT_TRUE(row.in.starts_with(out.substr(0, out.size() - kEllipsis.size()))) << out;
    }
  }
  EXPECT_EQ(text.elide_to_width("anything", 13, 1), "") << "not even the ellipsis fits";

  // Bytes that are not UTF-8 are shown as U+FFFD and never cut in half.
  const std::string bad = "abc\xFF\xFE" "defghijklmnopqrstuvwxyz";
  // Each invalid byte becomes its own U+FFFD, so two bad bytes give two replacement characters.
  // The width fits exactly "abc", both replacements and the ellipsis.
  const std::string cut = text.elide_to_width(bad, 13, text.measure("abc\uFFFD\uFFFD" + kEllipsis, 13).width + 0.1);
  EXPECT_EQ(cut, "abc\uFFFD\uFFFD" + kEllipsis);

  // A grapheme of several code points is kept whole.
  const std::string accented = "e\xCC\x81\xCC\x81\xCC\x81";  // e with three combining accents
  const std::string s = "ab" + accented + "cdefghij";
  const double w = text.measure("ab" + accented + kEllipsis, 13).width + 0.1;
  const std::string out = text.elide_to_width(s, 13, w);
  // Either the whole grapheme (e with three accents) is kept or all of it is dropped; the cut
  // never falls between the e and its accents.
  EXPECT_TRUE(out == "ab" + accented + kEllipsis || out == "ab" + kEllipsis) << out;

  // Heavier text is cut earlier.
  const std::string title = "Flush the blur pass before presenting";
  const double room = text.measure(title, 15).width * 0.8;
  // The weighted result must be no longer in bytes than the plain one.
  EXPECT_LT(text.elide_to_width_weighted(title, 15, 3, room).size(),
            text.elide_to_width(title, 15, room).size() + 1);
  const auto code = TextStyle{12.5}.with_family(Family::Code);
  EXPECT_LE(text.measure_styled(text.elide_to_width_style(title, code, room), code).width, room);
}

// Every wrapped line fits the width, and joining the lines with single spaces rebuilds the
// sentence. So a break at a space removes exactly that one space. A width one unit above "Open a
// git repository" makes that phrase the first line. A word wider than 40 is broken over several
// lines, and a line feed always forces a break.
TEST(TextRenderer, WrapsAtSpacesAndBreaksLongWords) {
  TextRenderer text;
  const TextStyle style{13};
  const std::string sentence = "Open a git repository to view its changes, history and branches.";
  const double width = text.measure("Open a git repository", 13).width + 1;
  const auto lines = text.wrap_to_width(sentence, style, width);
  ASSERT_GT(lines.size(), 1u);
  std::string joined;
  for (const auto& line : lines) {
    EXPECT_LE(text.measure(line, 13).width, width) << line;
    joined += (joined.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(joined, sentence);
  EXPECT_EQ(lines.front(), "Open a git repository");

  const auto broken = text.wrap_to_width("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", style, 40);
  EXPECT_GT(broken.size(), 2u);
  for (const auto& line : broken) EXPECT_LE(text.measure(line, 13).width, 40);
  EXPECT_EQ(text.wrap_to_width("one\ntwo", style, 500), (std::vector<std::string>{"one", "two"}));
}

TEST(TextRenderer, RecorderSeesMeasuredRuns) {
  TextRenderer text;
  paint::RecordingCanvas canvas;
  const auto style = TextStyle{12.5, 2}.with_family(Family::Code);
  // The return value is the drawn advance, which must equal `measure_styled`'s width.
  const double drawn = text.draw_text_styled(canvas, "fn main()", {5, 6}, style, Color::white());
  text.draw_text_weighted(canvas, "Ordane", {0, 0}, 15, 3, Color::black());
  ASSERT_EQ(canvas.texts().size(), 2u);
  const auto run = canvas.texts()[0];
  EXPECT_EQ(run.text, "fn main()");
  EXPECT_EQ(run.origin, (Point{5, 6}));
  EXPECT_EQ(run.style, style);
  EXPECT_EQ(run.width, drawn);
  EXPECT_EQ(run.width, text.measure_styled("fn main()", style).width);
  // The weighted call records weight 3 as the style's second field and uses the Ui family by
  // default.
  EXPECT_EQ(canvas.texts()[1].style, (TextStyle{15, 3, Family::Ui}));
}

// Renders `pieces` side by side with the code font, each at the advance of the ones before.
paint::ImageCanvas render_code(const TextRenderer& text, const std::vector<std::string>& pieces) {
  // An 80x30 white image with the code font at size 20. Pieces after the first start at the
  // previous advance, so they sit where a joined string's glyphs would.
  paint::ImageCanvas image(80, 30, Color::white());
  const auto style = TextStyle{20}.with_family(Family::Code);
  double x = 4;
  for (const auto& piece : pieces) {
    text.draw_text_styled(image.canvas(), piece, {x, 2}, style, Color::black());
    x += text.measure_styled(piece, style).width;
  }
  // Pixels are read only after `finish()`.
  image.finish();
  return image;
}

// If the font formed a ligature, the joined string would rasterise differently from its parts
// drawn apart. Up to two differing pixels are allowed for edge rounding. More than 10 dark pixels
// proves something was actually drawn. Only the red channel is read, since the ink is black on
// white.
TEST(TextRenderer, CodeFontDrawsNoLigatures) {
  TextRenderer text;
  for (const auto& [joined, a, b] : {std::tuple{"->", "-", ">"}, std::tuple{"!=", "!", "="},
                                     std::tuple{"==", "=", "="}}) {
    auto together = render_code(text, {joined});
    auto apart = render_code(text, {a, b});
    int differing = 0;
    int inked = 0;
    for (int y = 0; y < together.pixel_height(); ++y) {
      for (int x = 0; x < together.pixel_width(); ++x) {
        const Color p = together.pixel(x, y);
        if (p.r < 0.5f) ++inked;
        if (std::abs(p.r - apart.pixel(x, y).r) > 0.25f) ++differing;
      }
    }
    EXPECT_GT(inked, 10) << joined;
    EXPECT_LE(differing, 2) << joined << " is drawn as a ligature";
  }
}

// The device-pixel box of everything darker than the white background.
struct Box {
  // Minimums start very large and maximums at -1, so `x1 < 0` means no pixel was dark.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Box ink_box(paint::ImageCanvas& image) {
  Box box;
  for (int y = 0; y < image.pixel_height(); ++y) {
    for (int x = 0; x < image.pixel_width(); ++x) {
      // Pixels whose red channel is above 0.5 count as background and are skipped.
      if (image.pixel(x, y).r > 0.5f) continue;
      box.x0 = std::min(box.x0, x);
      box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x);
      box.y1 = std::max(box.y1, y);
    }
  }
  return box;
}

// At scales 1 and 2 the ink of "Hg", in device pixels, starts within 2*scale of x = 10*scale and
// stays inside the measured line box, with a pixel of slack. Together H's top and g's descender
// must span more than 60% of the line height.
TEST(TextRenderer, TextLandsInItsLineBoxAtEveryScale) {
  TextRenderer text;
  const TextStyle style{13};
  const Size size = text.measure_styled("Hg", style);
  for (const double scale : {1.0, 2.0}) {
    paint::ImageCanvas image(60, 40, Color::white(), scale);
    text.draw_text_styled(image.canvas(), "Hg", {10, 12}, style, Color::black());
    const Box box = ink_box(image);
    ASSERT_GE(box.x1, 0) << scale;
    // The ink starts near the origin and stays inside the line box, in device pixels.
    EXPECT_NEAR(box.x0, 10 * scale, 2 * scale) << scale;
    EXPECT_LE(box.x1, (10 + size.width + 1) * scale) << scale;
    EXPECT_GE(box.y0, 12 * scale - 1) << scale;
    EXPECT_LE(box.y1, (12 + size.height) * scale + 1) << scale;
    EXPECT_GT(box.y1 - box.y0, size.height * scale * 0.6) << "H and g span most of the line";
  }
}

TEST(ImageCanvas, PaintsShapesIntoPixels) {
  // A 40x20 canvas at scale 2 has 80 device pixels across.
  paint::ImageCanvas image(40, 20, Color::black(), 2.0);
  EXPECT_EQ(image.pixel_width(), 80);
  image.canvas().fill_rect({10, 5, 20, 15}, Color{1, 0, 0, 1});
  image.canvas().push_clip({0, 0, 30, 20});
  image.canvas().fill_rect({25, 0, 40, 20}, Color{0, 0, 1, 1});
  image.canvas().pop_clip();
  // Device pixel (30,20) is logical (15,10), inside the red rectangle.
  EXPECT_EQ(image.pixel(30, 20), (Color{1, 0, 0, 1}));   // inside the red square (device pixels)
  // Device x 55 is logical 27.5, inside both the blue rectangle and the clip.
  EXPECT_EQ(image.pixel(55, 20), (Color{0, 0, 1, 1}));   // blue, inside the clip
  // Device x 70 is logical 35, outside the clip, so the black background remains even though the
  // blue rectangle reaches there.
  EXPECT_EQ(image.pixel(70, 20), (Color{0, 0, 0, 1}));   // blue clipped away
}

}  // namespace
}  // namespace norv_ui::text_render
