// The resource tree of real repositories made by the git CLI, of the demonstration repository
// and of the start page.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "actions/resources.hpp"
#include "actions/vocabulary.hpp"
#include "framework/doc_writer.hpp"
#include "framework/durable_store.hpp"
#include "repo/sample.hpp"
#include "support/fixture.hpp"

namespace ordane::actions {
namespace {

using norv_actions::resource::ActionSpec;
using norv_actions::resource::Resource;
using settings::DiffLayout;
using settings::ViewSettings;
using test::GitRepo;

// One line per resource and per action, indented by depth:
//   id [kind] label
//     · action-id "label" kind [destructive] (parameter label / placeholder) payload
std::string render_action(const ActionSpec& a) {
  // Builds the part every action has, in a fixed order: id, quoted label and the kind's name from
  // kind_name. The optional pieces are appended after it in the same order every time, so the
  // expected strings below can be compared exactly.
  std::string line = fmt::format("· {} \"{}\" {}", a.id(), a.label(), norv_actions::action::kind_name(a.kind()));
  // The marker is appended only when the action is destructive, so non-destructive actions carry
  // no flag at all.
  if (a.is_destructive()) line += " destructive";
  // An action that asks for a value shows its parameter as "(label / placeholder)". In the
  // expected trees below, such actions show no payload after it.
  if (a.parameter()) line += fmt::format(" ({} / {})", a.parameter()->label, a.parameter()->placeholder);
  // fixed() returns a pointer that is null when the action has no encoded action of its own. When
  // present, its type name and payload text follow, e.g. ordane.operation "ShowChanges".
  if (const EncodedAction* fixed = a.fixed()) line += fmt::format(" {} {}", fixed->type_name, fixed->payload);
  return line;
}

// Pre-order walk: the resource's own line, then its actions two spaces deeper, then each child at
// depth + 1. The output therefore follows the tree's own order of resources and actions.
void render(const Resource& r, int depth, std::string& out) {
  // Two spaces per level. Depth starts at 0 and only grows in these calls.
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  out += fmt::format("{}{} [{}] {}\n", indent, r.id(), r.kind(), r.label());
  for (const ActionSpec& a : r.actions()) out += indent + "  " + render_action(a) + "\n";
  for (const Resource& child : r.children()) render(child, depth + 1, out);
}

// Top-level resources all start at depth 0 and are concatenated in order. An empty tree renders as
// an empty string.
std::string render(const std::vector<Resource>& tree) {
  std::string out;
  for (const Resource& r : tree) render(r, 0, out);
  return out;
}

// The lines of the repository resource's own actions, which every tree shares.
const std::string kRepositoryActions =
    "  · diff-layout \"Diff layout: side-by-side\" view-setting ordane.action "
    "{\"SetDiffLayout\":{\"layout\":\"split\"}}\n"
    "  · syntax-highlight \"Turn off syntax highlighting\" view-setting ordane.action "
    "{\"SetSyntaxHighlight\":{\"on\":false}}\n"
    "  · show-whitespace \"Show whitespace\" view-setting ordane.action "
    "{\"SetShowWhitespace\":{\"on\":true}}\n"
    "  · wrap-lines \"Wrap long lines\" view-setting ordane.action {\"SetWrapLines\":{\"on\":true}}\n"
    "  · history-scope \"History: current branch\" view-setting ordane.action "
    "{\"SetHistoryScope\":{\"scope\":\"current\"}}\n"
    "  · show-changes \"Show changes\" navigation ordane.operation \"ShowChanges\"\n"
    "  · show-history \"Show history\" navigation ordane.operation \"ShowHistory\"\n"
    "  · show-branches \"Show branches and remotes\" navigation ordane.operation \"ShowBranches\"\n"
    "  · stage-all \"Stage all changes\" change ordane.operation \"StageAll\"\n"
    "  · unstage-all \"Unstage all changes\" change ordane.operation \"UnstageAll\"\n"
    "  · commit \"Commit staged changes\" change (Commit message / summary)\n"
    "  · amend \"Amend last commit\" change (Commit message / summary)\n"
    "  · create-branch \"Create branch\" change (Branch name / feature/name)\n"
    "  · save-stash \"Stash working changes\" change (Stash message / work in progress)\n";

// Each byte becomes two lowercase hex digits. The char is read as unsigned so bytes above 0x7f
// give digits like "ff" rather than a negative value. For example, "a.txt" gives 612e747874.
// Resource ids use this form, so any path bytes fit in an id.
std::string hex(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) out += fmt::format("{:02x}", c);
  return out;
}

// A failed load is recorded as a test failure, but the function still returns the empty model, so
// the caller's own checks report what follows.
model::AppModel open_model(const GitRepo& repo) {
  model::AppModel model;
  auto loaded = repo::load_snapshot(repo.path().string());
  EXPECT_TRUE(loaded);
  if (loaded) model.show_repository(repo.path().string(), std::move(*loaded));
  return model;
}

// One repository holding a commit, a stash, a local and a remote branch, a tag, a remote, a file
// changed in both areas and an untracked file, compared line by line with the whole rendered tree.
TEST(ResourceTree, DescribesEveryObjectOfARealRepository) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  // The commit id is kept to check the commit resource's id and to point origin/main at it.
  const std::string base = repo.commit_all("base");
  repo.write("a.txt", "stashed\n");
  // The stash puts a.txt back to "one\n" and becomes stash 0, listed as "On main: keep this".
  repo.git({"stash", "push", "-q", "-m", "keep this"});
  repo.git({"branch", "feature"});
  repo.git({"tag", "v1"});
  // The remote's URL is never contacted; update-ref gives origin/main a ref without any fetch.
  repo.git({"remote", "add", "origin", "/nowhere"});
  repo.git({"update-ref", "refs/remotes/origin/main", base});
  // a.txt both staged and unstaged; a non-ASCII untracked path.
  repo.write("a.txt", "staged\n");
  repo.git({"add", "a.txt"});
  repo.write("a.txt", "unstaged\n");
  // Its id is the hex of the UTF-8 bytes (two per accented letter), while its label keeps the text
  // as written.
  repo.write("\u00e9t\u00e9.txt", "new\n");

