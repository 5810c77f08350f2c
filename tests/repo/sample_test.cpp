// The demonstration repository's data and the in-memory edits the window makes to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/text.hpp"
#include "repo/sample.hpp"

namespace ordane::repo {
namespace {

// Counts code points rather than bytes: each decode_at call moves `at` past one UTF-8 sequence, so
// a three-byte em dash adds one to the count. The loop ends only because decode_at always advances
// `at`.
std::size_t characters(std::string_view utf8) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    text::decode_at(utf8, at);
    ++count;
  }
  return count;
}

// Reduces a change list to its paths in list order, so a list's contents and its order can both be
// checked against one vector literal.
std::vector<std::string> paths(const std::vector<ChangeEntry>& list) {
  std::vector<std::string> out;
  for (const ChangeEntry& entry : list) out.push_back(entry.path);
  return out;
}

// Pins the fixed demonstration snapshot field by field, so any edit to the data built by
// build_sample_snapshot fails here and the failing expectation names the field that moved.
TEST(SampleSnapshot, HoldsTheDemonstrationData) {
  const auto [s, diffs] = build_sample_snapshot();
  EXPECT_EQ(s.name, "renderer");
  EXPECT_EQ(s.head_label, "main");
  EXPECT_EQ(s.path, "/var/workspace/renderer");
  EXPECT_EQ(s.user_name, s.commits.back().author_name);  // the first author made the first commit
  EXPECT_EQ(s.user_email, s.commits.back().author_email);

  EXPECT_EQ(paths(s.staged), (std::vector<std::string>{"src/render/scene.rs", "src/render/pipeline.rs", "src/gpu/device.rs"}));
  EXPECT_EQ(paths(s.unstaged), (std::vector<std::string>{"src/app.rs", "Cargo.toml", "src/legacy/blit.rs"}));
  EXPECT_EQ(paths(s.untracked), (std::vector<std::string>{"docs/rendering.md", "src/render/shaders/blur.wgsl"}));
  // The third staged entry is the rename. Of the entries checked here, it is the only one with an
  // old_path, and it has 3 lines added and 3 removed.
  EXPECT_EQ(s.staged[2], (ChangeEntry{"src/gpu/device.rs", "src/gpu/adapter.rs", 3, 3, ChangeArea::Staged, ChangeKind::Renamed}));
  EXPECT_EQ(s.unstaged[2], (ChangeEntry{"src/legacy/blit.rs", std::nullopt, 0, 41, ChangeArea::Unstaged, ChangeKind::Deleted}));
  EXPECT_EQ(s.untracked[0], (ChangeEntry{"docs/rendering.md", std::nullopt, 92, 0, ChangeArea::Untracked, ChangeKind::Untracked}));
  // Every entry in a list must share the area of that list's first entry. An empty list never
  // enters the inner loop, so front() is read only on a list that has an entry.
  for (const auto* list : {&s.staged, &s.unstaged, &s.untracked}) {
    for (const ChangeEntry& entry : *list) EXPECT_EQ(entry.area, list->front().area) << entry.path;
  }

  ASSERT_EQ(s.commits.size(), 8u);
  // Lanes per commit, newest first. Commits 1 and 3 sit in lane 1 and all the others in lane 0, so
  // two lanes are in use and graph_width must be 2.
  const std::vector<std::size_t> lanes = {0, 1, 0, 1, 0, 0, 0, 0};
  for (std::size_t i = 0; i < lanes.size(); ++i) EXPECT_EQ(s.commits[i].lane, lanes[i]) << i;
  EXPECT_EQ(s.graph_width, 2u);
  const CommitEntry& merge = s.commits[0];
  EXPECT_EQ(merge.parents, (std::vector<std::string>{"b2c3d4e", "9f8e7d6"}));
  EXPECT_EQ(merge.body,
            "Bring the new wgpu render pipeline onto main.\n\nReplaces the legacy blit path with a compute-driven\n"
            "blur and a reusable bind-group cache.");
  // The merge's file list holds one entry: the pipeline source, added with 58 lines.
  ASSERT_EQ(merge.files.size(), 1u);
  EXPECT_EQ(merge.files[0], (ChangeEntry{"src/render/pipeline.rs", std::nullopt, 58, 0, ChangeArea::Staged, ChangeKind::Added}));
  const CommitEntry& release = s.commits[4];
  // 33 counts characters, not bytes. The summary contains an em dash, which takes three bytes in
  // UTF-8, so size() would give 35.
  EXPECT_EQ(characters(release.summary), 33u);
  EXPECT_TRUE(release.summary.starts_with("Release 0.4.0 \u2014 ")) << release.summary;
  EXPECT_TRUE(release.summary.ends_with(" migration"));
  // Refs are kept in a fixed order: the remote branch comes before the tag on the same commit.
  EXPECT_EQ(release.refs, (std::vector<RefLabel>{{"origin/main", RefLabelKind::RemoteBranch}, {"v0.4.0", RefLabelKind::Tag}}));
  // The last of the eight commits has no parents, which confirms that the list runs newest first
  // and ends at the root.
  EXPECT_EQ(s.commits[7].time, 1719000000);
  EXPECT_TRUE(s.commits[7].parents.empty());

  ASSERT_EQ(s.branches.size(), 5u);
  // The feature branch is 4 ahead of and 1 behind its upstream. The Remote test below relies on
  // these counts staying untouched when only the current branch changes.
  EXPECT_EQ(s.branches[1], (BranchEntry{"feature/wgpu-pipeline", "9f8e7d6", "origin/feature/wgpu-pipeline", 4, 1, false, false}));
  ASSERT_EQ(s.tags.size(), 3u);
  // The first tag is annotated and its message equals the release commit's summary. The third tag
  // has no message, so message is nullopt rather than an empty string.
  EXPECT_EQ(s.tags[0].message, release.summary);
  EXPECT_EQ(s.tags[2].message, std::nullopt);
  ASSERT_EQ(s.stashes.size(), 2u);
  EXPECT_EQ(s.stashes[1], (StashEntry{"WIP on feature/wgpu-pipeline: bind group cache", "feature/wgpu-pipeline", 1, ""}));
  ASSERT_EQ(s.remotes.size(), 2u);
  // Only the length and shape of each URL are checked, not its text. The first remote is scp-like
  // with no scheme, and the second uses https.
  EXPECT_EQ(s.remotes[0].url.size(), 37u);
  EXPECT_EQ(s.remotes[0].url.find("://"), std::string::npos);  // scp-like: user@host:path
  EXPECT_NE(s.remotes[0].url.find('@'), std::string::npos);
  EXPECT_EQ(s.remotes[1].url.size(), 39u);
  EXPECT_TRUE(s.remotes[1].url.starts_with("https://"));

  // Eight diffs, one for each change entry: 3 staged, 3 unstaged and 2 untracked. Each diff is
  // keyed by path and a staged flag, and untracked files use the unstaged key.
  EXPECT_EQ(diffs.size(), 8u);
  for (const ChangeEntry& entry : s.staged) EXPECT_TRUE(diffs.contains(DiffKey{entry.path, true})) << entry.path;
  for (const auto* list : {&s.unstaged, &s.untracked}) {
    for (const ChangeEntry& entry : *list) EXPECT_TRUE(diffs.contains(DiffKey{entry.path, false})) << entry.path;
  }
  EXPECT_EQ(diffs.at(DiffKey{"src/gpu/device.rs", true}).old_path, "src/gpu/adapter.rs");
  EXPECT_EQ(diffs.at(DiffKey{"Cargo.toml", false}).highlight_key, "toml");
  EXPECT_TRUE(diffs.at(DiffKey{"src/legacy/blit.rs", false}).is_deleted);
  EXPECT_TRUE(diffs.at(DiffKey{"docs/rendering.md", false}).is_new);
  // lines also holds hunk header lines (see the next test), so an index into it is a position in
  // the diff, not a file line number.
  EXPECT_EQ(diffs.at(DiffKey{"docs/rendering.md", false}).lines[6].text, "# Rendering pipeline");
}

