// Frame time of each screen of the window with a large repository loaded, through the Qt
// raster back end at 1280 × 800: the snapshot benchmark's generated repository (20,000
// commits), with a 100,000-line diff selected and 5,000 branches added. The diff screen is
// also measured scrolled to the middle of the long diff, and against the same window with a
// 100-line diff selected: the long diff must cost no more than the short one, since only the
// rows on screen are drawn.
//
//   bench_ui_panels [REPOSITORY]
//
// REPOSITORY defaults to ORDANE_BENCH_REPO, then to the one bench_snapshot generates under the
// build folder (run it once first).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/ui/colors.hpp"
#include "framework/ui/image_canvas.hpp"
#include "framework/ui/text_render.hpp"
#include "repo/snapshot.hpp"
#include "ui/ordane_app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace norv_ui;
using namespace ordane;

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::string long_patch(std::size_t lines) {
  std::string text = "diff --git a/src/big.rs b/src/big.rs\n--- a/src/big.rs\n+++ b/src/big.rs\n";
  text += fmt::format("@@ -1,{0} +1,{0} @@\n", lines / 2);
  for (std::size_t i = 0; i < lines / 4; ++i) {
    text += fmt::format(" let value_{0} = compute({0}, \"context\"); // keep\n", i);
    text += fmt::format("-fn old_{0}(x: u32) -> u32 {{ x + {0} }}\n", i);
    text += fmt::format("+fn new_{0}(x: u64) -> u64 {{ x * {0} }}\n", i);
    text += fmt::format(" let other_{0} = 0x{0:x};\n", i);
  }
  return text;
}

// The repository with the extra branches and one unstaged entry whose diff has `lines` lines.
repo::LoadedSnapshot prepared(const repo::LoadedSnapshot& base, std::size_t lines) {
  repo::LoadedSnapshot loaded = base;
  for (int i = 0; i < 5000; ++i) {
    repo::BranchEntry b;
    b.name = fmt::format("feature/topic-{:04}", i);
    b.upstream = "origin/" + b.name;
    b.ahead = static_cast<std::uint32_t>(i % 3);
    b.behind = static_cast<std::uint32_t>(i % 5);
    loaded.snapshot.branches.push_back(std::move(b));
  }
  repo::FileDiff diff = repo::build_file_diff("src/big.rs", long_patch(lines));
  repo::ChangeEntry entry{"src/big.rs", std::nullopt, diff.additions(), diff.deletions(), repo::ChangeArea::Unstaged,
                          repo::ChangeKind::Modified};
  loaded.snapshot.unstaged.insert(loaded.snapshot.unstaged.begin(), entry);
  loaded.snapshot.staged.clear();
  loaded.diffs.insert_or_assign(repo::DiffKey{"src/big.rs", false}, std::move(diff));
  return loaded;
}

struct Figures {
  double median = 0;
  double p90 = 0;
  double wall_median = 0;
};