  model::AppModel model = open_model(repo);
  // The repository resource is labelled with its folder's name.
  const std::string name = repo.path().filename().string();
  // The current branch main shows no actions, origin/main offers only checkout and merge, and the
  // tag none. Collections come in the order changes, history, branches, tags, stashes, remotes.
  const std::string expected =
      fmt::format("ordane.repo:{} [ordane.repo] {}\n", hex(repo.path().string()), name) + kRepositoryActions +
      "  ordane.changes [ordane.collection] Changes\n"
      "    ordane.diff:staged:612e747874 [ordane.diff] a.txt \u2014 staged\n"
      "      · open \"Open diff\" navigation ordane.operation "
      "{\"OpenChange\":{\"area\":\"staged\",\"path\":\"a.txt\"}}\n"
      "      · unstage \"Unstage file\" change ordane.operation {\"UnstageFile\":{\"path\":\"a.txt\"}}\n"
      "    ordane.diff:unstaged:612e747874 [ordane.diff] a.txt \u2014 unstaged\n"
      "      · open \"Open diff\" navigation ordane.operation "
      "{\"OpenChange\":{\"area\":\"unstaged\",\"path\":\"a.txt\"}}\n"
      "      · stage \"Stage file\" change ordane.operation {\"StageFile\":{\"path\":\"a.txt\"}}\n"
      "      · discard \"Discard file changes\" change destructive ordane.operation "
      "{\"DiscardFile\":{\"path\":\"a.txt\"}}\n"
      "    ordane.diff:untracked:c3a974c3a92e747874 [ordane.diff] \u00e9t\u00e9.txt \u2014 untracked\n"
      "      · open \"Open diff\" navigation ordane.operation "
      "{\"OpenChange\":{\"area\":\"untracked\",\"path\":\"\u00e9t\u00e9.txt\"}}\n"
      "      · stage \"Stage file\" change ordane.operation {\"StageFile\":{\"path\":\"\u00e9t\u00e9.txt\"}}\n"
      "      · discard \"Discard file changes\" change destructive ordane.operation "
      "{\"DiscardFile\":{\"path\":\"\u00e9t\u00e9.txt\"}}\n"
      "  ordane.history [ordane.collection] History\n"
      "    · search \"Search history\" navigation (Search / text or path:P)\n" +
      fmt::format("    ordane.commit:{0} [ordane.commit] base\n"
                  "      · open \"Open commit\" navigation ordane.operation {{\"OpenCommit\":{{\"id\":\"{0}\"}}}}\n",
                  base) +
      "  ordane.branches [ordane.collection] Branches\n"
      "    ordane.branch:66656174757265 [ordane.branch] feature\n"
      "      · checkout \"Check out branch\" change ordane.operation {\"CheckoutBranch\":{\"name\":\"feature\"}}\n"
      "      · merge \"Merge into current\" change ordane.operation {\"MergeBranch\":{\"name\":\"feature\"}}\n"
      "      · delete \"Delete branch\" change destructive ordane.operation "
      "{\"DeleteBranch\":{\"name\":\"feature\"}}\n"
      "      · force-delete \"Delete branch even if not merged\" change destructive ordane.operation "
      "{\"ForceDeleteBranch\":{\"name\":\"feature\"}}\n"
      "    ordane.branch:6d61696e [ordane.branch] main\n"
      "    ordane.branch:6f726967696e2f6d61696e [ordane.branch] origin/main\n"
      "      · checkout \"Check out branch\" change ordane.operation "
      "{\"CheckoutBranch\":{\"name\":\"origin/main\"}}\n"
      "      · merge \"Merge into current\" change ordane.operation {\"MergeBranch\":{\"name\":\"origin/main\"}}\n"
      "  ordane.tags [ordane.collection] Tags\n"
      "    ordane.tag:7631 [ordane.tag] v1\n"
      "  ordane.stashes [ordane.collection] Stashes\n"
      "    ordane.stash:0 [ordane.stash] On main: keep this\n"
      "      · apply \"Apply stash\" change ordane.operation {\"ApplyStash\":{\"index\":0}}\n"
      "      · pop \"Pop stash\" change ordane.operation {\"PopStash\":{\"index\":0}}\n"
      "      · drop \"Drop stash\" change destructive ordane.operation {\"DropStash\":{\"index\":0}}\n"
      "  ordane.remotes [ordane.collection] Remotes\n"
      "    ordane.remote:6f726967696e [ordane.remote] origin\n"
      "      · fetch \"Fetch remote\" change ordane.operation {\"Fetch\":{\"remote\":\"origin\"}}\n"
      "      · pull \"Pull from remote\" change ordane.operation {\"Pull\":{\"remote\":\"origin\"}}\n"
      "      · push \"Push to remote\" change ordane.operation {\"Push\":{\"remote\":\"origin\"}}\n";
  // The second argument is null here, and the repository's toggles come out as in
  // kRepositoryActions.
  EXPECT_EQ(render(resource_tree_of(model, nullptr)), expected);
}