// Every stored patch is a well-formed unified diff: each hunk holds exactly as many old and new
// lines as its header announces, so the hunk controls and line numbers behave as on real data.
TEST(SampleSnapshot, StoredPatchesMatchTheirHunkHeaders) {
  const auto [s, diffs] = build_sample_snapshot();
  // The expected header ranges for each stored hunk, written as "-start,count +start,count".
  // Following unified diff usage, "-0,0" marks a file that did not exist before and "+0,0" one
  // that no longer exists.
  const std::map<std::string, std::vector<std::string>> expected_ranges = {
      {"src/render/scene.rs", {"-12,9 +12,11", "-48,6 +50,12"}},
      {"src/render/pipeline.rs", {"-0,0 +1,20"}},
      {"src/gpu/device.rs", {"-1,6 +1,6"}},
      {"src/app.rs", {"-30,10 +30,11"}},
      {"Cargo.toml", {"-8,7 +8,8"}},
      {"src/legacy/blit.rs", {"-1,8 +0,0"}},
      {"docs/rendering.md", {"-0,0 +1,12"}},
      {"src/render/shaders/blur.wgsl", {"-0,0 +1,10"}},
  };
  for (const auto& [key, diff] : diffs) {
    SCOPED_TRACE(key.path);
    // at() throws for a path that is missing from the table. A diff added to the sample without a
    // row here therefore fails the test instead of being skipped.
    const std::vector<std::string>& ranges = expected_ranges.at(key.path);
    ASSERT_EQ(diff.hunks.size(), ranges.size());
    for (std::size_t k = 0; k < diff.hunks.size(); ++k) {
      const DiffHunk& hunk = diff.hunks[k];
      unsigned old_start = 0, old_count = 0, new_start = 0, new_count = 0;
      // All four numbers must parse. A header written without a count would make sscanf return
      // fewer than 4.
      ASSERT_EQ(std::sscanf(ranges[k].c_str(), "-%u,%u +%u,%u", &old_start, &old_count, &new_start, &new_count), 4);
      // The hunk's first line is its header. Its body therefore starts one line later and runs up
      // to end_line, which is exclusive.
      EXPECT_TRUE(diff.lines[hunk.first_line].text.starts_with("@@ " + ranges[k] + " @@"));
      unsigned old_lines = 0, new_lines = 0;
      for (std::size_t i = hunk.first_line + 1; i < hunk.end_line; ++i) {
        const DiffLine& line = diff.lines[i];
        // A line counts on the old side if it is not an addition and has an old number, and on the
        // new side if it is not a removal and has a new number, so context lines count on both
        // sides. Example: device.rs "-1,6 +1,6" with 2 additions must hold 4 context lines and 2
        // removals.
        if (line.kind != DiffLineKind::Added && line.old_number) ++old_lines;
        if (line.kind != DiffLineKind::Removed && line.new_number) ++new_lines;
      }
      EXPECT_EQ(old_lines, old_count);
      EXPECT_EQ(new_lines, new_count);
    }
  }
  // heading holds the context text that the header carries after its closing @@.
  EXPECT_EQ(diffs.at(DiffKey{"src/render/scene.rs", true}).hunks[0].heading, "impl Scene {");
  EXPECT_EQ(diffs.at(DiffKey{"src/app.rs", false}).hunks[0].heading, "impl App {");
  EXPECT_EQ(diffs.at(DiffKey{"src/gpu/device.rs", true}).additions(), 2u);
}

