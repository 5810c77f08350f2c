// The header: its rows as the window narrows, and what the status line says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "remote/short_transports.hpp"
#include "repo/sample.hpp"
#include "support/fixture.hpp"
#include "ui/fixture.hpp"
#include "ui/header.hpp"
#include "ui/ordane_app.hpp"

namespace ordane::ui {
namespace {

using namespace fixture;
using model::Screen;
using namespace std::chrono_literals;

TEST_F(Window, HeaderWrapsToTwoAndThreeRowsAndTheContentFollows) {
  OrdaneApp app(sample_model());
  app.switch_screen(Screen::Branches);  // wide at every width, so only the row rule changes
  struct Case {
    double width;
    int rows;
  };
  std::vector<double> heights;
  for (const Case& c : {Case{1280, 1}, Case{700, 2}, Case{260, 3}}) {
    const Drawn d = draw_app(app, c.width);
    const HeaderLayout l = layout_header(measure_header(renderer()), {0, 0, c.width, 800}, LayoutMode::Wide);
    EXPECT_EQ(l.rows, c.rows) << c.width;
    EXPECT_EQ(app.header_height(), l.height);
    heights.push_back(app.header_height());
    // The reference area's top bar starts right under the header.
    const auto fills = d.canvas.all<norv_ui::paint::op::FillRect>();
    EXPECT_TRUE(std::ranges::any_of(fills, [&](const auto& f) {
      return f.rect.y0 == app.header_height() && f.rect.height() == 56;
    })) << c.width;
    for (const Hit& h : d.hits) {
      if (h.role == norv_ui::a11y::Role::Tab) {
        EXPECT_LE(h.rect.y1, app.header_height());
        if (c.rows < 3) {
          EXPECT_LE(h.rect.x1, c.width);
        }
      }
    }
  }
  EXPECT_LT(heights[0], heights[1]);
  EXPECT_LT(heights[1], heights[2]);
}

TEST_F(Window, StatusLinePrefersRemoteWorkThenErrorsThenPendingChanges) {
  model::AppModel model = sample_model();
  const HeaderInput pending = header_input_from(model, false, true, LayoutMode::Wide, true);
  EXPECT_EQ(pending.status, "8 pending changes");
  EXPECT_EQ(pending.status_tone, StatusTone::Muted);
  model.status_message = "could not stage file";
  const HeaderInput failed = header_input_from(model, false, true, LayoutMode::Wide, true);
  EXPECT_EQ(failed.status, "could not stage file");
  EXPECT_EQ(failed.status_tone, StatusTone::Danger);
  const Drawn d = record([&](UiFrame& f) { draw_header(failed, {0, 0, 1280, 800}, f); });
  const auto* status = d.canvas.find_text("could not stage file");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->color, Colors::dark().danger.color());
  // The current tab is the accent-filled one; the branch pill carries the branch name.
  EXPECT_TRUE(d.has_text("main"));
  const Hit* tab = d.hit<model::command::ShowChanges>();
  ASSERT_NE(tab, nullptr);
  EXPECT_TRUE(tab->selected);
}

}  // namespace
}  // namespace ordane::ui