// With HEAD detached no branch is current, so every local branch, main included, gets all four
// actions, unlike main in the first test.
TEST(ResourceTree, OnADetachedHeadEveryLocalBranchCanBeCheckedOutAndDeleted) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("base");
  repo.git({"branch", "other"});
  repo.git({"checkout", "-q", "--detach"});
  model::AppModel model = open_model(repo);
  const auto tree = resource_tree_of(model, nullptr);
  // The tree has a single top-level resource, the repository.
  ASSERT_EQ(tree.size(), 1U);
  // find returns null when no resource with that id lies below.
  const Resource* branches = tree[0].find("ordane.branches");
  ASSERT_NE(branches, nullptr);
  // main and other.
  ASSERT_EQ(branches->children().size(), 2U);
  for (const Resource& branch : branches->children()) {
    // Names the branch in any failure inside the loop.
    SCOPED_TRACE(branch.label());
    ASSERT_EQ(branch.actions().size(), 4U);
    EXPECT_EQ(branch.actions()[0].id(), "checkout");
    EXPECT_EQ(branch.actions()[1].id(), "merge");
    EXPECT_EQ(branch.actions()[2].id(), "delete");
    EXPECT_EQ(branch.actions()[3].id(), "force-delete");
  }
}

// In the middle of a merge a conflicted file is a resource of its own, settled and never staged
// or discarded, and the repository can abort the merge.
TEST(ResourceTree, AConflictIsSettledNotStagedAndTheMergeCanBeAborted) {
  GitRepo repo;
  // Leaves the repository mid-merge with a.txt conflicting.
  test::merge_with_conflict(repo, "a.txt");
  model::AppModel model = open_model(repo);
  const auto tree = resource_tree_of(model, nullptr);
  ASSERT_EQ(tree.size(), 1U);
  std::vector<std::string> repo_actions;
  // Only the presence of abort-merge is checked, not its position among the repository's actions.
  for (const auto& action : tree[0].actions()) repo_actions.push_back(action.id());
  EXPECT_NE(std::ranges::find(repo_actions, "abort-merge"), repo_actions.end());
  const Resource* changes = tree[0].find("ordane.changes");
  ASSERT_NE(changes, nullptr);
  // The conflicted file is the only change: it is not also listed as a staged or unstaged diff.
  ASSERT_EQ(changes->children().size(), 1U);
  const Resource& conflict = changes->children()[0];
  // A conflict has its own id prefix, still keyed by the hex of its path.
  EXPECT_EQ(conflict.id(), "ordane.conflict:" + hex("a.txt"));
  EXPECT_EQ(conflict.label(), "a.txt \u2014 both modified");
  std::vector<std::string> ids;
  for (const auto& action : conflict.actions()) ids.push_back(action.id());
  // The order is fixed, and there is no stage or discard action.
  EXPECT_EQ(ids, (std::vector<std::string>{"open", "take-ours", "take-theirs", "mark-resolved", "force-mark-resolved"}));
}