TEST(SampleEdits, ToggleMovesEntriesToTheOtherSide) {
  RepositorySnapshot s = build_sample_snapshot().snapshot;
  // Toggling an untracked entry stages it as Added. It is appended at the end of the staged list,
  // keeps its counts (92 added) and leaves the untracked list.
  sample_toggle_entry(s, ChangeArea::Untracked, 0);
  ASSERT_EQ(s.staged.size(), 4u);
  EXPECT_EQ(s.staged.back(), (ChangeEntry{"docs/rendering.md", std::nullopt, 92, 0, ChangeArea::Staged, ChangeKind::Added}));
  EXPECT_EQ(paths(s.untracked), (std::vector<std::string>{"src/render/shaders/blur.wgsl"}));

  sample_toggle_entry(s, ChangeArea::Staged, 2);  // the rename keeps its kind and old path
  EXPECT_EQ(s.unstaged.back(), (ChangeEntry{"src/gpu/device.rs", "src/gpu/adapter.rs", 3, 3, ChangeArea::Unstaged, ChangeKind::Renamed}));
  sample_toggle_entry(s, ChangeArea::Unstaged, 2);  // the deletion stays a deletion
  EXPECT_EQ(s.staged.back().path, "src/legacy/blit.rs");
  EXPECT_EQ(s.staged.back().kind, ChangeKind::Deleted);
  EXPECT_EQ(s.staged.back().area, ChangeArea::Staged);

  // Out-of-range indexes leave the snapshot untouched: an index equal to the list's size, 99, and
  // 1 on the untracked list, which now holds a single entry.
  const RepositorySnapshot before = s;
  sample_toggle_entry(s, ChangeArea::Staged, s.staged.size());
  sample_toggle_entry(s, ChangeArea::Unstaged, 99);
  sample_toggle_entry(s, ChangeArea::Untracked, 1);
  EXPECT_EQ(s, before);
}

