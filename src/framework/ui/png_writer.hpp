// Writing a window image as a PNG file through libpng with settings chosen for window images,
// instead of the general image writer, whose adaptive row filters cost more than drawing the
// frame did.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/error.hpp"

namespace norv_ui::paint {

// One image as premultiplied 32-bit pixels, 0xAARRGGBB in native byte order, row after row,
// `stride` pixels apart.
struct PremultipliedImage {
  std::span<const std::uint32_t> pixels;
  int width = 0;
  int height = 0;
  int stride = 0;
  int dots_per_meter = 0;  // written as the physical pixel size when positive
};

// Writes `image` to `path` as an 8-bit PNG: RGB when every pixel is opaque, else RGBA with the
// colours un-premultiplied. Fails when the image is malformed or the file cannot be written
// whole; a partly written file is removed.
ordane::Status write_png(const std::string& path, const PremultipliedImage& image);

}  // namespace norv_ui::paint