// Each toggle's label names the state it would switch to, and its payload carries that state.
TEST(ResourceTree, ToggleActionsDescribeAndCarryTheOppositeOfTheCurrentSetting) {
  // A view setting paired with the five toggle lines it should produce.
  struct Row {
    ViewSettings view;
    std::string_view lines;
  };
  // The two rows set every field to opposite values, so each toggle is seen in both of its states.
  const Row rows[] = {
      {{DiffLayout::Split, true, false, true, settings::HistoryScope::CurrentBranch},
       "· diff-layout \"Diff layout: unified\" view-setting ordane.action "
       "{\"SetDiffLayout\":{\"layout\":\"unified\"}}\n"
       "· syntax-highlight \"Turn on syntax highlighting\" view-setting ordane.action "
       "{\"SetSyntaxHighlight\":{\"on\":true}}\n"
       "· show-whitespace \"Hide whitespace\" view-setting ordane.action "
       "{\"SetShowWhitespace\":{\"on\":false}}\n"
       "· wrap-lines \"Stop wrapping long lines\" view-setting ordane.action "
       "{\"SetWrapLines\":{\"on\":false}}\n"
       "· history-scope \"History: all branches\" view-setting ordane.action "
       "{\"SetHistoryScope\":{\"scope\":\"all\"}}\n"},
      {{DiffLayout::Unified, false, true, false, settings::HistoryScope::AllBranches},
       "· diff-layout \"Diff layout: side-by-side\" view-setting ordane.action "
       "{\"SetDiffLayout\":{\"layout\":\"split\"}}\n"
       "· syntax-highlight \"Turn off syntax highlighting\" view-setting ordane.action "
       "{\"SetSyntaxHighlight\":{\"on\":false}}\n"
       "· show-whitespace \"Show whitespace\" view-setting ordane.action "
       "{\"SetShowWhitespace\":{\"on\":true}}\n"
       "· wrap-lines \"Wrap long lines\" view-setting ordane.action {\"SetWrapLines\":{\"on\":true}}\n"
       "· history-scope \"History: current branch\" view-setting ordane.action "
       "{\"SetHistoryScope\":{\"scope\":\"current\"}}\n"},
  };
  // A default-constructed snapshot has no name, so the repository label falls back to
  // "Repository".
  const repo::RepositorySnapshot snapshot;  // a bare repository without a name
  for (const Row& row : rows) {
    // build_resource_tree takes the snapshot and settings directly, without a model.
    const auto tree = build_resource_tree(&snapshot, row.view);
    ASSERT_EQ(tree.size(), 1U);
    EXPECT_EQ(tree[0].label(), "Repository");
    std::string lines;
    // The first five actions are the view-setting toggles, in the same order as
    // kRepositoryActions.
    for (std::size_t i = 0; i < 5; ++i) lines += render_action(tree[0].actions()[i]) + "\n";
    EXPECT_EQ(lines, row.lines);
  }
}

