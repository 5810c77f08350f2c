// The demonstration repository: a small renderer project with every panel populated.
//
// Sections: the stored patch texts, the people and the history, the assembled snapshot, and
// the in-memory edits the window makes while it shows the sample.
#include "repo/sample.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/text.hpp"

namespace ordane::repo {

namespace {

// ---- stored patch texts --------------------------------------------------------------------

constexpr std::string_view kScenePatch =
    R"(diff --git a/src/render/scene.rs b/src/render/scene.rs
index 4f2a1b0..9c3d2e1 100644
--- a/src/render/scene.rs
+++ b/src/render/scene.rs
@@ -12,9 +12,11 @@ impl Scene {
     pub fn new(device: &Device) -> Self {
         let encoder = SceneEncoder::new();
-        let layers = Vec::new();
+        let layers = Vec::with_capacity(8);
+        let pipeline = Pipeline::builder(device).build();
         Self {
             encoder,
             layers,
-            dirty: true,
+            pipeline,
+            dirty: AtomicBool::new(true),
         }
     }
@@ -48,6 +50,12 @@ impl Scene {
     pub fn encode(&mut self, frame: &mut Frame) {
-        self.encoder.reset();
+        if self.dirty.swap(false, Ordering::AcqRel) {
+            self.encoder.reset();
+        }
+        for layer in &self.layers {
+            layer.encode(&mut self.encoder);
+        }
+        self.pipeline.record(frame, &self.encoder);
         frame.submit(&self.encoder);
         frame.present();
     }
 }
)";

// Like every patch text, this is parsed only in build_sample_snapshot, which pairs it with the
// path of its change entry; its /dev/null source goes with the Added entry.
constexpr std::string_view kPipelinePatch =
    R"(diff --git a/src/render/pipeline.rs b/src/render/pipeline.rs
new file mode 100644
index 0000000..a1b2c3d
--- /dev/null
+++ b/src/render/pipeline.rs
@@ -0,0 +1,20 @@
+use crate::gpu::Device;
+
+/// A compute-driven render pipeline with a reusable bind-group cache.
+pub struct Pipeline {
+    layout: wgpu::PipelineLayout,
+    cache: BindGroupCache,
+}
+
+pub struct PipelineBuilder<'a> {
+    device: &'a Device,
+}
+
+impl Pipeline {
+    pub fn builder(device: &Device) -> PipelineBuilder<'_> {
+        PipelineBuilder { device }
+    }
+
+    pub fn record(&self, frame: &mut Frame, encoder: &SceneEncoder) {
+        self.cache.bind(frame, encoder);
+    }
)";

// The diff is keyed by the new path; build_sample_snapshot sets the earlier path on the parsed
// diff, as the entry's old_path does.
constexpr std::string_view kDevicePatch =
    R"(diff --git a/src/gpu/adapter.rs b/src/gpu/device.rs
similarity index 92%
rename from src/gpu/adapter.rs
rename to src/gpu/device.rs
index 1122334..5566778 100644
--- a/src/gpu/adapter.rs
+++ b/src/gpu/device.rs
@@ -1,6 +1,6 @@
 use std::sync::Arc;
 
-pub struct Adapter {
+pub struct Device {
     inner: Arc<wgpu::Device>,
-    queue: wgpu::Queue,
+    queue: Arc<wgpu::Queue>,
 }
)";

constexpr std::string_view kAppPatch =
    R"(diff --git a/src/app.rs b/src/app.rs
index aabbccd..ddeeff0 100644
--- a/src/app.rs
+++ b/src/app.rs
@@ -30,10 +30,11 @@ impl App {
     fn resize(&mut self, size: Size) {
         self.surface.configure(&self.device, size);
-        self.scene.mark_dirty();
+        self.scene.reset_encoding();
+        self.blur.resize(&self.device, size);
     }
 
     fn redraw(&mut self) {
-        let frame = self.surface.acquire();
+        let frame = self.surface.acquire().expect("surface lost");
         self.scene.encode(&mut frame);
     }
 }
)";

constexpr std::string_view kManifestPatch =
    R"(diff --git a/Cargo.toml b/Cargo.toml
index 7788990..0011223 100644
--- a/Cargo.toml
+++ b/Cargo.toml
@@ -8,7 +8,8 @@ edition = "2021"
 [dependencies]
 bytemuck = "1.14"
 log = "0.4"
