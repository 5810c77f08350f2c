// The model following a real repository: changes made outside the window, the watch given up
// or refused, the user's place and an armed discard across a refresh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <random>
#include <vector>

#include "model/app_model.hpp"
#include "model/changed_repository.hpp"
#include "model/follow.hpp"
#include "repo/outside_changes.hpp"
#include "repo/snapshot_compare.hpp"
#include "repo/watcher.hpp"
#include "support/fixture.hpp"
#include "support/matchers.hpp"

namespace ordane::model {
namespace {

using repo::ChangeArea;
using repo::RefreshScope;
using test::GitRepo;
using test::Succeeds;
using namespace command;
using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

constexpr std::int64_t kNow = 1'800'000'000;

// A watcher the test feeds by hand: each call hands out the next queued answer.
struct ScriptedWatcher : repo::RepositoryWatcher {
  std::deque<Result<RefreshScope>>* script;
  explicit ScriptedWatcher(std::deque<Result<RefreshScope>>* s) : script(s) {}
  Result<RefreshScope> take_changes() override {
    if (script->empty()) return RefreshScope{};
    auto next = std::move(script->front());
    script->pop_front();
    return next;
  }
};

// The changed repository open in a model whose clock is fixed (so its relative dates equal a load's at the same time).
struct Following {
  GitRepo repo;
  AppModel model;
  Time now{};

  explicit Following(repo::WatcherFactory factory = repo::watch_with_inotify) {
    make_changed_repository(repo);
    model.set_clock([] { return kNow; });
    model.set_watcher_factory(std::move(factory));
    auto loaded = repo::load_snapshot(repo.path().string(), kNow);
    EXPECT_TRUE(loaded);
    model.show_repository(repo.path().string(), std::move(*loaded));
    follow();                      // starts the watch
    focus();                       // as the window gains focus when it opens
  }

  static std::string with_line(std::string text, int number, const std::string& line) {
    const std::string old = "line " + std::to_string(number) + "\n";
    text.replace(text.find(old), old.size(), line + "\n");
    return text;
  }

