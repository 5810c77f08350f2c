// The Branches screen: a top bar with the current branch, its upstream state and the Push,
// Pull and Fetch buttons, over four cards listing the branches, tags, stashes and remotes.
// Presses run the commands of reference operations (check out, delete, apply a stash) or remote
// operations.
// Rows that would fall below a card's bottom are not drawn: the cards do not scroll.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "model/app_model.hpp"
#include "remote/operations.hpp"
#include "repo/snapshot.hpp"
#include "ui/hit.hpp"

namespace ordane::ui {

struct ReferencesInput {
  std::span<const repo::BranchEntry> branches;
  std::span<const repo::TagEntry> tags;
  std::span<const repo::StashEntry> stashes;
  std::span<const repo::RemoteEntry> remotes;
  // What HEAD shows ("main", "detached @ 1a2b3c4").
  std::string_view head_label;
  // The remote operation now running, if any.
  std::optional<remote::RemoteKind> running;
  // A repository on disk: the window then places the branch-name input in the top bar.
  bool repository_known = false;
  // The command a first press armed, if any: a branch whose deletion was refused for not
  // being merged then offers to delete it anyway.
  std::optional<model::Command> armed;
};

ReferencesInput references_input_from(const model::AppModel& model);

// The top bar's second line: the current branch's upstream ("no upstream" without one) and
// its arrows, or "detached" when no branch is current.
std::string upstream_line(std::span<const repo::BranchEntry> branches);
// "↑ahead ↓behind" for a branch row, or nothing when both are 0.
std::string branch_arrows(const repo::BranchEntry& branch);

void draw_references_panel(const ReferencesInput& in, const Rect& rect, UiFrame& f);

// The band over the top bar where a branch is created: the box of the branch-name input (the
// window places the input itself in it) and the button that creates the branch, enabled once
// the name is not blank. Nothing without a repository on disk or without room.
struct BranchBandInput {
  bool repository_known = false;
  std::string_view name;
};

BranchBandInput branch_band_input_from(const model::AppModel& model, std::string_view name);

void draw_branch_band(const BranchBandInput& in, const Rect& content, UiFrame& f);

}  // namespace ordane::ui