TEST(SampleEdits, UnstageThenStageEverythingKeepsTheSetNotTheOrder) {
  RepositorySnapshot s = build_sample_snapshot().snapshot;
  auto all = [](const RepositorySnapshot& snapshot) {
    std::set<std::string> out;
    for (const auto* list : {&snapshot.staged, &snapshot.unstaged, &snapshot.untracked}) {
      for (const ChangeEntry& e : *list) out.insert(e.path);
    }
    return out;
  };
  const std::set<std::string> original = all(s);
  // Unstaging appends the staged entries, in their staged order, after the existing unstaged ones
  // and relabels each of them Unstaged.
  sample_unstage_everything(s);
  EXPECT_TRUE(s.staged.empty());
  EXPECT_EQ(paths(s.unstaged), (std::vector<std::string>{"src/app.rs", "Cargo.toml", "src/legacy/blit.rs", "src/render/scene.rs",
                                                         "src/render/pipeline.rs", "src/gpu/device.rs"}));
  EXPECT_TRUE(std::ranges::all_of(s.unstaged, [](const ChangeEntry& e) { return e.area == ChangeArea::Unstaged; }));
  // Staging takes the unstaged entries first and the untracked ones after them. Staged therefore
  // starts with app.rs and ends with the untracked shader, which becomes Added. Index 4 is
  // pipeline.rs and index 5 is device.rs.
  sample_stage_everything(s);
  EXPECT_TRUE(s.unstaged.empty());
  EXPECT_TRUE(s.untracked.empty());
  EXPECT_EQ(all(s), original);
  EXPECT_EQ(s.staged.front().path, "src/app.rs");
  EXPECT_EQ(s.staged.back(), (ChangeEntry{"src/render/shaders/blur.wgsl", std::nullopt, 37, 0, ChangeArea::Staged, ChangeKind::Added}));
  EXPECT_EQ(s.staged[4].kind, ChangeKind::Added);  // pipeline.rs was Added all along
  EXPECT_EQ(s.staged[5].kind, ChangeKind::Renamed);
  // Only the staged list is non-empty at this point, so it is the first non-empty area.
  EXPECT_EQ(first_nonempty_area(s), ChangeArea::Staged);
}