  // One call of the window's state hook; a read it starts is waited for, as the hook's next
  // calls would show it.
  bool follow(std::chrono::milliseconds later = 0ms) {
    now += later;
    const bool shown = model.follow_repository(now);
    return model.finish_reading() || shown;
  }
  bool focus() {
    const bool shown = model.window_focused(now);
    return model.finish_reading() || shown;
  }
  // Lets a burst settle: one follow to see the changes, one after the quiet time to refresh.
  bool settle() {
    const bool first = follow(10ms);
    const bool second = follow(1s);
    return first || second;
  }
  std::string difference_from_full_load() const {
    auto full = repo::load_snapshot(repo.path().string(), kNow);
    if (!full) return "no repository";
    return repo::compare::difference(repo::LoadedSnapshot{model.snapshot(), model.diffs()}, *full);
  }
  std::size_t index_of(ChangeArea area, std::string_view path) const {
    for (std::size_t i = 0;; ++i) {
      const repo::ChangeEntry* entry = model.entry_at(area, i);
      if (entry == nullptr) return i;
      if (entry->path == path) return i;
    }
  }
};

// The rule alone, as a table of moments: what the watch saw and when, and whether a refresh is
// due then. Timings: quiet 150 ms, longest 1 s, fallback every 5 s.
TEST(FollowSchedule, DueRule) {
  struct Event {
    int at_ms;
    enum { Saw, Nothing, FallBack, Take } what;
  };
  struct Case {
    const char* name;
    bool watching;
    std::vector<Event> events;
    int asked_ms;
    bool due;
  };
  using E = Event;
  const std::vector<Case> cases = {
      {"nothing seen", true, {}, 10'000, false},
      {"a change, not yet quiet", true, {{0, E::Saw}}, 100, false},
      {"a change, quiet since", true, {{0, E::Saw}}, 150, true},
      {"a burst still going", true, {{0, E::Saw}, {100, E::Saw}, {200, E::Saw}}, 250, false},
      {"a burst past the longest wait", true, {{0, E::Saw}, {400, E::Saw}, {800, E::Saw}, {950, E::Saw}}, 1000, true},
      {"an empty change counts for nothing", true, {{0, E::Nothing}}, 10'000, false},
      {"taken, then nothing new", true, {{0, E::Saw}, {200, E::Take}}, 10'000, false},
      {"fallback, inside the interval", false, {}, 4'999, false},
      {"fallback, at the interval", false, {}, 5'000, true},
      {"fallback, taken restarts the interval", false, {{3'000, E::Take}}, 7'000, false},
      {"a watch given up refreshes at once", true, {{0, E::FallBack}}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FollowSchedule schedule(FollowTimings{150ms, 1000ms, 5000ms});
    const Time start{};
    schedule.start(start, c.watching);
    for (const Event& e : c.events) {
      const Time at = start + std::chrono::milliseconds(e.at_ms);
      switch (e.what) {
        case E::Saw: schedule.saw(RefreshScope::of_work_tree(), at); break;
        case E::Nothing: schedule.saw(RefreshScope{}, at); break;
        case E::FallBack: schedule.fall_back(); break;
        case E::Take: (void)schedule.take(at); break;
      }
    }
    EXPECT_EQ(schedule.due(start + std::chrono::milliseconds(c.asked_ms)), c.due);
  }
}

// Without a watch nothing says what changed: a refresh covers everything.
TEST(FollowSchedule, WhatARefreshCovers) {
  FollowSchedule watching;
  watching.start(Time{}, true);
  watching.saw(RefreshScope::of_paths({"a.txt"}), Time{});
  EXPECT_EQ(watching.take(Time{}), RefreshScope::of_paths({"a.txt"}));
  EXPECT_EQ(watching.take(Time{}), RefreshScope{});

  FollowSchedule fallback;
  fallback.start(Time{}, false);
  EXPECT_EQ(fallback.take(Time{}), RefreshScope::both());
  fallback.add_pending(RefreshScope::of_references());
  EXPECT_EQ(fallback.take_pending(), RefreshScope::of_references());
}

TEST(FollowRepository, ShowsAnOutsideEditWithoutAnyOperation) {
  Following f;
  ASSERT_TRUE(f.model.watching());
  EXPECT_FALSE(f.settle()) << "nothing changed yet";

  f.repo.write("f.txt", "rewritten\n");
  f.repo.write("new.txt", "new\n");
  EXPECT_FALSE(f.follow(10ms)) << "a burst waits for quiet";
  EXPECT_TRUE(f.follow(1s));
  EXPECT_EQ(f.difference_from_full_load(), "");
  EXPECT_FALSE(f.settle()) << "a refresh's own reads bring no second refresh";

  // Outside git: staging changes only the index.
  f.repo.git({"add", "new.txt"});
  EXPECT_TRUE(f.settle());
  EXPECT_EQ(f.difference_from_full_load(), "");

  // A commit and a tag show in the history.
  f.repo.git({"commit", "-qm", "outside"});
  f.repo.git({"tag", "v1"});
  EXPECT_TRUE(f.settle());
  ASSERT_FALSE(f.model.snapshot().commits.empty());
  EXPECT_EQ(f.model.snapshot().commits[0].summary, "outside");
  EXPECT_EQ(f.difference_from_full_load(), "");
}

TEST(FollowRepository, AnOperationsOwnWritesBringNoSecondRefresh) {
  Following f;
  // Staged outside just before the operation, not yet refreshed: the operation reads only what
  // it wrote itself, so that whatever others did (a large file saved, say) never holds up the
  // window; the outside change comes with the next read, on the other thread.
  f.repo.git({"add", "u.txt"});
  ASSERT_THAT(f.model.apply(StageFile{"f.txt"}), Succeeds());
  EXPECT_EQ(f.model.snapshot().staged.front().path, "f.txt");
  EXPECT_TRUE(f.settle());
  EXPECT_EQ(f.difference_from_full_load(), "");
  EXPECT_FALSE(f.settle());
  ASSERT_THAT(f.model.apply(Commit{"from the window"}), Succeeds());
  EXPECT_EQ(f.difference_from_full_load(), "");
  EXPECT_FALSE(f.settle()) << "the operation's own writes are covered by its own read";
}

// What an operation's own read covers of what the watch saw, and what is left to read later.
TEST(FollowSchedule, AnOperationCoversItsOwnWrites) {
  const RefreshScope index_only = RefreshScope::of_work_tree();
  struct Case {
    const char* name;
    RefreshScope seen;
    RefreshScope touched;
    RefreshScope outside;
  };
  const std::vector<Case> cases = {
      {"the index it wrote", index_only, RefreshScope::of_paths({"a.txt"}), {}},
      {"a file it named", RefreshScope::of_paths({"a.txt"}), RefreshScope::of_paths({"a.txt"}), {}},
      {"another file", RefreshScope::of_paths({"a.txt", "b.txt"}), RefreshScope::of_paths({"a.txt"}),
       RefreshScope::of_paths({"b.txt"})},
      {"everything in the work tree", RefreshScope::of_paths({"b.txt"}), RefreshScope::of_work_tree(), {}},
      {"references it did not touch", RefreshScope::of_references(), RefreshScope::of_paths({"a.txt"}),
       RefreshScope::of_references()},
      {"references it moved", RefreshScope::of_references(), RefreshScope::of_references(), {}},
      {"an index change beside a commit", index_only, RefreshScope::of_references(), index_only},
      {"settings", RefreshScope::full(), RefreshScope::both(), RefreshScope{false, false, true, {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(outside_of(c.seen, c.touched), c.outside) << c.name;
}

TEST(FollowRepository, KeepsTheSelectedPathAndCommitAcrossARefresh) {
  Following f;
  f.repo.git({"commit", "-qm", "second"});
  ASSERT_TRUE(f.settle());
  f.model.select_change({ChangeArea::Untracked, f.index_of(ChangeArea::Untracked, "u.txt")});
  f.model.diff_scroll = 40;
  f.model.select_commit(1);  // "base"
  f.model.details_scroll = 12;

  // A new untracked file that sorts first and a new commit on top move both targets down.
  f.repo.write("a-first.txt", "a\n");
  f.repo.write("x.txt", "x\n");
  f.repo.git({"add", "x.txt"});
  f.repo.git({"commit", "-qm", "third"});
  ASSERT_TRUE(f.settle());
  ASSERT_TRUE(f.model.selected_entry());
  EXPECT_EQ(f.model.selected_entry()->path, "u.txt");
  EXPECT_EQ(f.model.selected_change->area, ChangeArea::Untracked);
  EXPECT_EQ(f.model.diff_scroll, 40);
  EXPECT_EQ(f.model.selected_commit, 2u);
  EXPECT_EQ(f.model.snapshot().commits[2].summary, "base");
  EXPECT_EQ(f.model.details_scroll, 12);

  // The selected file gone: the first change, from the top.
  std::filesystem::remove(f.repo / "u.txt");
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.model.selected_change, (ChangeSelection{ChangeArea::Unstaged, 0}));
  EXPECT_EQ(f.model.diff_scroll, 0);
}

// The armed file is f.txt's unstaged change: hunk 0 around line 2, hunk 1 around line 25.
TEST(FollowRepository, DisarmsADiscardWhenWhatItPointsAtChanged) {
  struct Case {
    const char* what;
    std::optional<std::size_t> hunk;  // the armed hunk; none: the whole file
    int line;  // the line rewritten outside (0: another file changes instead)
    bool stays_armed;
  };
  const Case cases[] = {
      {"file, a line of its own", std::nullopt, 24, false},
      {"file, another file", std::nullopt, 0, true},
      {"hunk 1, a line of hunk 1", 1, 26, false},
      {"hunk 1, a line of hunk 0", 1, 3, true},
      {"hunk 0, a line of hunk 0", 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Following f;
    f.model.select_change({ChangeArea::Unstaged, f.index_of(ChangeArea::Unstaged, "f.txt")});
    // Armed as the diff view arms it: on the file or hunk as shown.
    const repo::FileDiff& shown = *f.model.diff_of(*f.model.selected_entry());
    const Command armed = c.hunk ? Command(DiscardHunk{"f.txt", repo::hunk_id(shown, *c.hunk)})
                                 : Command(DiscardFile{"f.txt", repo::diff_digest(shown)});
    f.model.pending_discard = armed;
    std::string written;
    if (c.line == 0) {
      f.repo.write("u.txt", "u changed\n");
    } else {
      written = Following::with_line(f.repo.read("f.txt"), c.line, "edited in an editor");
      f.repo.write("f.txt", written);
    }
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.model.pending_discard.has_value(), c.stays_armed);
    if (c.stays_armed) continue;
    // The second press, handled as the diff view does: it acts only on an armed discard, so the
    // new content the user has not seen stays; the command itself refuses what reads otherwise.
    if (f.model.pending_discard == armed) (void)f.model.apply(armed);
    EXPECT_FALSE(f.model.apply(armed));
    EXPECT_EQ(f.repo.read("f.txt"), written);
  }
}

TEST(FollowRepository, FallsBackToFocusAndATimerWhenTheWatchIsRefused) {
  Following f([](const repo::RepositoryFolders&) -> Result<std::unique_ptr<repo::RepositoryWatcher>> {
    return fail("the limit of watched directories is reached");
  });
  EXPECT_FALSE(f.model.watching());
  EXPECT_EQ(f.model.take_notice(),
            "Not watching the repository (the limit of watched directories is reached): outside changes show when "
            "the window regains focus and every few seconds");

  f.repo.write("u.txt", "changed outside\n");
  EXPECT_FALSE(f.follow(1s)) << "the timer has not run out";
  EXPECT_TRUE(f.focus());
  EXPECT_EQ(f.difference_from_full_load(), "");

  f.repo.write("u.txt", "changed again\n");
  EXPECT_FALSE(f.follow(4s));
  EXPECT_TRUE(f.follow(2s)) << "five seconds after the focus refresh";
  EXPECT_EQ(f.difference_from_full_load(), "");
  EXPECT_EQ(f.model.take_notice(), std::optional<std::string>()) << "said once";
}

TEST(FollowRepository, GivesUpAWatchThatBreaksAndDebouncesBursts) {
  std::deque<Result<RefreshScope>> script;
  Following f([&script](const repo::RepositoryFolders&) -> Result<std::unique_ptr<repo::RepositoryWatcher>> {
    return std::make_unique<ScriptedWatcher>(&script);
  });
  ASSERT_TRUE(f.model.watching());

  // A burst that never goes quiet is refreshed once the longest wait is over.
  int refreshes = 0;
  for (int i = 0; i < 12; ++i) {
    script.push_back(RefreshScope::of_work_tree());
    refreshes += f.follow(100ms) ? 1 : 0;
  }
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(f.follow(1s)) << "the rest of the burst, once quiet";
  EXPECT_FALSE(f.follow(1s));

  script.push_back(fail("events were lost"));
  EXPECT_TRUE(f.follow(10ms)) << "what the broken watch may have missed is refreshed at once";
  EXPECT_FALSE(f.model.watching());
  const std::optional<std::string> notice = f.model.take_notice();
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find("events were lost"), std::string::npos);
}

// Random outside changes seen through the real watch, and operations from the window, each
// followed by a comparison with a fresh full load.
TEST(FollowRepository, EqualsAFullLoadOverRandomOperationsAndOutsideChanges) {
  const auto changes = repo::outside_changes();
  for (const unsigned seed : {11u, 12u, 13u}) {
    GitRepo peer;
    Following f;
    f.repo.git({"remote", "add", "origin", peer.path().string()});
    peer.write("p.txt", "p\n");
    peer.commit_all("peer");
    std::mt19937 random(seed);
    std::string trail;
    for (int i = 0; i < 30; ++i) {
      AppModel& m = f.model;
      switch (random() % 4) {
        case 0: {
          const auto area = static_cast<ChangeArea>(random() % 3);
          if (const repo::ChangeEntry* entry = m.entry_at(area, random() % 3)) {
            (void)m.apply(entry->area == ChangeArea::Staged ? Command(UnstageFile{entry->path})
                                                             : Command(StageFile{entry->path}));
          }
          trail += "toggle; ";
          break;
        }
        case 1:
          if (random() % 2) (void)m.apply(StageAll{});
          (void)m.apply(Commit{"window " + std::to_string(i)});
          trail += "stage and commit; ";
          break;
        default: {
          const auto& change = changes[random() % changes.size()];
          change.run(f.repo, peer, random);
          trail += std::string(change.name) + "; ";
          f.settle();
        }
      }
      ASSERT_EQ(f.difference_from_full_load(), "") << "seed " << seed << " after: " << trail;
    }
  }
}

}  // namespace
}  // namespace ordane::model
