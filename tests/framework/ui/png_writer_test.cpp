#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/ui/png_writer.hpp"
#include "support/fixture.hpp"

namespace norv_ui::paint {
namespace {

// A pixel pattern with flat runs, repeated rows and rows that differ, so that the row filter
// meets both differences and wrap-around below zero.
std::uint32_t pattern(int x, int y, std::uint32_t alpha) {
  const auto r = static_cast<std::uint32_t>((x * 37 + y * 11) & 0xff);
  const auto g = static_cast<std::uint32_t>(y < 3 ? 0x20 : (x * 5) & 0xff);
  const auto b = static_cast<std::uint32_t>((255 - y * 29) & 0xff);
  // Premultiplied: no channel above the alpha.
  auto clamp = [alpha](std::uint32_t c) { return c * alpha / 255; };
  return (alpha << 24) | (clamp(r) << 16) | (clamp(g) << 8) | clamp(b);
}

TEST(PngWriter, ReadsBackAsTheSamePixels) {
  struct Case {
    const char* name;
    std::uint32_t alpha_even;  // alpha of pixels in even columns; odd columns are opaque
    bool has_alpha;
  };
  for (const Case& c : {Case{"opaque", 255, false}, Case{"translucent", 128, true}, Case{"transparent", 0, true}}) {
    SCOPED_TRACE(c.name);
    constexpr int kWidth = 13;
    constexpr int kHeight = 9;
    constexpr int kStride = 16;  // rows padded past the width, as a canvas may lay them out
    std::vector<std::uint32_t> pixels(kStride * kHeight, 0xdeadbeef);
    QImage expected(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::uint32_t p = pattern(x, y, x % 2 == 0 ? c.alpha_even : 255);
        pixels[y * kStride + x] = p;
        expected.setPixel(x, y, p);
      }
    }
    ordane::test::TempDir dir;
    const std::string file = (dir / "image.png").string();
    ASSERT_TRUE(write_png(file, {pixels, kWidth, kHeight, kStride, 3780}));

    QImage read(QString::fromStdString(file));
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.size(), QSize(kWidth, kHeight));
    EXPECT_EQ(read.hasAlphaChannel(), c.has_alpha);
    EXPECT_EQ(read.dotsPerMeterX(), 3780);
    // Qt's own un-premultiplying is the reference for the colours stored; it rounds its own
    // way (by a reciprocal), so a translucent channel may differ from ours by one.
    const QImage straight = expected.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const QRgb got = read.pixel(x, y);
        const QRgb want = straight.pixel(x, y);
        const int slack = qAlpha(want) == 255 ? 0 : 1;
        ASSERT_EQ(qAlpha(got), qAlpha(want)) << "at " << x << "," << y;
        for (const int shift : {16, 8, 0}) {
          const int difference = static_cast<int>((got >> shift) & 0xff) - static_cast<int>((want >> shift) & 0xff);
          ASSERT_LE(std::abs(difference), slack) << "at " << x << "," << y;
        }
      }
    }
  }
}

TEST(PngWriter, RefusesMalformedImagesAndUnwritableFiles) {
  std::vector<std::uint32_t> pixels(4 * 4, 0xff000000);
  ordane::test::TempDir dir;
  const std::string file = (dir / "image.png").string();
  EXPECT_FALSE(write_png(file, {pixels, 0, 4, 4, 0}));
  EXPECT_FALSE(write_png(file, {pixels, 4, 4, 3, 0})) << "a stride shorter than a row";
  EXPECT_FALSE(write_png(file, {pixels, 4, 5, 4, 0})) << "fewer pixels than the size says";
  EXPECT_FALSE(write_png("/nonexistent-dir/image.png", {pixels, 4, 4, 4, 0}));
  EXPECT_TRUE(write_png(file, {pixels, 4, 4, 4, 0}));
}

}  // namespace
}  // namespace norv_ui::paint
