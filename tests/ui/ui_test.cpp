// The window through the recording canvas: layout rules as tables, then panels and the whole
// window drawn and read back as texts, colours and hit targets.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "app/messages.hpp"
#include "framework/actions/registry.hpp"
#include "framework/i18n.hpp"
#include "framework/doc_writer.hpp"
#include "framework/durable_store.hpp"
#include "framework/ui/recording_canvas.hpp"
#include "repo/sample.hpp"
#include "support/fixture.hpp"
#include "ui/changes_panel.hpp"
#include "ui/header.hpp"
#include "ui/layout.hpp"
#include "ui/ordane_app.hpp"
#include "ui/start_page.hpp"

namespace ordane::ui {
namespace {

using norv_ui::paint::RecordingCanvas;
using norv_ui::tokens::colors::Colors;
using model::Screen;
namespace ev = norv_ui::event;

// One text renderer is shared by every frame and event context in this file. As a function-local
// static it is built on first use and kept until the program ends.
const norv_ui::text_render::TextRenderer& renderer() {
  static const norv_ui::text_render::TextRenderer text;
  return text;
}

// One frame drawn into the recording canvas.
struct Drawn {
  RecordingCanvas canvas;
  // The hit targets registered during the draw, in drawing order, so a later entry lies on top of
  // an earlier one.
  std::vector<Hit> hits;

