#include "framework/ui/png_writer.hpp"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace norv_ui::paint {

namespace {

constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr unsigned char kColorRgb = 2;
constexpr unsigned char kColorRgba = 6;
constexpr unsigned char kFilterUp = 2;

void put32(std::vector<unsigned char>& out, std::uint32_t value) {
  out.push_back(static_cast<unsigned char>(value >> 24));
  out.push_back(static_cast<unsigned char>(value >> 16));
  out.push_back(static_cast<unsigned char>(value >> 8));
  out.push_back(static_cast<unsigned char>(value));
}

// Length, type, data and the CRC over type and data.
void put_chunk(std::vector<unsigned char>& out, std::string_view type, std::span<const unsigned char> data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + type_at, static_cast<uInt>(out.size() - type_at));
  put32(out, static_cast<std::uint32_t>(crc));
}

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

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool write_png(const std::string& path, const PremultipliedImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.stride < image.width ||
      image.pixels.size() < static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.height - 1) +
                                static_cast<std::size_t>(image.width)) {
    return false;
  }
  bool opaque = true;
  for (int y = 0; y < image.height && opaque; ++y) {
    const std::uint32_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.stride;
    for (int x = 0; x < image.width; ++x) {
      if ((row[x] >> 24) != 255) {
        opaque = false;
        break;
      }
    }
  }
  const std::size_t channels = opaque ? 3 : 4;
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * channels;

  // The filtered rows, each a filter byte and the differences from the row above.
  std::vector<unsigned char> filtered((row_bytes + 1) * static_cast<std::size_t>(image.height));
  std::vector<unsigned char> above(row_bytes, 0);
  std::vector<unsigned char> current(row_bytes);
  for (int y = 0; y < image.height; ++y) {
    convert_row(image.pixels.data() + static_cast<std::size_t>(y) * image.stride, image.width, opaque, current.data());
    unsigned char* out = filtered.data() + static_cast<std::size_t>(y) * (row_bytes + 1);
    *out++ = kFilterUp;
    for (std::size_t i = 0; i < row_bytes; ++i) out[i] = static_cast<unsigned char>(current[i] - above[i]);
    above.swap(current);
  }

  // Run-length matches only: after the filter a window image is mostly runs of zeros, which
  // this finds at a fraction of the cost of searching for earlier strings.
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) return false;
  std::vector<unsigned char> packed(deflateBound(&stream, static_cast<uLong>(filtered.size())));
  stream.next_in = filtered.data();
  stream.avail_in = static_cast<uInt>(filtered.size());
  stream.next_out = packed.data();
  stream.avail_out = static_cast<uInt>(packed.size());
  const int rc = deflate(&stream, Z_FINISH);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) return false;

  std::vector<unsigned char> file(kSignature.begin(), kSignature.end());
  std::vector<unsigned char> header;
  put32(header, static_cast<std::uint32_t>(image.width));
  put32(header, static_cast<std::uint32_t>(image.height));
  header.insert(header.end(), {8, opaque ? kColorRgb : kColorRgba, 0, 0, 0});
  put_chunk(file, "IHDR", header);
  if (image.dots_per_meter > 0) {
    std::vector<unsigned char> physical;
    put32(physical, static_cast<std::uint32_t>(image.dots_per_meter));
    put32(physical, static_cast<std::uint32_t>(image.dots_per_meter));
    physical.push_back(1);  // the unit is the metre
    put_chunk(file, "pHYs", physical);
  }
  put_chunk(file, "IDAT", packed);
  put_chunk(file, "IEND", {});

  bool written = false;
  {
    const std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
    if (!out) return false;
    written = std::fwrite(file.data(), 1, file.size(), out.get()) == file.size() && std::fflush(out.get()) == 0;
  }
  if (!written) std::remove(path.c_str());
  return written;
}

}  // namespace norv_ui::paint