Figures measure(ui::OrdaneApp& app, paint::ImageCanvas& image, const text_render::TextRenderer& text,
                const tokens::colors::Colors& colors, int frames) {
  std::vector<double> cpu;
  std::vector<double> wall;
  double time = 0;
  for (int i = 0; i < frames + 3; ++i) {
    paint::Frame frame{image.canvas(), text, colors, time += 1.0 / 60, 1};
    const auto wall_start = std::chrono::steady_clock::now();
    const double start = thread_cpu_ms();
    app.draw(frame, {0, 0, 1280, 800});
    image.finish();
    const double spent = thread_cpu_ms() - start;
    const double wall_spent = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start).count();
    image.reset(colors.background.color());
    if (i >= 3) {  // the first frames fill the caches
      cpu.push_back(spent);
      wall.push_back(wall_spent);
    }
  }
  std::sort(cpu.begin(), cpu.end());
  std::sort(wall.begin(), wall.end());
  return {cpu[cpu.size() / 2], cpu[cpu.size() * 9 / 10], wall[wall.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  fs::path repository = argc > 1 ? fs::path(argv[1]) : fs::path();
  if (repository.empty()) {
    const char* env = std::getenv("ORDANE_BENCH_REPO");
    repository = env != nullptr && *env != '\0' ? fs::path(env) : fs::path(ORDANE_BENCH_DATA_DIR) / "repo" / "history";
  }
  const auto base = repo::load_snapshot(repository.string());
  if (!base) {
    fmt::print(stderr, "bench_ui_panels: no repository at {} (run bench_snapshot once to generate it)\n",
               repository.string());
    return 2;
  }
  const auto& colors = tokens::colors::Colors::dark();
  text_render::TextRenderer text;
  paint::ImageCanvas image(1280, 800, colors.background.color());
  constexpr int kFrames = 60;

  const auto window = [&](std::size_t lines) {
    model::AppModel model;
    model.show_repository(repository.string(), prepared(*base, lines));
    model.select_change({repo::ChangeArea::Unstaged, 0});
    return ui::OrdaneApp(std::move(model));
  };
  ui::OrdaneApp big = window(100'000);
  ui::OrdaneApp small = window(100);
  fmt::print("repository {}: {} commits loaded, {} branches, diff of {} lines\n", repository.string(),
             big.model().snapshot().commits.size(), big.model().snapshot().branches.size(),
             big.model().diffs().at({"src/big.rs", false}).lines.size());
  fmt::print("frame 1280x800, Qt raster, {} frames; the thread's cpu time is the fair figure on a shared machine\n",
             kFrames);

  struct Screen {
    const char* name;
    model::Screen screen;
    bool split;
    double scroll;
  };
  double short_unified = 0;
  double long_middle = 0;
  bool all_met = true;
  int shot = 0;
  for (const Screen& s : {Screen{"changes, 100-line diff", model::Screen::Changes, false, -1},
                          Screen{"changes, 100,000-line diff", model::Screen::Changes, false, 0},
                          Screen{"changes, 100,000-line diff, middle", model::Screen::Changes, false, 0.5},
                          Screen{"history", model::Screen::History, false, 0},
                          Screen{"branches, 5,000 more branches", model::Screen::Branches, false, 0},
                          // Last: the window offers no way back to the unified layout but a key.
                          Screen{"split, 100,000-line diff, middle", model::Screen::Changes, true, 0.5}}) {
    ui::OrdaneApp& app = s.scroll < 0 ? small : big;
    app.switch_screen(s.screen);
    if (app.split() != s.split) {
      if (s.split) {
        app.choose_split_at_launch();
      } else {
        fmt::print(stderr, "bench_ui_panels: cannot go back to the unified layout\n");
        return 1;
      }
    }
    const auto& diff = app.model().diffs().at({"src/big.rs", false});
    app.model().diff_scroll = s.scroll > 0 ? s.scroll * static_cast<double>(diff.lines.size()) * 18 : 0;
    const Figures f = measure(app, image, text, colors, kFrames);
    ++shot;
    // BENCH_PNG_DIR keeps one frame of each screen, to look at what was measured.
    if (const char* dir = std::getenv("BENCH_PNG_DIR")) {
      paint::Frame frame{image.canvas(), text, colors, 100, 1};
      app.draw(frame, {0, 0, 1280, 800});
      (void)image.save_png(fmt::format("{}/screen-{}.png", dir, shot));
      image.reset(colors.background.color());
    }
    fmt::print("  {:<38} cpu median {:6.2f} ms  p90 {:6.2f} ms   wall median {:6.2f} ms\n", s.name, f.median, f.p90,
               f.wall_median);
    all_met = all_met && f.median <= 4.0;
    if (s.scroll < 0) short_unified = f.median;
    if (s.scroll == 0.5 && !s.split) long_middle = f.median;
  }
  const double ratio = short_unified > 0 ? long_middle / short_unified : 0;
  fmt::print("each screen within 4.00 ms (median): {}\n", all_met ? "met" : "NOT MET");
  fmt::print("100,000-line diff in the middle / 100-line diff: {:.2f} (goal at most 1.50): {}\n", ratio,
             ratio <= 1.5 ? "met" : "NOT MET");
  return 0;
}
