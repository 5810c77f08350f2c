// Screenshots of the history, branches and split screens, through the real binary with no
// display, on the demonstration repository and on a real one made by the git CLI. The same
// window drawn in process into the recording canvas says where things are; the PNG must show
// their colours there.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/factories.hpp"
#include "framework/ui/recording_canvas.hpp"
#include "support/fixture.hpp"
#include "support/history_repo.hpp"
#include "ui/history_panel.hpp"

namespace ordane::app {
namespace {

namespace op = norv_ui::paint::op;
using norv_ui::tokens::colors::Colors;
using norv_ui::Color;

class PanelShots : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ORDANE_REPO", "ORDANE_SAMPLE", "ORDANE_FLAP_OPEN", "ORDANE_SCREEN", "ORDANE_SPLIT"}) {
      ::unsetenv(name);
    }
  }
  void TearDown() override { SetUp(); }
};

bool near(QColor got, Color want) {
  const auto channel = [](float v) { return static_cast<int>(v * 255 + 0.5f); };
  return std::abs(got.red() - channel(want.r)) <= 3 && std::abs(got.green() - channel(want.g)) <= 3 &&
         std::abs(got.blue() - channel(want.b)) <= 3;
}

// `over` laid on `under` with `over`'s alpha.
Color blend(Color under, Color over) {
  const auto mix = [&](float u, float o) { return u * (1 - over.a) + o * over.a; };
  return {mix(under.r, over.r), mix(under.g, over.g), mix(under.b, over.b), 1};
}

test::RunOptions headless(const std::optional<std::string>& repository) {
  test::RunOptions options;
  options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt},
                 {"ORDANE_REPO", repository}};
  options.timeout = std::chrono::seconds(60);
  return options;
}

// What the window records for screen `name`, drawn in process as the binary draws it.
struct Recorded {
  norv_ui::paint::RecordingCanvas canvas;
  std::vector<ui::Hit> hits;

  const ui::Hit* id(std::string_view wanted) const {
    const auto it = std::ranges::find_if(hits, [&](const ui::Hit& h) { return h.id == wanted; });
    return it == hits.end() ? nullptr : &*it;
  }
};

std::unique_ptr<Recorded> record(const std::string& name, const Colors& colours) {
  static const norv_ui::text_render::TextRenderer text;
  auto out = std::make_unique<Recorded>();
  auto app = build_app(Layout::Regular, name);
  norv_ui::paint::Frame frame{out->canvas, text, colours, 0, 1};
  app->draw(frame, {0, 0, 1280, 800});
  out->hits = app->hits();
  return out;
}

QColor pixel(const QImage& image, double x, double y) { return image.pixelColor(static_cast<int>(x), static_cast<int>(y)); }

void check_history(const QImage& image, const Recorded& r, const Colors& c, const std::string& what) {
  // The selected row's accent bar at its left edge.
  const auto row = std::ranges::find_if(r.hits, [](const ui::Hit& h) {
    return h.id.starts_with("git.commit:") && h.selected;
  });
  ASSERT_NE(row, r.hits.end()) << what;
  EXPECT_TRUE(near(pixel(image, row->rect.x0 + 1, row->rect.center().y), c.accent.color())) << what;
  // The newest commit is a merge: a ring in its lane colour around a hole in the background.
  const auto dots = r.canvas.all<op::FillCircle>();
  const auto ring = std::ranges::find_if(dots, [](const op::FillCircle& d) { return d.radius == 6.5; });
  ASSERT_NE(ring, dots.end()) << what;
  EXPECT_TRUE(near(pixel(image, ring->center.x, ring->center.y), c.background.color())) << what;
  EXPECT_TRUE(near(pixel(image, ring->center.x + 4.5, ring->center.y), ring->color)) << what;
}

void check_branches(const QImage& image, const Recorded& r, const Colors& c, const std::string& what) {
  const ui::Hit* push = r.id("git.remote.push");
  ASSERT_NE(push, nullptr) << what;
  EXPECT_TRUE(near(pixel(image, push->rect.x0 + 6, push->rect.center().y), c.accent.color())) << what;
  const ui::Hit* fetch = r.id("git.remote.fetch");
  ASSERT_NE(fetch, nullptr) << what;
  EXPECT_FALSE(near(pixel(image, fetch->rect.x0 + 6, fetch->rect.center().y), c.accent.color())) << what;
  // The current branch's dot in the accent colour, left of the first row's name.
  const auto dots = r.canvas.all<op::FillRound>();
  const auto dot = std::ranges::find_if(dots, [&](const op::FillRound& d) {
    return d.rect.width() == 6 && d.color == c.accent.color();
  });
  ASSERT_NE(dot, dots.end()) << what;
  EXPECT_TRUE(near(pixel(image, dot->rect.center().x, dot->rect.center().y), c.accent.color())) << what;
}

void check_split(const QImage& image, const Recorded& r, const Colors& c, const std::string& what) {
  // The divider between the halves, and a removal's tint on the left half only.
  const auto fills = r.canvas.all<op::FillRect>();
  const Color tint = c.danger.with_alpha(28.0f / 255);
  const auto removed = std::ranges::find_if(fills, [&](const op::FillRect& f) { return f.color == tint; });
  ASSERT_NE(removed, fills.end()) << what;
  EXPECT_LT(removed->rect.x1, 1280 - 100) << what;
  EXPECT_TRUE(near(pixel(image, removed->rect.x1 - 3, removed->rect.center().y), blend(c.background.color(), tint))) << what;
  const auto lines = r.canvas.all<op::Line>();
  const auto divider = std::ranges::find_if(lines, [&](const op::Line& l) {
    return l.from.x == l.to.x && std::abs(l.from.x - removed->rect.x1) < 3;
  });
  ASSERT_NE(divider, lines.end()) << what;
  EXPECT_TRUE(near(pixel(image, divider->from.x, removed->rect.center().y + 40), c.divider.color())) << what;
}

TEST_F(PanelShots, HistoryBranchesAndSplitOnTheDemonstrationAndARealRepository) {
  test::HistoryRepo fixture;
  test::TempDir dir;
  const std::string binary = (test::build_dir() / "src/app/ordane").string();
  for (const std::optional<std::string>& repository : {std::optional<std::string>(), std::optional(fixture.repo.path().string())}) {
    for (const std::string theme : {"dark", "light"}) {
      const Colors& colours = theme == "dark" ? Colors::dark() : Colors::light();
      for (const std::string name : {"history", "branches", "split"}) {
        const std::string what = name + " " + theme + (repository ? " real" : " demonstration");
        const std::string file = (dir / (name + "-" + theme + (repository ? "-real" : "") + ".png")).string();
        const auto result = test::run({binary, "--shot", name, "--theme", theme, "--shot-out", file}, headless(repository));
        ASSERT_EQ(result.exit_code, 0) << what << ": " << result.err;
        const QImage image(QString::fromStdString(file));
        ASSERT_EQ(image.size(), QSize(1280, 800)) << what;

        SetUp();
        if (repository) ::setenv("ORDANE_REPO", repository->c_str(), 1);
        const auto recorded = record(name, colours);
        if (name == "history") check_history(image, *recorded, colours, what);
        if (name == "branches") check_branches(image, *recorded, colours, what);
        if (name == "split") check_split(image, *recorded, colours, what);
      }
    }
  }
}

}  // namespace
}  // namespace ordane::app