-lumen2d = "0.8"
+lumen2d = "0.9"
+pollster = "0.3"
 raw-window-handle = "0.6"
 wgpu = "0.19"
 winit = "0.29"
)";

// A deleted file's patch is keyed on the unstaged side of the diff map, matching its Deleted entry
// in the unstaged list.
constexpr std::string_view kBlitPatch =
    R"(diff --git a/src/legacy/blit.rs b/src/legacy/blit.rs
deleted file mode 100644
index 9988776..0000000
--- a/src/legacy/blit.rs
+++ /dev/null
@@ -1,8 +0,0 @@
-//! The old copy-to-surface path, kept until the compute pipeline landed.
-
-pub fn blit(src: &Texture, dst: &Surface) {
-    let mut encoder = dst.device().create_command_encoder(&Default::default());
-    encoder.copy_texture_to_texture(src.as_copy(), dst.as_copy(), src.size());
-    dst.queue().submit(Some(encoder.finish()));
-    dst.present();
-}
)";

// Untracked files' patches go on the non-staged side too, since DiffKey's unstaged side covers
// untracked files.
constexpr std::string_view kRenderingPatch =
    R"(diff --git a/docs/rendering.md b/docs/rendering.md
new file mode 100644
index 0000000..1234567
--- /dev/null
+++ b/docs/rendering.md
@@ -0,0 +1,12 @@
+# Rendering pipeline
+
+Each frame the scene is encoded once and replayed by the compute pipeline.
+
+## Passes
+
+1. Encode the scene into a flat command list.
+2. Rasterise coverage in tiles.
+3. Run the separable blur on layers that ask for it.
+4. Composite into the surface texture and present.
+
+Bind groups are cached per material; see `src/render/pipeline.rs`.
)";

constexpr std::string_view kBlurPatch =
    R"(diff --git a/src/render/shaders/blur.wgsl b/src/render/shaders/blur.wgsl
new file mode 100644
index 0000000..89abcde
--- /dev/null
+++ b/src/render/shaders/blur.wgsl
@@ -0,0 +1,10 @@
+@group(0) @binding(0) var input: texture_2d<f32>;
+@group(0) @binding(1) var output: texture_storage_2d<rgba8unorm, write>;
+
+@compute @workgroup_size(8, 8)
+fn main(@builtin(global_invocation_id) id: vec3<u32>) {
+    let left = textureLoad(input, vec2<i32>(id.xy) - vec2<i32>(1, 0), 0);
+    let right = textureLoad(input, vec2<i32>(id.xy) + vec2<i32>(1, 0), 0);
+    let centre = textureLoad(input, vec2<i32>(id.xy), 0);
+    textureStore(output, vec2<i32>(id.xy), 0.25 * left + 0.5 * centre + 0.25 * right);
+}
)";

// ---- people and history --------------------------------------------------------------------

struct Person {
  std::string_view name;
  std::string_view email;
};

// Authors are picked by number counting from 1, so author 2 is the second row. The first row is
// also the snapshot's user, so commits made by sample_commit carry that identity.
constexpr Person kPeople[] = {
    {"Maya Lindqvist", "maya@lumen.example.org"},
    {"Tomás Okafor", "tomas@lumen.example.org"},
    {"Priya Raman", "priya@lumen.example.org"},
};

// 33 characters: the release of the move to version 0.9 of the 2D library.
constexpr std::string_view kReleaseSubject = "Release 0.4.0 — lumen2d migration";

// Arguments follow ChangeEntry's field order (path, old_path, additions, deletions, area, kind);
// conflict stays None.
ChangeEntry change(std::string_view path, ChangeArea area, ChangeKind kind, std::uint32_t additions,
                   std::uint32_t deletions, std::optional<std::string> old_path = std::nullopt) {
  return ChangeEntry{std::string(path), std::move(old_path), additions, deletions, area, kind};
}

// `author` counts from 1: author 1 reads kPeople[0]. files, lane and is_signed keep their
// defaults.
CommitEntry sample_commit_entry(std::string_view id, std::string_view summary, std::string_view body,
                                int author, std::string_view date_label, std::int64_t time,
                                std::vector<std::string> parents, std::vector<RefLabel> refs) {
  CommitEntry commit;
  commit.id = std::string(id);
  commit.summary = std::string(summary);
  commit.body = std::string(body);
  commit.author_name = std::string(kPeople[author - 1].name);
  commit.author_email = std::string(kPeople[author - 1].email);
  commit.date_label = std::string(date_label);
  commit.time = time;
  commit.parents = std::move(parents);
  commit.refs = std::move(refs);
  return commit;
}

