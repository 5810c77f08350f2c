// Frame time of a dense synthetic window through the Qt raster back end: 2,000 text runs and
// 500 shapes on a 1280 × 800 frame, the way a full history screen draws. Prints the median
// and the slowest frame over many frames, and whether the median stays under the 8 ms
// budget (120 frames a second leaves room for the rest of the work).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/ui/colors.hpp"
#include "framework/ui/image_canvas.hpp"
#include "framework/ui/text_render.hpp"

namespace {

using namespace norv_ui;

struct Run {
  std::string text;
  Point origin;
  text_render::TextStyle style;
  Color color;
};

std::vector<Run> make_runs(const tokens::colors::Colors& c) {
  const char* words[] = {"Flush the blur pass before presenting", "src/render/blur.rs", "main",
                         "Ada Lovelace", "3 minutes ago", "+12  \u221234", "fn main() {",
                         "let frame = surface.acquire()?;", "origin/main", "v1.4.2",
                         "Refactor the diff parser", "README.md", "\u2442 feature/lanes"};
  std::vector<Run> runs;
  for (int i = 0; i < 2000; ++i) {
    const int row = i / 8;
    const int col = i % 8;
    text_render::TextStyle style{11.5 + (i % 4), i % 3, i % 5 == 0 ? text_render::Family::Code : text_render::Family::Ui};
    runs.push_back({fmt::format("{} {}", words[i % 13], i % 97), {col * 160.0 + 4, (row % 50) * 16.0},
                    style, (i % 2 ? c.text : c.text_muted).color()});
  }
  return runs;
}

// BENCH_NO_TEXT or BENCH_NO_SHAPES leave one half out, to see where the time goes.
void draw_frame(paint::Canvas& canvas, const text_render::TextRenderer& text,
                const tokens::colors::Colors& c, const std::vector<Run>& runs) {
  for (int i = 0; i < (std::getenv("BENCH_NO_SHAPES") ? 0 : 500); ++i) {
    const double x = (i * 37) % 1240;
    const double y = (i * 53) % 780;
    switch (i % 5) {
      case 0: canvas.fill_rect({x, y, x + 60, y + 14}, c.success.with_alpha(28.0f / 255)); break;
      case 1: canvas.fill_round({x, y, x + 48, y + 18}, 9, c.accent.color()); break;
      case 2: canvas.line({x, y}, {x, y + 30}, 2, c.categorical(static_cast<std::size_t>(i)).color()); break;
      case 3: canvas.cubic({x, y}, {x, y + 10}, {x + 14, y + 10}, {x + 14, y + 20}, 2, c.warning.color()); break;
      default: canvas.fill_circle({x, y}, 4, c.info.color()); break;
    }
  }
  if (std::getenv("BENCH_NO_TEXT") == nullptr) {
    for (const Run& run : runs) text.draw_text_styled(canvas, run.text, run.origin, run.style, run.color);
  }
}

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

}  // namespace

int main() {
  const auto& colors = tokens::colors::Colors::dark();
  text_render::TextRenderer text;
  const auto runs = make_runs(colors);
  paint::ImageCanvas image(1280, 800, colors.background.color());

  // Warm-up frames fill the font and layout caches, as the first frames of a window do.
  for (int i = 0; i < 3; ++i) {
    draw_frame(image.canvas(), text, colors, runs);
    image.reset(colors.background.color());
  }
  // Wall time shows what a user would see on an idle machine; the thread's CPU time is the
  // fairer figure when other work shares the cores, so both are reported.
  std::vector<double> wall_ms;
  std::vector<double> cpu_ms;
  for (int i = 0; i < 60; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_ms();
    draw_frame(image.canvas(), text, colors, runs);
    image.finish();
    cpu_ms.push_back(thread_cpu_ms() - cpu_start);
    wall_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    image.reset(colors.background.color());
  }
  std::sort(wall_ms.begin(), wall_ms.end());
  std::sort(cpu_ms.begin(), cpu_ms.end());
  const double median_cpu = cpu_ms[cpu_ms.size() / 2];
  fmt::print("frame 1280x800, 2000 text runs, 500 shapes, Qt raster, {} frames\n", cpu_ms.size());
  fmt::print("  cpu  median {:.2f} ms  p90 {:.2f} ms  max {:.2f} ms\n", median_cpu,
             cpu_ms[cpu_ms.size() * 9 / 10], cpu_ms.back());
  fmt::print("  wall median {:.2f} ms  p90 {:.2f} ms  max {:.2f} ms\n", wall_ms[wall_ms.size() / 2],
             wall_ms[wall_ms.size() * 9 / 10], wall_ms.back());
  fmt::print("budget 8.00 ms (median cpu): {}\n", median_cpu < 8.0 ? "met" : "NOT MET");
  return 0;
}
