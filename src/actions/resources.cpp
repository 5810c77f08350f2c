// The resource tree. Ids, labels and kinds of the actions come from the vocabulary table; this
// file decides which resource offers which action, and when.
#include "actions/resources.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "actions/table.hpp"
#include "actions/vocabulary.hpp"
#include "core/text.hpp"
#include "framework/doc_writer.hpp"

namespace ordane::actions {

namespace {

using norv_actions::params::ActionArgs;
using norv_actions::resource::ActionSpec;
using norv_actions::resource::Resource;
using norv_actions::resource::TextParameter;
using settings::DiffLayout;
using settings::ViewSettings;

// Resource kinds, fixed ids and labels. Names inside ids are hex of their UTF-8 bytes, so no
// name brings a ":" (or a "/") of its own into an id.
constexpr std::string_view kRepoKind = "ordane.repo";
// Each kind doubles as an id prefix before ":". For example, a branch id is "ordane.branch:"
// followed by the hex of the branch name.
constexpr std::string_view kCollectionKind = "ordane.collection";
constexpr std::string_view kDiffKind = "ordane.diff";
constexpr std::string_view kConflictKind = "ordane.conflict";
constexpr std::string_view kCommitKind = "ordane.commit";
constexpr std::string_view kCommitFileKind = "ordane.commit-file";
constexpr std::string_view kBranchKind = "ordane.branch";
constexpr std::string_view kTagKind = "ordane.tag";
constexpr std::string_view kStashKind = "ordane.stash";
constexpr std::string_view kRemoteKind = "ordane.remote";
// Used when the snapshot's name is empty or only whitespace after trimming.
constexpr std::string_view kRepositoryFallbackLabel = "Repository";
// Between a change's path and its area name: space, em dash, space.
constexpr std::string_view kChangeLabelSeparator = " \u2014 ";

// Fixed id and label of one of the six group nodes placed under the repository.
struct Collection {
  std::string_view id;
  std::string_view label;
};
constexpr Collection kChanges{"ordane.changes", "Changes"};
constexpr Collection kHistory{"ordane.history", "History"};
constexpr Collection kBranches{"ordane.branches", "Branches"};
constexpr Collection kTags{"ordane.tags", "Tags"};
constexpr Collection kStashes{"ordane.stashes", "Stashes"};
constexpr Collection kRemotes{"ordane.remotes", "Remotes"};

// Hex of the raw bytes. Ids therefore stay exact and free of ":" even for names that are not
// UTF-8, while labels use lossy_utf8.
std::string hex(std::string_view text) { return text::hex_of(text); }

// ---- Actions from the table ----

// The action carrying `operation`; nothing when the operation cannot be encoded.
template <class T>
std::optional<ActionSpec> operation_action(const T& operation) {
  // When encoding fails (for instance, an entry with no wire form), nothing is returned, and add()
  // leaves the resource without that action.
  const auto& entry = table::operation_entry<T>();
  auto encoded = encode_operation(kOperationType, operation);
  if (!encoded) return std::nullopt;
  ActionSpec spec(std::string(entry.action.id), std::string(entry.action.label), entry.kind,
                  std::move(*encoded));
  if (entry.action.mark == table::Mark::Destructive) spec = std::move(spec).destructive();
  return spec;
}

// The action that asks for a text and builds operation `T` from it with `build`.
template <class T>
ActionSpec parameter_action(BuildResult (*build)(const ActionArgs&)) {
  // The builder runs only when the action is invoked with the user's text, so nothing is encoded
  // at this point. The description is attached only when the table provides one.
  const auto& entry = table::operation_entry<T>();
  // An empty text is left to the dispatcher, whose own checks name what is missing.
  TextParameter parameter{std::string(entry.action.parameter), std::string(entry.action.placeholder),
                          false};
  ActionSpec spec(std::string(entry.action.id), std::string(entry.action.label), entry.kind,
                  std::move(parameter), build);
  if (!entry.action.description.empty()) {
    spec = std::move(spec).with_description(std::string(entry.action.description));
  }
  return spec;
}

// A view-setting toggle: labelled by the current state `on`, carrying `flipped`.
template <class T>
std::optional<ActionSpec> toggle_action(bool on, T flipped) {
  // The label follows the current state, and the payload carries the opposite one. For example,
  // with wrap_lines on, the action shows label_when_on and sends SetWrapLines{false}.
  const auto& entry = table::action_entry<T>();
  auto encoded = encode_action(flipped);
  if (!encoded) return std::nullopt;
  return ActionSpec(std::string(entry.action.id),
                    std::string(on ? entry.action.label_when_on : entry.action.label), entry.kind,
                    std::move(*encoded));
}

// Silently drops an action that could not be built.
void add(Resource& resource, std::optional<ActionSpec> action) {
  if (action) resource.add_action(std::move(*action));
}

// ---- Resources ----

Resource collection(const Collection& c) {
  return Resource(std::string(c.id), std::string(kCollectionKind), std::string(c.label));
}

void add_repository_actions(Resource& repo, const ViewSettings& view) {
  // When the layout is split, the toggle carries the unified layout name; otherwise it carries
  // split. The history scope below works the same way: current-branch scope offers all branches,
  // and vice versa.
  const bool split = view.diff_layout == DiffLayout::Split;
  add(repo, toggle_action(split, settings::SetDiffLayout{
                                     std::string(split ? settings::kLayoutUnified : settings::kLayoutSplit)}));
  add(repo, toggle_action(view.syntax_highlight, settings::SetSyntaxHighlight{!view.syntax_highlight}));
  add(repo, toggle_action(view.show_whitespace, settings::SetShowWhitespace{!view.show_whitespace}));
  add(repo, toggle_action(view.wrap_lines, settings::SetWrapLines{!view.wrap_lines}));
  const bool current = view.history_scope == settings::HistoryScope::CurrentBranch;
  add(repo, toggle_action(current, settings::SetHistoryScope{std::string(
                                       settings::scope_name(current ? settings::HistoryScope::AllBranches
                                                                    : settings::HistoryScope::CurrentBranch))}));
  add(repo, operation_action(ShowChanges{}));
  add(repo, operation_action(ShowHistory{}));
  add(repo, operation_action(ShowBranches{}));
  add(repo, operation_action(StageAll{}));
  add(repo, operation_action(UnstageAll{}));
  repo.add_action(parameter_action<Commit>(build_commit));
  repo.add_action(parameter_action<Amend>(build_amend));
  repo.add_action(parameter_action<CreateBranch>(build_create_branch));
  repo.add_action(parameter_action<SaveStash>(build_save_stash));
}

// A conflicted file is no diff: it is settled, not staged or discarded.
Resource conflict_resource(const repo::ChangeEntry& entry) {
  // Id and label both come from the path alone, since a conflicted path appears once. Opening it
  // still passes the entry's own area name.
  Resource r(fmt::format("{}:{}", kConflictKind, hex(entry.path)), std::string(kConflictKind),
             text::lossy_utf8(entry.path) + std::string(kChangeLabelSeparator) +
                 std::string(repo::conflict_kind_text(entry.conflict)));
  add(r, operation_action(OpenChange{std::string(repo::change_area_name(entry.area)), entry.path}));
  add(r, operation_action(TakeOurs{entry.path}));
  add(r, operation_action(TakeTheirs{entry.path}));
  add(r, operation_action(MarkResolved{entry.path}));
  add(r, operation_action(ForceMarkResolved{entry.path}));
  return r;
}

Resource change_resource(const repo::ChangeEntry& entry) {
  // The entry's own area, not its list's, names it: a conflicted file listed with the staged
  // changes still counts as a working-tree change.
  const std::string area(repo::change_area_name(entry.area));
  // The area is part of the id, so a path listed both as staged and as unstaged gets two distinct
  // resources. Staged entries offer only unstaging; all others offer staging and discarding.
  Resource r(fmt::format("{}:{}:{}", kDiffKind, area, hex(entry.path)), std::string(kDiffKind),
             text::lossy_utf8(entry.path) + std::string(kChangeLabelSeparator) + area);
  add(r, operation_action(OpenChange{area, entry.path}));
  if (entry.area == repo::ChangeArea::Staged) {
    add(r, operation_action(UnstageFile{entry.path}));
  } else {
    add(r, operation_action(StageFile{entry.path}));
    add(r, operation_action(DiscardFile{entry.path}));
  }
  return r;
}

Resource commit_file_resource(const std::string& id, const std::string& path) {
  // The commit id is part of the id, so the same path changed in two commits gives two resources.
  // The commit id itself is not hex-encoded.
  Resource r(fmt::format("{}:{}:{}", kCommitFileKind, id, hex(path)), std::string(kCommitFileKind), text::lossy_utf8(path));
  add(r, operation_action(OpenCommitFile{id, path}));
  return r;
}

// A commit's files are those the demonstration data lists, else those read for it.
Resource commit_resource(const repo::CommitEntry& commit, const HistoryResources& extra) {
  // Labelled by the commit summary; the id uses the commit id as it stands.
  Resource r(fmt::format("{}:{}", kCommitKind, commit.id), std::string(kCommitKind), commit.summary);
  add(r, operation_action(OpenCommit{commit.id}));
  for (const repo::ChangeEntry& file : commit.files) r.add_child(commit_file_resource(commit.id, file.path));
  // Files read for the commit are consulted only when the commit lists none and a lookup was
  // given. A null result from files_of leaves the commit without children.
  if (!commit.files.empty() || !extra.files_of) return r;
  if (const repo::CommitChanges* changes = extra.files_of(commit.id)) {
    for (const repo::CommitFileChange& file : changes->files) r.add_child(commit_file_resource(commit.id, file.path));
  }
  return r;
}

Resource branch_resource(const repo::BranchEntry& branch) {
  Resource r(fmt::format("{}:{}", kBranchKind, hex(branch.name)), std::string(kBranchKind), branch.name);
  // The current branch is offered no actions. Remote-tracking branches can be checked out or
  // merged but not deleted.
  if (branch.is_current) return r;
  add(r, operation_action(CheckoutBranch{branch.name}));
  add(r, operation_action(MergeBranch{branch.name}));
  if (!branch.is_remote) {
    add(r, operation_action(DeleteBranch{branch.name}));
    add(r, operation_action(ForceDeleteBranch{branch.name}));
  }
  return r;
}

Resource stash_resource(const repo::StashEntry& stash) {
  // Stashes are identified by their index, written as a number rather than hex. Each action
  // carries both the index and the stash id.
  Resource r(fmt::format("{}:{}", kStashKind, stash.index), std::string(kStashKind), stash.message);
  add(r, operation_action(ApplyStash{stash.index, stash.id}));
  add(r, operation_action(PopStash{stash.index, stash.id}));
  add(r, operation_action(DropStash{stash.index, stash.id}));
  return r;
}

Resource remote_resource(const repo::RemoteEntry& remote) {
  Resource r(fmt::format("{}:{}", kRemoteKind, hex(remote.name)), std::string(kRemoteKind), remote.name);
  // These are the remote operations that dispatch starts under a lifecycle, and refuses when no
  // lifecycle is given.
  add(r, operation_action(Fetch{remote.name}));
  add(r, operation_action(Pull{remote.name}));
  add(r, operation_action(Push{remote.name}));
  return r;
}

}  // namespace

std::vector<Resource> build_resource_tree(const repo::RepositorySnapshot* snapshot, const ViewSettings& view,
                                          const HistoryResources& extra) {
  // With no snapshot there is no tree at all, not even a repository node.
  if (snapshot == nullptr) return {};
  const repo::RepositorySnapshot& s = *snapshot;
  const std::string_view label = text::trim(s.name);
  // The id hashes the path, or the name when the path is empty; the label is the trimmed name.
  Resource repo(fmt::format("{}:{}", kRepoKind, hex(s.path.empty() ? s.name : s.path)),
                std::string(kRepoKind),
                std::string(label.empty() ? kRepositoryFallbackLabel : label));
  add_repository_actions(repo, view);
  // Aborting is offered for any operation in progress except a rebase.
  if (s.state.in_progress() && s.state.operation != repo::OperationInProgress::Rebase) {
    add(repo, operation_action(AbortMerge{}));
  }

  Resource changes = collection(kChanges);
  // Children are added in a fixed order: conflicted files first, then staged, unstaged and
  // untracked changes.
  for (const repo::ChangeEntry& entry : s.conflicted) changes.add_child(conflict_resource(entry));
  for (const auto* list : {&s.staged, &s.unstaged, &s.untracked}) {
    for (const repo::ChangeEntry& entry : *list) changes.add_child(change_resource(entry));
  }
  Resource history = collection(kHistory);
  history.add_action(parameter_action<SearchHistory>(build_search_history));
  // The loaded history, when given, replaces the snapshot's own commit list.
  for (const repo::CommitEntry& commit : extra.history != nullptr ? *extra.history : s.commits) {
    history.add_child(commit_resource(commit, extra));
  }
  Resource branches = collection(kBranches);
  for (const repo::BranchEntry& branch : s.branches) branches.add_child(branch_resource(branch));
  Resource tags = collection(kTags);
  for (const repo::TagEntry& tag : s.tags) {
    tags.add_child(Resource(fmt::format("{}:{}", kTagKind, hex(tag.name)), std::string(kTagKind), tag.name));
  }
  Resource stashes = collection(kStashes);
  for (const repo::StashEntry& stash : s.stashes) stashes.add_child(stash_resource(stash));
  Resource remotes = collection(kRemotes);
  for (const repo::RemoteEntry& remote : s.remotes) remotes.add_child(remote_resource(remote));

  // The six collections are moved in, in a fixed order. The locals are left moved-from and are not
  // used again.
  for (Resource* c : {&changes, &history, &branches, &tags, &stashes, &remotes}) {
    repo.add_child(std::move(*c));
  }
  // The tree always has exactly one root, the repository, whenever there is a snapshot.
  std::vector<Resource> top;
  top.push_back(std::move(repo));
  return top;
}

std::vector<Resource> resource_tree_of(const model::AppModel& model,
                                       const std::shared_ptr<settings::DocOwner>& document) {
  // Without a settings document, toggles are labelled from default view settings.
  const ViewSettings view = document ? settings::peek_settings(*document) : ViewSettings{};
  if (model.no_repository()) return {};
  // The lookup captures the model by reference and consults only its cached changes for the
  // current merge view, so it must not outlive this call.
  const HistoryResources extra{&model.history().commits(), [&model](const std::string& id) {
                                 return model.history().cached_changes(id, model.merge_view);
                               }};
  return build_resource_tree(&model.snapshot(), view, extra);
}

norv_actions::registry::ProviderId add_resource_provider(norv_actions::registry::ActionRegistry& registry,
                                                         const model::AppModel& model,
                                                         DocumentSource document) {
  // The provider keeps a reference to the model, so the model must outlive the registration. The
  // document source is asked again on every call, and an empty source means default settings.
  return registry.add_resource_provider([&model, document = std::move(document)] {
    return resource_tree_of(model, document ? document() : nullptr);
  });
}

}  // namespace ordane::actions