  bool has_text(std::string_view t) const { return canvas.find_text(t) != nullptr; }
  // Only exact matches count, so looking for "0" does not count "10" or "+0".
  std::size_t count_text(std::string_view t) const {
    std::size_t n = 0;
    for (const auto& op : canvas.texts()) n += op.text == t;
    return n;
  }
  // Returns the first recorded target whose variant holds T, or null. Later targets of the same
  // type are reached only by scanning hits.
  template <class T>
  const Hit* hit() const {
    for (const Hit& h : hits) {
      if (std::holds_alternative<T>(h.target)) return &h;
    }
    return nullptr;
  }
};

// Draws through a UiFrame that collects hit targets, then moves those targets into the result.
// This lets single panels be tested without building a window.
template <class Draw>
Drawn record(Draw&& draw, const Colors& colours = Colors::dark()) {
  Drawn out;
  // The fourth Frame argument is the frame time, fixed at 0 here; draw_app takes it as a parameter
  // so that animations can be advanced.
  norv_ui::paint::Frame frame{out.canvas, renderer(), colours, 0, 1};
  UiFrame f{frame, {}};
  draw(f);
  out.hits = std::move(f.hits);
  return out;
}

// Draws the whole window and copies the targets the app kept from that draw. After any event that
// changes the layout, tests redraw before reading targets again.
Drawn draw_app(OrdaneApp& app, double width, double height = 800, double time = 0) {
  Drawn out;
  norv_ui::paint::Frame frame{out.canvas, renderer(), Colors::dark(), time, 1};
  app.draw(frame, {0, 0, width, height});
  out.hits = app.hits();
  return out;
}

model::AppModel sample_model() {
  model::AppModel model;
  // The built-in sample snapshot gives tests repository data without touching git.
  model.show_sample(repo::build_sample_snapshot());
  return model;
}

// The variables the window reads at construction, cleared around each test.
class Window : public ::testing::Test {
 protected:
  // Installs the message bundles for the default locale once for the whole suite, so the window's
  // texts resolve to the strings the tests compare against. The result is discarded.
  static void SetUpTestSuite() {
    (void)norv_ui::i18n::I18nManager::install_system(app::kDefaultLocale, app::message_bundles());
  }
};

// ---- Layout rules ----------------------------------------------------------------------------

TEST(Layout, NarrowBelow760OnChangesAndHistoryOnly) {
  struct Case {
    double width;
    Screen screen;
    LayoutMode mode;
  };
  // 760 is the first wide width on Changes and History. Branches stays wide even at 300.
  for (const Case& c : {Case{759, Screen::Changes, LayoutMode::Narrow}, Case{760, Screen::Changes, LayoutMode::Wide},
                        Case{759, Screen::History, LayoutMode::Narrow}, Case{760, Screen::History, LayoutMode::Wide},
                        Case{300, Screen::Branches, LayoutMode::Wide}, Case{759, Screen::Branches, LayoutMode::Wide}}) {
    EXPECT_EQ(layout_mode(c.width, c.screen), c.mode) << c.width << " " << static_cast<int>(c.screen);
  }
}

TEST(Layout, FlapAnimatesTowardItsTargetAndSnaps) {
  // The first frame shows the target at once: closed in the narrow layout.
  FlapView flap;
  // advance_flap returns whether the animation goes on. The first call jumps straight to the
  // target, so it returns false with progress at 0.
  EXPECT_FALSE(advance_flap(flap, LayoutMode::Narrow, 0));
  EXPECT_EQ(flap.state.progress(), 0.0);

  // Opening: progress after dt is 1 − e^(−14 dt), with dt capped at 0.1 s.
  toggle_flap(flap, LayoutMode::Narrow);
  ASSERT_EQ(flap.override, std::optional<bool>(true));
  // With dt = 0.05, progress becomes 1 − e^(−0.7) ≈ 0.503, and the animation continues.
  EXPECT_TRUE(advance_flap(flap, LayoutMode::Narrow, 0.05));
  EXPECT_NEAR(flap.state.progress(), 1 - std::exp(-14 * 0.05), 1e-12);
  // A 5 s step must land exactly where a 0.1 s step does, because dt is capped at 0.1 before use.
  FlapView capped = flap;
  advance_flap(flap, LayoutMode::Narrow, 5.0);
  advance_flap(capped, LayoutMode::Narrow, 0.1);
  EXPECT_EQ(flap.state.progress(), capped.state.progress());
  // Closer than 0.001 snaps onto the target and the animation ends.
  while (advance_flap(flap, LayoutMode::Narrow, 0.016)) ASSERT_LT(flap.state.progress(), 1.0);
  EXPECT_EQ(flap.state.progress(), 1.0);

  // A layout change forgets the override: wide shows the sidebar by its own rule.
  flap.wide_open = false;
  // Switching to the wide layout drops the override. flap_open then follows wide_open, which is
  // false here. A default FlapView is open in the wide layout and closed in the narrow one.
  advance_flap(flap, LayoutMode::Wide, 0.016);
  EXPECT_FALSE(flap.override.has_value());
  EXPECT_FALSE(flap_open(flap, LayoutMode::Wide));
  EXPECT_TRUE(flap_open(FlapView{}, LayoutMode::Wide));
  EXPECT_FALSE(flap_open(FlapView{}, LayoutMode::Narrow));
}

TEST(Layout, TextRules) {
  struct Case {
    std::size_t n;
    std::string pending;
    std::string commit;
  };
  // The singular is used only for exactly one. Zero uses the plural, and the commit label then has
  // no count.
  for (const Case& c : {Case{0, "0 pending changes", "Commit"}, Case{1, "1 pending change", "Commit 1 file"},
                        Case{2, "2 pending changes", "Commit 2 files"}}) {
    EXPECT_EQ(pending_changes_text(c.n), c.pending);
    EXPECT_EQ(commit_button_label(c.n), c.commit);
  }
  EXPECT_TRUE(commit_enabled(1, "Fix"));
  // A message of only whitespace counts as empty. Zero staged files disables committing whatever
  // the message says.
  EXPECT_FALSE(commit_enabled(1, " \t\n"));
  EXPECT_FALSE(commit_enabled(0, "Fix"));
  EXPECT_EQ(split_path("src/ui/app.cpp"), std::make_pair(std::string_view("app.cpp"), std::string_view("src/ui")));
  // A path with no slash has an empty folder part.
  EXPECT_EQ(split_path("README"), std::make_pair(std::string_view("README"), std::string_view()));
}

TEST(Layout, BranchBandNeedsARepositoryAndRoom) {
  const Rect content{0, 100, 1280, 800};
  const BranchBand band = branch_band(content, true);
  // At width 1280 the input spans x 722–902 (180 wide) and the button spans 910–980, with an 8 gap
  // between them. Both are 28 high, starting 14 below the content's top.
  EXPECT_EQ(band.input, (Rect{722, 114, 902, 142}));
  EXPECT_EQ(band.button, (Rect{910, 114, 980, 142}));
  EXPECT_TRUE(branch_band(content, false).input.is_empty());
  // At 600 wide the input would run from 180 to 222: too narrow to show.
  EXPECT_TRUE(branch_band({0, 100, 600, 800}, true).input.is_empty());
  // 620 wide still leaves room, so the cutoff lies between 600 and 620.
  EXPECT_FALSE(branch_band({0, 100, 620, 800}, true).input.is_empty());
}

// ---- The header ------------------------------------------------------------------------------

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
    // The expected row count comes from laying out the header on its own with the same renderer
    // and width. The window's header height must agree with it.
    const HeaderLayout l = layout_header(measure_header(renderer()), {0, 0, c.width, 800}, LayoutMode::Wide);
    EXPECT_EQ(l.rows, c.rows) << c.width;
    EXPECT_EQ(app.header_height(), l.height);
    heights.push_back(app.header_height());
    // The reference area's top bar starts right under the header.
    const auto fills = d.canvas.all<norv_ui::paint::op::FillRect>();
    EXPECT_TRUE(std::ranges::any_of(fills, [&](const auto& f) {
      // A 56-high fill starting exactly at the header's bottom shows that the content moves down
      // with each extra header row.
      return f.rect.y0 == app.header_height() && f.rect.height() == 56;
    })) << c.width;
    for (const Hit& h : d.hits) {
      if (std::holds_alternative<target::SelectScreen>(h.target)) {
        EXPECT_LE(h.rect.y1, app.header_height());
        // Tabs must fit inside the window width at one or two rows; the three-row case at 260 is
        // only checked against the header's height.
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
  // The sample model has 8 changes. With no message set, the status is the muted pending count.
  const HeaderInput pending = header_input_from(model, false, true, LayoutMode::Wide, true);
  EXPECT_EQ(pending.status, "8 pending changes");
  EXPECT_EQ(pending.status_tone, StatusTone::Muted);
  // A status message outranks the pending count and switches the tone to danger.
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
  // The first tab target found is the selected one, the Changes screen the sample model starts on.
  const Hit* tab = d.hit<target::SelectScreen>();
  ASSERT_NE(tab, nullptr);
  EXPECT_TRUE(tab->selected);
}

// ---- The window and its flap -----------------------------------------------------------------

TEST_F(Window, SidebarOrFlapByWidthAndNeverAFlapOnBranches) {
  struct Case {
    double width;
    Screen screen;
    bool toggle;
    bool panel;
  };
  // Each window's first frame shows its layout's rule without animating: the sidebar in the
  // wide layout, the flap closed in the narrow one.
  for (const Case& c : {Case{760, Screen::Changes, false, true}, Case{759, Screen::Changes, true, false},
                        Case{759, Screen::History, true, false}, Case{500, Screen::Branches, false, false}}) {
    OrdaneApp app(sample_model());
    app.switch_screen(c.screen);
    const Drawn d = draw_app(app, c.width);
    EXPECT_EQ(d.hit<target::ToggleFlap>() != nullptr, c.toggle) << c.width;
    // A SelectChange target is recorded only when the changes list is drawn, so it stands for the
    // sidebar or flap being visible.
    EXPECT_EQ(d.hit<target::SelectChange>() != nullptr, c.panel) << c.width;
  }
}

TEST_F(Window, FlapOpensFromTheToggleWithAScrimAndClosesOnAPressBeside) {
  OrdaneApp app(sample_model(), LaunchView{.flap_open = true});
  Drawn d = draw_app(app, 680, 860);
  EXPECT_EQ(app.flap().state.progress(), 1.0) << "the first frame is not animated";
  const auto scrims = d.canvas.all<norv_ui::paint::op::FillRect>();
  // The scrim is black at 0.86 alpha, drawn over the content behind the open flap.
  EXPECT_TRUE(std::ranges::any_of(scrims, [](const auto& f) { return f.color == norv_ui::Color{0, 0, 0, 0.86f}; }));
  // The toggle is recorded last, on top of the scrim, and filled with the accent.
  ASSERT_FALSE(d.hits.empty());
  EXPECT_TRUE(std::holds_alternative<target::ToggleFlap>(d.hits.back().target));

  norv_ui::widget::EventContext context{renderer(), 1};
  // At x 500 the press lands beside the flap and starts closing it. The frame at time 0.05 shows
  // it partway closed, and animating() stays true so that more frames are drawn.
  app.handle_event(ev::press_at({500, 400}), context);  // right of the flap
  d = draw_app(app, 680, 860, 0.05);
  EXPECT_GT(app.flap().state.progress(), 0.0);
  EXPECT_LT(app.flap().state.progress(), 1.0);
  EXPECT_TRUE(app.animating());
}

// ---- The changes panel -----------------------------------------------------------------------

repo::ChangeEntry entry(std::string path, repo::ChangeKind kind, std::uint32_t add = 0, std::uint32_t del = 0) {
  // Builds a change row with line counts that default to 0 added and 0 removed.
  repo::ChangeEntry e;
  e.path = std::move(path);
  e.kind = kind;
  e.additions = add;
  e.deletions = del;
  return e;
}

Drawn draw_panel(const ChangesInput& in, double width = 320, double height = 700) {
  return record([&](UiFrame& f) { draw_changes_panel(in, {0, 0, width, height}, f); });
}

TEST(ChangesPanel, ThreeEmptySectionsAndAPlainCommitButton) {
  ChangesInput in;
  in.branch = "main";
  const Drawn d = draw_panel(in);
  // Each of the three empty sections shows the placeholder, and each count pill shows "0".
  EXPECT_EQ(d.count_text("\u2014 nothing here \u2014"), 3u);
  for (const char* title : {"Staged Changes", "Unstaged Changes", "Untracked Files", "Commit", "Set git identity", "on main"}) {
    EXPECT_TRUE(d.has_text(title)) << title;
  }
  EXPECT_EQ(d.count_text("0"), 3u) << "three count pills";
  // With nothing staged, neither a commit target nor a stage-all target is recorded. Every clip
  // pushed during the draw is popped again.
  EXPECT_EQ(d.hit<target::Commit>(), nullptr);
  EXPECT_EQ(d.hit<target::StageAll>(), nullptr);
  EXPECT_EQ(d.canvas.clip_depth(), 0u);
}

TEST(ChangesPanel, RowsKeepTheFileNameAndColourTheirLetters) {
  const std::vector<repo::ChangeEntry> staged{entry("src/render/scene.rs", repo::ChangeKind::Added, 3, 1)};
  const std::vector<repo::ChangeEntry> unstaged{
      entry("a/very/long/folder/path/that/cannot/possibly/fit/beside/the/name/important_file_name.cpp",
            repo::ChangeKind::Modified),
      entry("gone.txt", repo::ChangeKind::Deleted, 0, 4)};
  ChangesInput in;
  // The lists are staged, unstaged and untracked, in that order. They are spans over the vectors
  // above, which must outlive the draw.
  in.lists = {std::span(staged), std::span(unstaged), {}};
  in.user_name = "Ada Lovelace";
  in.user_email = "ada@example.org";
  // Selects the first unstaged row, the long-path file. That row's target is expected to be the
  // one marked selected.
  in.selected = model::ChangeSelection{repo::ChangeArea::Unstaged, 0};
  const Drawn d = draw_panel(in, 300);
  const Colors& c = Colors::dark();

  struct Letter {
    std::string_view text;
    norv_ui::tokens::colors::Rgb colour;
  };
  // The letters A, M and D take the success, warning and danger colours.
  for (const Letter& l : {Letter{"A", c.success}, Letter{"M", c.warning}, Letter{"D", c.danger}}) {
    const auto* op = d.canvas.find_text(l.text);
    ASSERT_NE(op, nullptr) << l.text;
    EXPECT_EQ(op->color, l.colour.color()) << l.text;
  }
  // The long path's name survives whole; its folder is cut or left out.
  EXPECT_TRUE(d.has_text("important_file_name.cpp"));
  for (const auto& t : d.canvas.texts()) EXPECT_NE(t.text, "a/very/long/folder/path/that/cannot/possibly/fit/beside/the/name");
  // No counts for a row without added or removed lines; both for the others.
  EXPECT_TRUE(d.has_text("+3"));
  EXPECT_TRUE(d.has_text(" -1"));
  EXPECT_TRUE(d.has_text("+0"));
  // The modified file has 0/0 and shows no counts. gone.txt has 0 added and 4 removed, so it shows
  // "+0" and its removed count. scene.rs shows "+3" and " -1".
  EXPECT_EQ(d.count_text("+0"), 1u) << "only gone.txt, which removed lines, shows counts";
  EXPECT_TRUE(d.has_text("Ada Lovelace <ada@example.org>"));

  // Hit targets: the row button and the row, with the ids assistive technology reads.
  std::vector<std::string> ids;
  for (const Hit& h : d.hits) ids.push_back(h.id);
  // Each id names the action, the area and the path, so one path listed in two areas gets two
  // distinct ids.
  EXPECT_NE(std::ranges::find(ids, "git.change.Unstage:Staged:src/render/scene.rs"), ids.end());
  EXPECT_NE(std::ranges::find(ids, "git.change.Stage:Unstaged:gone.txt"), ids.end());
  EXPECT_NE(std::ranges::find(ids, "git.changes.unstage-all:Staged"), ids.end());
  EXPECT_NE(std::ranges::find(ids, "git.changes.stage-all:Unstaged"), ids.end());
  const auto selected = std::ranges::find_if(d.hits, [](const Hit& h) { return h.selected; });
  ASSERT_NE(selected, d.hits.end());
  EXPECT_EQ(selected->target, Target(target::SelectChange{{repo::ChangeArea::Unstaged, 0}}));
}

TEST(ChangesPanel, CommitButtonLabelAndEnabledRule) {
  const std::vector<repo::ChangeEntry> one{entry("a", repo::ChangeKind::Added)};
  const std::vector<repo::ChangeEntry> two{entry("a", repo::ChangeKind::Added), entry("b", repo::ChangeKind::Added)};
  struct Case {
    std::span<const repo::ChangeEntry> staged;
    std::string_view message;
    std::string label;
    bool enabled;
  };
  // The label depends only on the staged count, while enabling also needs a non-blank message. The
  // all-blank case keeps "Commit 2 files" but records no commit target.
  for (const Case& c : {Case{one, "Fix", "Commit 1 file", true}, Case{two, "Fix", "Commit 2 files", true},
                        Case{two, "   ", "Commit 2 files", false}, Case{{}, "Fix", "Commit", false}}) {
    ChangesInput in;
    in.lists[0] = c.staged;
    in.message = c.message;
    const Drawn d = draw_panel(in);
    EXPECT_TRUE(d.has_text(c.label)) << c.label;
    EXPECT_EQ(d.hit<target::Commit>() != nullptr, c.enabled) << c.label << " '" << c.message << "'";
  }
}

TEST(ChangesPanel, OnlyVisibleRowsAreDrawnAndScrolledRowsKeepTheirPlace) {
  std::vector<repo::ChangeEntry> many;
  for (int i = 0; i < 20'000; ++i) many.push_back(entry("dir/file" + std::to_string(i) + ".txt", repo::ChangeKind::Untracked));
  ChangesInput in;
  in.lists[2] = many;
  const Drawn top = draw_panel(in);
  // Of 20,000 untracked rows, only the visible ones make targets, fewer than 100 in all.
  EXPECT_LT(top.hits.size(), 100u);
  EXPECT_TRUE(top.has_text("file0.txt"));
  EXPECT_FALSE(top.has_text("file500.txt"));

  const ChangesMetrics mt = measure_changes(renderer());
  // The three section headers include the untracked section's own header. Each empty section's
  // placeholder takes one row height.
  in.scroll = 3 * mt.section_header + 2 * mt.row + 500 * mt.row;  // two empty sections, then row 500
  const Drawn scrolled = draw_panel(in);
  EXPECT_LT(scrolled.hits.size(), 100u);
  const auto* row = scrolled.canvas.find_text("file500.txt");
  ASSERT_NE(row, nullptr);
  // file500.txt is the first visible row, starting between 0 and one row height below the panel's
  // top.
  EXPECT_GE(row->origin.y, 0);
  EXPECT_LT(row->origin.y, mt.row);
  EXPECT_FALSE(scrolled.has_text("file0.txt"));

  // Half a row scrolled out of the top: its targets end at the list's edge, never reaching over
  // what lies above the panel.
  in.scroll += mt.row / 2;
  const Drawn half = record([&](UiFrame& f) { draw_changes_panel(in, {0, 100, 320, 800}, f); });
  for (const Hit& h : half.hits) EXPECT_GE(h.rect.y0, 100) << h.id;
}

// ---- The start page --------------------------------------------------------------------------

TEST(StartPage, OpenIsDisabledForAPathOfBlanks) {
  for (const auto& [path, enabled] : {std::pair{"", false}, {"   ", false}, {" /srv/repo ", true}}) {
    const Drawn d = record([&](UiFrame& f) { draw_start_page({path, std::nullopt}, {0, 0, 1280, 800}, f); });
    // Here a disabled Open button records no OpenRepository target at all.
    EXPECT_EQ(d.hit<target::OpenRepository>() != nullptr, enabled) << "'" << path << "'";
    EXPECT_TRUE(d.has_text("No repository open"));
  }
  const Drawn failed =
      record([&](UiFrame& f) { draw_start_page({"/x", "No git repository at /x"}, {0, 0, 1280, 800}, f); });
  const auto* status = failed.canvas.find_text("No git repository at /x");
  ASSERT_NE(status, nullptr);
  // A status message passed to the start page is drawn in the danger colour.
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

  // The press focuses the path field. The committed text and Enter then try to open a path that
  // does not exist.
  app.handle_event(ev::press_at(input->rect.center()), context);
  app.handle_event(ev::TextCommit{"/no/such/place"}, context);
  app.handle_event(ev::key(ev::Key::Enter), context);
  EXPECT_TRUE(app.model().no_repository());
  EXPECT_EQ(app.model().status_message, "No git repository at /no/such/place");

  // The path is set directly; the field is pressed again to take focus before Enter.
  app.set_repository_path_text(repo.path().string());
  app.handle_event(ev::press_at(input->rect.center()), context);
  app.handle_event(ev::key(ev::Key::Enter), context);
  ASSERT_FALSE(app.model().no_repository());
  EXPECT_EQ(app.model().status_message, std::nullopt);
  d = draw_app(app, 1280);
  EXPECT_TRUE(d.has_text("notes.txt"));
  // The single untracked file gives the singular pending count.
  EXPECT_TRUE(d.has_text("1 pending change"));
}

TEST_F(Window, LaunchViewChoosesScreenLayoutAndFlap) {
  for (const Screen screen : {Screen::History, Screen::Branches, Screen::Changes}) {
    // LaunchView's screen field picks the screen the window starts on.
    EXPECT_EQ(OrdaneApp(sample_model(), LaunchView{.screen = screen}).model().screen, screen);
  }
  // A split asked for at launch turns on split diffs and marks a launch override. The flap's
  // override stays unset.
  OrdaneApp app(sample_model(), LaunchView{.split = true});
  EXPECT_TRUE(app.split());
  EXPECT_TRUE(app.launch_override());
  EXPECT_FALSE(app.flap().override.has_value());
  EXPECT_FALSE(OrdaneApp(sample_model()).launch_override()) << "no request, no override";
}

TEST_F(Window, DiscardFileTakesTwoPressesAndAnyOtherPressDisarmsIt) {
  test::GitRepo repo;
  repo.write("notes.txt", "one\n");
  // Committing and then editing leaves notes.txt with one unstaged change, which the discard
  // button acts on.
  repo.commit_all("first");
  repo.write("notes.txt", "two\n");
  model::AppModel model;
  auto loaded = repo::load_snapshot(repo.path().string());
  ASSERT_TRUE(loaded);
  model.show_repository(repo.path().string(), std::move(*loaded));
  OrdaneApp app(std::move(model));
  norv_ui::widget::EventContext context{renderer(), 1};
  const auto press = [&](Point p) { app.handle_event(ev::press_at(p), context); };

  Drawn d = draw_app(app, 1280);
  const Hit* discard = d.hit<target::DiscardFile>();
  ASSERT_NE(discard, nullptr);
  const Point button = discard->rect.center();
  EXPECT_TRUE(d.has_text("Discard file"));
  // The first press only arms the button: its label gains a question mark, and the file on disk is
  // untouched.
  press(button);
  d = draw_app(app, 1280);
  EXPECT_TRUE(d.has_text("Discard file?"));
  // A press anywhere else disarms it, and the file still reads "two".
  press({900, 600});  // the empty diff body
  d = draw_app(app, 1280);
  EXPECT_TRUE(d.has_text("Discard file"));
  EXPECT_EQ(repo.read("notes.txt"), "two\n");

  // Two presses in a row arm and then discard, restoring the committed "one" and leaving git
  // status empty.
  press(button);
  press(button);
  EXPECT_EQ(repo.read("notes.txt"), "one\n");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
  d = draw_app(app, 1280);
  // After discarding, all three lists are empty and no discard target is recorded.
  EXPECT_EQ(d.count_text("\u2014 nothing here \u2014"), 3u);
  EXPECT_EQ(d.hit<target::DiscardFile>(), nullptr);
}

TEST_F(Window, AccessibilityTreeFollowsWhatWasDrawn) {
  OrdaneApp start{model::AppModel()};
  // The accessibility tree is read from what the last draw recorded, so each window is drawn
  // before the tree is taken.
  draw_app(start, 1280);
  const auto start_tree = start.accessibility();
  EXPECT_EQ(start_tree.label, "Ordane");
  EXPECT_EQ(start_tree.description, "Open a repository");
  EXPECT_NE(start_tree.find("git.repository-path"), nullptr);

  OrdaneApp app(sample_model());
  draw_app(app, 1280);
  const auto tree = app.accessibility();
  EXPECT_EQ(tree.description, "Repository changes, history, branches and remotes");
  for (const char* id : {"git.status", "git.screen.changes", "git.screen.history", "git.screen.branches",
                         "git.diff-layout", "git.syntax-highlight", "git.commit-message", "git.changes.unstage-all:Staged"}) {
    EXPECT_NE(tree.find(id), nullptr) << id;
  }
  const auto* changes_tab = tree.find("git.screen.changes");
  ASSERT_NE(changes_tab, nullptr);
  EXPECT_TRUE(changes_tab->selected);
  // Acting on a node does what a press on it does.
  EXPECT_TRUE(app.perform_action("git.screen.history", norv_ui::a11y::Action::press()));
  EXPECT_EQ(app.model().screen, Screen::History);
  EXPECT_FALSE(app.perform_action("git.no-such-node", norv_ui::a11y::Action::press()));
}

TEST_F(Window, ViewSettingsFollowTheDocumentUnlessChosenAtLaunch) {
  test::TempDir dir;
  auto store = durable_store::DurableStore::open(dir.path());
  ASSERT_TRUE(store);
  auto document = app_state::doc_writer::DocOwner::open(std::move(*store));
  ASSERT_TRUE(document);
  // Stores a split layout with the other three fields false. The first state_hook loads these
  // values and returns Repaint::Yes because the view changed.
  ASSERT_TRUE(settings::save_settings({settings::DiffLayout::Split, false, false, false}, **document));
  norv_ui::state::State state = norv_ui::state::State::create();
  state.attach_document(*document);

  OrdaneApp app(sample_model());
  EXPECT_EQ(app.state_hook(state), norv_ui::widget::Repaint::Yes);
  EXPECT_TRUE(app.split());
  EXPECT_FALSE(app.syntax());
  // The header's controls flip the window's settings and the document's alike.
  Drawn d = draw_app(app, 1280);
  const Hit* layout = d.hit<target::ToggleDiffLayout>();
  ASSERT_NE(layout, nullptr);
  norv_ui::widget::EventContext context{renderer(), 1};
  // Pressing the layout toggle writes Unified into both the window and the document. Typing "d"
  // flips both back to Split.
  app.handle_event(ev::press_at(layout->rect.center()), context);
  EXPECT_FALSE(app.split());
  EXPECT_EQ(settings::peek_settings(**document).diff_layout, settings::DiffLayout::Unified);
  app.handle_event(ev::typed("d"), context);
  EXPECT_EQ(settings::peek_settings(**document).diff_layout, settings::DiffLayout::Split);

  // A split asked for at launch wins over a stored unified layout on the first attach.
  ASSERT_TRUE(settings::save_settings({}, **document));
  OrdaneApp launched(sample_model(), LaunchView{.split = true});
  launched.state_hook(state);
  EXPECT_TRUE(launched.split());
  // The launch value is also written back into the document.
  EXPECT_EQ(settings::peek_settings(**document).diff_layout, settings::DiffLayout::Split);
}

TEST_F(Window, ViewSettingTogglesGoThroughTheActionFramework) {
  test::TempDir dir;
  auto store = durable_store::DurableStore::open(dir.path());
  ASSERT_TRUE(store);
  auto document = app_state::doc_writer::DocOwner::open(std::move(*store));
  ASSERT_TRUE(document);
  norv_ui::state::State state = norv_ui::state::State::create();
  state.attach_document(*document);
  norv_ui::widget::EventContext context{renderer(), 1};

  // What reaches the registry: the window's own copy flips at once, the document only through
  // the handler of the action type, asked by the window's component.
  norv_actions::registry::ActionRegistry registry;
  std::vector<std::pair<std::string, std::string>> seen;
  // Registers a handler for the action type that records the asking source and the payload, then
  // succeeds without writing the document.
  ASSERT_TRUE(registry.register_action_type(
      {"ordane.action", [&seen](const norv_actions::context::ActionContext& asked,
                                const norv_actions::action::EncodedAction& action)
                            -> std::expected<void, norv_actions::action::ActionError> {
         seen.emplace_back(asked.source_id + " " + asked.source_name, action.payload);
         return {};
       }}));
  OrdaneApp app(sample_model());
  app.publish_actions(registry, state);
  app.state_hook(state);
  app.handle_event(ev::typed("d"), context);
  EXPECT_TRUE(app.split());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "org.norv.Git Git");
  EXPECT_EQ(seen[0].second, R"({"SetDiffLayout":{"layout":"split"}})");
  // The window's own copy is already split. The handler saw one JSON payload, and since it stored
  // nothing, the document keeps its default unified layout.
  EXPECT_EQ(settings::peek_settings(**document).diff_layout, settings::DiffLayout::Unified);

  // Nothing takes the type: the failure is logged and dropped, the window keeps its value.
  norv_actions::registry::ActionRegistry empty;
  OrdaneApp unheard(sample_model());
  unheard.publish_actions(empty, state);
  unheard.state_hook(state);
  // stderr is captured to find the dispatch warning. Even so, the window keeps its flipped value.
  testing::internal::CaptureStderr();
  unheard.handle_event(ev::typed("d"), context);
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("warning: action dispatch failed"), std::string::npos) << logged;
  EXPECT_TRUE(unheard.split());
}

TEST_F(Window, FollowsChangesMadeOutsideTheWindow) {
  test::GitRepo repo;
  repo.write("notes.txt", "hello\n");
  OrdaneApp app{model::AppModel()};
  ASSERT_TRUE(app.model().open_repository(repo.path().string()));
  norv_ui::widget::EventContext context{renderer(), 1};
  // A still frame (a screenshot) is drawn once: nothing is watched for it.
  norv_ui::state::State still = norv_ui::state::State::create();
  // A still state makes state_hook skip starting a watch.
  still.mark_still();
  app.state_hook(still);
  EXPECT_FALSE(app.model().watching());

  norv_ui::state::State state = norv_ui::state::State::create();
  app.state_hook(state);  // starts watching
  EXPECT_TRUE(app.model().watching());

  // An edit in another program shows up through the state hook alone.
  repo.write("later.txt", "written elsewhere\n");
  // Polls every 20 ms, for at most 30 s, until state_hook reports a repaint, which happens once
  // the watch has seen the new file.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (app.state_hook(state) == norv_ui::widget::Repaint::No && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(draw_app(app, 1280).has_text("later.txt"));

  // Coming back to the window looks again, whatever the watch saw.
  repo.write("focus.txt", "seen on focus\n");
  // Gaining focus is consumed and reloads the repository at once, so focus.txt shows without
  // waiting for the watch.
  EXPECT_EQ(app.handle_event(ev::Focus{true}, context), ev::Response::Consumed);
  EXPECT_TRUE(draw_app(app, 1280).has_text("focus.txt"));
}

}  // namespace
}  // namespace ordane::ui
