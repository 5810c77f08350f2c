// The resource tree Ordane publishes to the action framework: one resource per repository
// object, each with the actions that apply to it now. Built from the current snapshot every
// time the framework asks, so it never lags behind the window.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "framework/actions/registry.hpp"
#include "framework/actions/resource.hpp"
#include "model/app_model.hpp"
#include "repo/commit_diff.hpp"
#include "repo/snapshot.hpp"
#include "settings/view_settings.hpp"

namespace ordane::actions {

// The top-level resources: none while no repository is open (`snapshot` null), otherwise the
// one "ordane.repo" resource with everything below it. The view-setting actions describe, and
// carry, the opposite of `view`. An action that cannot be encoded (a name that is not UTF-8) is
// left out; the rest of the tree stands.
// `history`, when given, is the history loaded beyond the snapshot's first page, and
// `files_of` tells the files of the commits whose changes have been read.
struct HistoryResources {
  const std::vector<repo::CommitEntry>* history = nullptr;
  std::function<const repo::CommitChanges*(const std::string& id)> files_of;
};
std::vector<norv_actions::resource::Resource> build_resource_tree(
    const repo::RepositorySnapshot* snapshot, const settings::ViewSettings& view, const HistoryResources& extra = {});

// The tree of the model's current repository, with the view settings peeked from `document`
// (defaults without one; nothing is created in it).
std::vector<norv_actions::resource::Resource> resource_tree_of(
    const model::AppModel& model, const std::shared_ptr<settings::DocOwner>& document);

// Where the provider finds the settings document when it is asked (null while none is
// attached), since the toolkit hands the document over only after start-up.
using DocumentSource = std::function<std::shared_ptr<settings::DocOwner>()>;

// Publishes the model's tree on the registry; the model must outlive the provider.
norv_actions::registry::ProviderId add_resource_provider(
    norv_actions::registry::ActionRegistry& registry, const model::AppModel& model,
    DocumentSource document);

}  // namespace ordane::actions