TEST(SampleEdits, CommitsChainAndMoveTheHeadLabel) {
  RepositorySnapshot s = build_sample_snapshot().snapshot;
  const std::vector<ChangeEntry> staged = s.staged;
  // The message is a summary line, a blank line, and a body with surrounding spaces and a trailing
  // newline. The commit keeps the first line as its summary and stores the body trimmed.
  HistoryGraph graph = sample_commit(s, "Flush the blur pass before presenting\n\n  Keeps frames ordered.  \n", 1719800000);
  ASSERT_EQ(s.commits.size(), 9u);
  const CommitEntry& first = s.commits[0];
  EXPECT_EQ(first.id, "00019c8");
  EXPECT_EQ(first.parents, (std::vector<std::string>{"a1b2c3d"}));
  EXPECT_EQ(first.summary, "Flush the blur pass before presenting");
  EXPECT_EQ(first.body, "Keeps frames ordered.");
  // The commit takes the staged entries exactly as they were as its files and leaves the staged
  // list empty.
  EXPECT_EQ(first.files, staged);
  EXPECT_EQ(first.author_name, s.user_name);
  EXPECT_EQ(first.author_email, s.user_email);
  EXPECT_EQ(first.date_label, "just now");
  EXPECT_EQ(first.time, 1719800000);
  // HEAD and the current branch label move onto the new commit, which is inserted at index 0
  // because commits run newest first.
  EXPECT_EQ(first.refs, (std::vector<RefLabel>{{"HEAD", RefLabelKind::Head}, {"main", RefLabelKind::Branch}}));
  EXPECT_TRUE(s.commits[1].refs.empty());  // HEAD and main moved off the merge
  EXPECT_TRUE(s.staged.empty());
  // The returned graph covers all nine commits. Its width is written back into the snapshot, and
  // the lanes stored on the commits agree with it.
  EXPECT_EQ(graph.lanes.size(), 9u);
  EXPECT_EQ(graph.width, s.graph_width);
  EXPECT_EQ(s.commits[2].lane, graph.lanes[2]);

  // Staging the first unstaged entry gives the second commit some files. Its parent is the first
  // new commit, so the two commits form a chain.
  sample_toggle_entry(s, ChangeArea::Unstaged, 0);
  graph = sample_commit(s, "Second", 1719800100);
  EXPECT_EQ(s.commits[0].id, "0001bbf");  // 9 × 503 + 2576 = 7103
  EXPECT_EQ(s.commits[0].parents, (std::vector<std::string>{"00019c8"}));
  EXPECT_EQ(s.commits[0].body, "");
  // After two commits, exactly one HEAD label must remain across the whole history.
  std::size_t with_head = 0;
  for (const CommitEntry& commit : s.commits) {
    with_head += std::ranges::count(commit.refs, RefLabelKind::Head, &RefLabel::kind);
  }
  EXPECT_EQ(with_head, 1u);
  EXPECT_EQ(s.commits[1].refs, std::vector<RefLabel>{});
  EXPECT_EQ(graph.edges.front(), (GraphEdge{0, 0, 1, 0}));
}

TEST(SampleEdits, RemoteButtonsClearTheCurrentBranchCounts) {
  RepositorySnapshot s = build_sample_snapshot().snapshot;
  const RepositorySnapshot original = s;
  // Fetch makes no change at all to the sample snapshot.
  sample_remote(s, SampleRemote::Fetch);
  EXPECT_EQ(s, original);
  // Setting a behind count on the current branch gives Pull something to clear. Pull zeroes behind
  // and leaves ahead at 2, and Push then zeroes ahead.
  s.branches[0].behind = 3;
  sample_remote(s, SampleRemote::Pull);
  EXPECT_EQ(s.branches[0].behind, 0u);
  EXPECT_EQ(s.branches[0].ahead, 2u);
  sample_remote(s, SampleRemote::Push);
  EXPECT_EQ(s.branches[0].ahead, 0u);
  EXPECT_EQ(s.branches[1].ahead, 4u);  // only the current branch changes
  EXPECT_EQ(s.branches[1].behind, 1u);
}

}  // namespace
}  // namespace ordane::repo