TEST(ResourceTree, IsEmptyWithoutARepositoryAndListsCommitFilesOfTheSample) {
  // Both a null snapshot and an empty model give no resources at all, which is what the start page
  // lists.
  EXPECT_TRUE(build_resource_tree(nullptr, ViewSettings{}).empty());
  EXPECT_TRUE(resource_tree_of(model::AppModel{}, nullptr).empty());

  model::AppModel model;
  model.show_sample(repo::build_sample_snapshot());
  const auto tree = resource_tree_of(model, nullptr);
  ASSERT_EQ(tree.size(), 1U);
  // The sample repository is keyed by the hex of its path, as a real repository is.
  EXPECT_EQ(tree[0].id(), "ordane.repo:" + hex(model.snapshot().path));
  EXPECT_EQ(tree[0].label(), model.snapshot().name);
  const repo::CommitEntry& newest = model.snapshot().commits.at(0);
  // A commit id goes into its resource id as is, not hex-encoded.
  const Resource* commit = tree[0].find("ordane.commit:" + newest.id);
  ASSERT_NE(commit, nullptr);
  // One child per file of the commit.
  ASSERT_EQ(commit->children().size(), newest.files.size());
  // Ensures index 0 below exists.
  ASSERT_FALSE(newest.files.empty());
  // A commit file's id joins the commit id and the hex of the path, so the same path in two
  // commits gives two ids.
  EXPECT_EQ(commit->children()[0].id(),
            "ordane.commit-file:" + newest.id + ":" + hex(newest.files[0].path));
  EXPECT_EQ(commit->children()[0].label(), newest.files[0].path);
  // A commit's file opens its diff.
  ASSERT_EQ(commit->children()[0].actions().size(), 1U);
  // The only action is "open".
  EXPECT_EQ(commit->children()[0].actions()[0].id(), "open");
}

// A provider added once reads the model and settings document on every call, so later changes show
// up without registering again.
TEST(ResourceTree, TheRegistryAlwaysGetsTheCurrentRepositoryAndSettings) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("base");
  repo.write("a.txt", "two\n");
  model::AppModel model = open_model(repo);

  // The durable store lives in a temporary folder for this test only.
  test::TempDir dir;
  auto store = durable_store::DurableStore::open(dir.path());
  ASSERT_TRUE(store);
  // The store is moved into the document owner, so it must not be used after this line.
  auto opened = app_state::doc_writer::DocOwner::open(std::move(*store));
  ASSERT_TRUE(opened);
  std::shared_ptr<settings::DocOwner> document = *opened;

  norv_actions::registry::ActionRegistry registry;
  // The model is captured by reference and the document through a callback, so each resources()
  // call sees their current state.
  add_resource_provider(registry, model, [&] { return document; });
  // a.txt was changed after the commit and not staged.
  EXPECT_NE(registry.resources().at(0).find("ordane.diff:unstaged:612e747874"), nullptr);
  // Asking for the tree peeks at the settings: nothing is created in the document.
  EXPECT_FALSE(document->root().contains("settings"));

  // Staging everything and switching to split layout must both show up in the next listing from
  // the same registry.
  ASSERT_TRUE(model.apply(model::command::StageAll{}));
  ASSERT_TRUE(settings::apply_action(settings::SetDiffLayout{"split"}, *document));
  const auto tree = registry.resources();
  EXPECT_EQ(tree.at(0).find("ordane.diff:unstaged:612e747874"), nullptr);
  EXPECT_NE(tree.at(0).find("ordane.diff:staged:612e747874"), nullptr);
  // With split layout set, the first toggle offers the way back to unified.
  EXPECT_EQ(tree.at(0).actions().at(0).label(), "Diff layout: unified");
}

}  // namespace
}  // namespace ordane::actions