// Eight commits, newest first as the snapshot requires. The ids and ref labels agree with the
// branch and tag tables in build_sample_snapshot. Date labels are fixed text, not derived from
// `time`.
std::vector<CommitEntry> sample_history() {
  using K = RefLabelKind;
  std::vector<CommitEntry> commits;
  // The merge has two parents: first the main line b2c3d4e, then the feature tip 9f8e7d6.
  commits.push_back(sample_commit_entry(
      "a1b2c3d", "Merge branch 'feature/wgpu-pipeline'",
      "Bring the new wgpu render pipeline onto main.\n\nReplaces the legacy blit path with a "
      "compute-driven\nblur and a reusable bind-group cache.",
      1, "2 hr ago", 1719750000, {"b2c3d4e", "9f8e7d6"}, {{"HEAD", K::Head}, {"main", K::Branch}}));
  // Only the newest stored commit gets a file list; later file lists come from sample_commit.
  commits.front().files.push_back(
      change("src/render/pipeline.rs", ChangeArea::Staged, ChangeKind::Added, 58, 0));
  commits.push_back(sample_commit_entry(
      "9f8e7d6", "Add compute blur pass",
      "Implements a separable gaussian blur in WGSL driven\nfrom a compute pipeline.", 2, "5 hr ago",
      1719739000, {"3a2b1c0"}, {{"feature/wgpu-pipeline", K::Branch}}));
  // This commit and the next share the parent 7d6e5f4, so the history forks there.
  commits.push_back(sample_commit_entry("b2c3d4e", "Cache bind groups per material", "", 1, "yesterday",
                                        1719660000, {"7d6e5f4"}, {}));
  commits.push_back(sample_commit_entry("3a2b1c0", "Sketch the pipeline builder", "", 2, "yesterday",
                                        1719655000, {"7d6e5f4"},
                                        {{"origin/feature/wgpu-pipeline", K::RemoteBranch}}));
  // kReleaseSubject is also the v0.4.0 tag's message, so the two read the same.
  commits.push_back(sample_commit_entry("7d6e5f4", kReleaseSubject,
                                        "Cut the scene encoding over to lumen2d 0.9.", 1, "2 days ago",
                                        1719570000, {"5c4b3a2"},
                                        {{"origin/main", K::RemoteBranch}, {"v0.4.0", K::Tag}}));
  commits.push_back(sample_commit_entry(
      "5c4b3a2", "Fix scene memory leak on resize",
      "The encoded scene wasn't reset between frames when the\nsurface was reconfigured.", 3,
      "3 days ago", 1719480000, {"2c3d4e5"}, {{"fix/scene-leak", K::Branch}}));
  commits.push_back(sample_commit_entry("2c3d4e5", "Hotfix: text shaping advance", "", 3, "4 days ago",
                                        1719400000, {"8a9b0c1"}, {{"v0.3.2", K::Tag}}));
  // With no parents, this commit is the root of the history.
  commits.push_back(sample_commit_entry("8a9b0c1", "Initial renderer skeleton",
                                        "First commit. Window, surface, clear color.", 1, "1 week ago",
                                        1719000000, {}, {{"v0.3.0", K::Tag}}));
  return commits;
}

// Arguments follow BranchEntry's field order.
BranchEntry branch(std::string_view name, std::string_view tip, std::optional<std::string> upstream,
                   std::uint32_t ahead, std::uint32_t behind, bool is_current, bool is_remote) {
  return BranchEntry{std::string(name), std::string(tip), std::move(upstream), ahead, behind, is_current,
                     is_remote};
}

}  // namespace

// ---- the assembled snapshot ------------------------------------------------------------------

