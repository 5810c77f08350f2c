// The start page: the path input, the Open button and opening a repository from it.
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

#include "repo/sample.hpp"
#include "support/fixture.hpp"
#include "ui/fixture.hpp"
#include "ui/ordane_app.hpp"
#include "ui/start_page.hpp"

namespace ordane::ui {
namespace {

using namespace fixture;
using model::Screen;
using namespace std::chrono_literals;

TEST(StartPage, OpenIsDisabledForAPathOfBlanks) {
  // Empty and all-space paths leave Open disabled. A real path with blanks around it is enabled,
  // so only a path of nothing but blanks counts as empty.
  for (const auto& [path, enabled] : {std::pair{"", false}, {"   ", false}, {" /srv/repo ", true}}) {
    const Drawn d = record([&](UiFrame& f) { draw_start_page({path, std::nullopt}, {0, 0, 1280, 800}, f); });
    // The submit target is recorded even when disabled; only its enabled flag tells the cases
    // apart.
    ASSERT_NE(d.hit<target::Submit>(), nullptr);
    EXPECT_EQ(d.hit<target::Submit>()->enabled, enabled) << "'" << path << "'";
    EXPECT_TRUE(d.has_text("No repository open"));
  }
  // The second field of the start page input is a status message. It is drawn in the dark
  // palette's danger colour, the palette record uses by default.
  const Drawn failed =
      record([&](UiFrame& f) { draw_start_page({"/x", "No git repository at /x"}, {0, 0, 1280, 800}, f); });
  const auto* status = failed.canvas.find_text("No git repository at /x");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->color, Colors::dark().danger.color());
}

TEST_F(Window, TypingAPathAndEnterOpensTheRepository) {
  test::GitRepo repo;
  repo.write("notes.txt", "hello\n");
  OrdaneApp app{model::AppModel()};
  norv_ui::widget::EventContext context{renderer(), 1};
  Drawn d = draw_app(app, 1280);
  const Hit* input = d.hit<target::FocusInput>();
  ASSERT_NE(input, nullptr);

  // The press focuses the path input, so the committed text and the Enter key both reach it.
  app.handle_event(ev::press_at(input->rect.center()), context);
  app.handle_event(ev::TextCommit{"/no/such/place"}, context);
  app.handle_event(ev::key(ev::Key::Enter), context);
  // A path that holds no repository keeps the start page up and puts the failure into
  // status_message.
  EXPECT_TRUE(app.model().no_repository());
  EXPECT_EQ(app.model().status_message, "No git repository at /no/such/place");

  // The path is set directly rather than typed. The input is pressed again to take focus before
  // Enter, and a successful open clears the earlier message.
  app.set_repository_path_text(repo.path().string());
  app.handle_event(ev::press_at(input->rect.center()), context);
  app.handle_event(ev::key(ev::Key::Enter), context);
  ASSERT_FALSE(app.model().no_repository());
  EXPECT_EQ(app.model().status_message, std::nullopt);
  d = draw_app(app, 1280);
  EXPECT_TRUE(d.has_text("notes.txt"));
  // The new repository holds one untracked file, so the changes screen lists it and uses the
  // singular count.
  EXPECT_TRUE(d.has_text("1 pending change"));
}

}  // namespace
}  // namespace ordane::ui
