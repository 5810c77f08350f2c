#include "framework/ui/png_writer.hpp"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace norv_ui::paint {

namespace {

unsigned char unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
  const std::uint32_t value = (channel * 255 + alpha / 2) / alpha;
  return static_cast<unsigned char>(value > 255 ? 255 : value);
}

// One row as PNG samples: R, G, B (and A).
void convert_row(const std::uint32_t* row, int width, bool opaque, unsigned char* out) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t p = row[x];
    const std::uint32_t a = p >> 24;
    std::uint32_t r = (p >> 16) & 0xff;
    std::uint32_t g = (p >> 8) & 0xff;
    std::uint32_t b = p & 0xff;
    if (a != 255 && a != 0) {
      r = unpremultiply(r, a);
      g = unpremultiply(g, a);
      b = unpremultiply(b, a);
    } else if (a == 0) {
      r = g = b = 0;
    }
    *out++ = static_cast<unsigned char>(r);
    *out++ = static_cast<unsigned char>(g);
    *out++ = static_cast<unsigned char>(b);
    if (!opaque) *out++ = static_cast<unsigned char>(a);
  }
}

bool fully_opaque(const PremultipliedImage& image) {
  for (int y = 0; y < image.height; ++y) {
    const std::uint32_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.stride;
    for (int x = 0; x < image.width; ++x) {
      if ((row[x] >> 24) != 255) return false;
    }
  }
  return true;
}

// libpng reports failures by jumping back to the setjmp below, so this function holds nothing
// that needs a destructor: every buffer belongs to the caller.
bool encode(std::FILE* out, const PremultipliedImage& image, bool opaque, unsigned char* const* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  // A window image is mostly flat runs and rows that repeat the row above: one fixed filter
  // (each row against the row above) and run-length matching compress it nearly as well as the
  // adaptive filters, which try five filters on every row and cost more than drawing the frame.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_compression_strategy(png, Z_RLE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (image.dots_per_meter > 0) {
    const auto dots = static_cast<png_uint_32>(image.dots_per_meter);
    png_set_pHYs(png, info, dots, dots, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

ordane::Status write_png(const std::string& path, const PremultipliedImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.stride < image.width ||
      image.pixels.size() < static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.height - 1) +
                                static_cast<std::size_t>(image.width)) {
    return ordane::fail("malformed image");
  }
  const bool opaque = fully_opaque(image);
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * (opaque ? 3 : 4);
  std::vector<unsigned char> samples(row_bytes * static_cast<std::size_t>(image.height));
  std::vector<unsigned char*> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    rows[static_cast<std::size_t>(y)] = samples.data() + static_cast<std::size_t>(y) * row_bytes;
    convert_row(image.pixels.data() + static_cast<std::size_t>(y) * image.stride, image.width, opaque,
                rows[static_cast<std::size_t>(y)]);
  }

  bool written = false;
  {
    const std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
    if (!out) return ordane::fail(std::string("cannot open the file: ") + std::strerror(errno));
    written = encode(out.get(), image, opaque, rows.data()) && std::fflush(out.get()) == 0 &&
              std::ferror(out.get()) == 0;
  }
  if (written) return {};
  std::remove(path.c_str());
  return ordane::fail("cannot write the whole image");
}

}  // namespace norv_ui::paint