LoadedSnapshot build_sample_snapshot() {
  // `s` refers to the snapshot inside `loaded`, so the fields are filled in place and returned
  // together with the diff map.
  LoadedSnapshot loaded;
  RepositorySnapshot& s = loaded.snapshot;
  s.name = "renderer";
  s.head_label = "main";
  s.path = "/var/workspace/renderer";
  s.user_name = std::string(kPeople[0].name);
  s.user_email = std::string(kPeople[0].email);

  using A = ChangeArea;
  using K = ChangeKind;
  s.staged = {
      change("src/render/scene.rs", A::Staged, K::Modified, 24, 6),
      change("src/render/pipeline.rs", A::Staged, K::Added, 58, 0),
      change("src/gpu/device.rs", A::Staged, K::Renamed, 3, 3, "src/gpu/adapter.rs"),
  };
  s.unstaged = {
      change("src/app.rs", A::Unstaged, K::Modified, 11, 4),
      change("Cargo.toml", A::Unstaged, K::Modified, 2, 1),
      change("src/legacy/blit.rs", A::Unstaged, K::Deleted, 0, 41),
  };
  s.untracked = {
      change("docs/rendering.md", A::Untracked, K::Untracked, 92, 0),
      change("src/render/shaders/blur.wgsl", A::Untracked, K::Untracked, 37, 0),
  };

  // Diff keys are built from these paths, so each repeats its change entry's path exactly.
  const std::pair<std::string_view, std::string_view> staged_patches[] = {
      {"src/render/scene.rs", kScenePatch},
      {"src/render/pipeline.rs", kPipelinePatch},
      {"src/gpu/device.rs", kDevicePatch},
  };
  const std::pair<std::string_view, std::string_view> unstaged_patches[] = {
      {"src/app.rs", kAppPatch},
      {"Cargo.toml", kManifestPatch},
      {"src/legacy/blit.rs", kBlitPatch},
      {"docs/rendering.md", kRenderingPatch},
      {"src/render/shaders/blur.wgsl", kBlurPatch},
  };
  for (const auto& [path, patch] : staged_patches) {
    FileDiff diff = build_file_diff(path, patch);
    // The rename's earlier path is set after parsing, matching the entry's old_path.
    if (path == "src/gpu/device.rs") diff.old_path = "src/gpu/adapter.rs";
    // insert_or_assign would replace a diff already under the key; every key built here is
    // distinct.
    loaded.diffs.insert_or_assign(DiffKey{std::string(path), true}, std::move(diff));
  }
  // Untracked files are keyed with staged=false alongside the unstaged ones.
  for (const auto& [path, patch] : unstaged_patches) {
    loaded.diffs.insert_or_assign(DiffKey{std::string(path), false}, build_file_diff(path, patch));
  }

  s.commits = sample_history();
  // build_history_graph writes each commit's lane into s.commits. Only the width is kept from the
  // returned graph.
  s.graph_width = build_history_graph(s.commits).width;

  // main is the current branch, so sample_remote later zeroes its ahead count of 2 on a push.
  // Remote-tracking rows have no upstream.
  s.branches = {
      branch("main", "a1b2c3d", "origin/main", 2, 0, true, false),
      branch("feature/wgpu-pipeline", "9f8e7d6", "origin/feature/wgpu-pipeline", 4, 1, false, false),
      branch("fix/scene-leak", "5c4b3a2", std::nullopt, 1, 0, false, false),
      branch("origin/main", "7d6e5f4", std::nullopt, 0, 0, false, true),
      branch("origin/feature/wgpu-pipeline", "3a2b1c0", std::nullopt, 0, 0, false, true),
  };
  // v0.3.0 has no message, as a lightweight tag would.
  s.tags = {
      TagEntry{"v0.4.0", "7d6e5f4", std::string(kReleaseSubject)},
      TagEntry{"v0.3.2", "2c3d4e5", "Hotfix: text shaping"},
      TagEntry{"v0.3.0", "8a9b0c1", std::nullopt},
  };
  // Stash ids are left empty, as StashEntry documents for this repository.
  s.stashes = {
      StashEntry{"WIP on main: experiment with msaa", "main", 0, ""},
      StashEntry{"WIP on feature/wgpu-pipeline: bind group cache", "feature/wgpu-pipeline", 1, ""},
  };
  s.remotes = {
      RemoteEntry{"origin", "git@git.example.org:team/renderer.git"},
      RemoteEntry{"upstream", "https://example.org/gfx/renderer-rs.git"},
  };
  return loaded;
}

// ---- in-memory edits -----------------------------------------------------------------------

namespace {

// The entry is taken by value so callers move it in. Rewriting `area` keeps each entry's area
// equal to the list that holds it.
void move_to(std::vector<ChangeEntry>& target, ChangeEntry entry, ChangeArea area) {
  entry.area = area;
  target.push_back(std::move(entry));
}

}  // namespace

