// A canvas that paints into an image with the Qt raster back end: the same drawing the window
// does, kept in memory and writable as PNG.
#pragma once

#include <memory>
#include <string>

#include "core/error.hpp"
#include "framework/ui/canvas.hpp"
#include "framework/ui/geometry.hpp"

namespace norv_ui::paint {

class ImageCanvas {
 public:
  // An image of width × height logical pixels at `scale` device pixels each, cleared to
  // `background`.
  ImageCanvas(int width, int height, Color background, double scale = 1.0);
  ImageCanvas(ImageCanvas&&) noexcept;
  ImageCanvas& operator=(ImageCanvas&&) noexcept;
  ~ImageCanvas();

  Canvas& canvas();
  // Ends painting; after this the canvas must not be drawn on.
  void finish();
  // Writes the image as PNG (finishing first); fails when the file could not be written.
  ordane::Status save_png(const std::string& path);
  // Clears to `background` and starts painting again.
  void reset(Color background);

  int pixel_width() const;
  int pixel_height() const;
  // The colour of a device pixel (finishing first).
  Color pixel(int x, int y);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace norv_ui::paint