// Example: toggling Untracked index 1 appends blur.wgsl to the end of the staged list as Added,
// leaving one untracked entry.
void sample_toggle_entry(RepositorySnapshot& snapshot, ChangeArea area, std::size_t index) {
  std::vector<ChangeEntry>& from = snapshot.list(area);
  if (index >= from.size()) return;
  ChangeEntry entry = std::move(from[index]);
  // Erasing shifts later entries, so their indices drop by one.
  from.erase(from.begin() + static_cast<std::ptrdiff_t>(index));
  // Staged entries go back to the working tree; the others are staged, an untracked file as
  // an addition.
  if (area == ChangeArea::Untracked) entry.kind = ChangeKind::Added;
  // Every area other than Staged, Conflicted included, moves to Staged.
  const ChangeArea to = area == ChangeArea::Staged ? ChangeArea::Unstaged : ChangeArea::Staged;
  move_to(snapshot.list(to), std::move(entry), to);
}

void sample_stage_everything(RepositorySnapshot& snapshot) {
  // Unstaged entries are appended first, then untracked ones, all after the entries already
  // staged.
  for (ChangeEntry& entry : snapshot.unstaged) move_to(snapshot.staged, std::move(entry), ChangeArea::Staged);
  for (ChangeEntry& entry : snapshot.untracked) {
    entry.kind = ChangeKind::Added;
    move_to(snapshot.staged, std::move(entry), ChangeArea::Staged);
  }
  // The loops leave moved-from entries behind, so the lists are cleared afterwards.
  snapshot.unstaged.clear();
  snapshot.untracked.clear();
}

void sample_unstage_everything(RepositorySnapshot& snapshot) {
  for (ChangeEntry& entry : snapshot.staged) move_to(snapshot.unstaged, std::move(entry), ChangeArea::Unstaged);
  snapshot.staged.clear();
}

HistoryGraph sample_commit(RepositorySnapshot& snapshot, std::string_view message, std::int64_t now) {
  CommitEntry commit;
  commit.files = std::move(snapshot.staged);
  // The moved-from vector is cleared so that staged is left empty.
  snapshot.staged.clear();

  // Sample ids only have to be distinct and stable: the commit count spread over seven digits.
  const std::uint64_t n = snapshot.commits.size();
  // Example: with the 8 sample commits, 8 * 503 + 2576 = 6600, which is "00019c8". Each new commit
  // raises the count by one and the number by 503.
  commit.id = fmt::format("{:07x}", n * 503 + 2576);
  // The new commit's one parent is the current newest commit; in an empty history it has none.
  if (!snapshot.commits.empty()) commit.parents.push_back(snapshot.commits.front().id);

  // The first line becomes the summary. Without a line feed, substr takes the whole message and
  // the body stays empty. Otherwise everything after the first line feed passes through text::trim
  // into the body.
  const std::size_t feed = message.find('\n');
  commit.summary = std::string(message.substr(0, feed));
  if (feed != std::string_view::npos) commit.body = std::string(text::trim(message.substr(feed + 1)));
  commit.author_name = snapshot.user_name;
  commit.author_email = snapshot.user_email;
  commit.date_label = "just now";
  commit.time = now;
  // The new commit takes HEAD and the current branch's label.
  commit.refs = {RefLabel{"HEAD", RefLabelKind::Head}, RefLabel{snapshot.head_label, RefLabelKind::Branch}};

  // HEAD and the branch label are removed from the previous newest commit so that each sits on one
  // commit. Other labels, such as a remote branch, stay.
  if (!snapshot.commits.empty()) {
    std::erase_if(snapshot.commits.front().refs, [&](const RefLabel& label) {
      return label.kind == RefLabelKind::Head || label.label == snapshot.head_label;
    });
  }
  // Inserting at the front keeps the list newest first.
  snapshot.commits.insert(snapshot.commits.begin(), std::move(commit));
  // The graph is rebuilt over the whole list, rewriting every commit's lane.
  HistoryGraph graph = build_history_graph(snapshot.commits);
  snapshot.graph_width = graph.width;
  return graph;
}

// Fetch returns at once. Only the current branch's counts change; other branches keep theirs.
void sample_remote(RepositorySnapshot& snapshot, SampleRemote operation) {
  if (operation == SampleRemote::Fetch) return;
  for (BranchEntry& entry : snapshot.branches) {
    if (!entry.is_current) continue;
    if (operation == SampleRemote::Pull) entry.behind = 0;
    if (operation == SampleRemote::Push) entry.ahead = 0;
  }
}

}  // namespace ordane::repo
