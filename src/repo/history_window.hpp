// The newest commits in the order of libgit2's topological, time-ordered walk, found over the
// commit store (commit-graph, packs) instead of libgit2's own object parsing.
#pragma once

#include <git2.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "repo/commit_store.hpp"
#include "repo/snapshot.hpp"

namespace ordane::repo::detail {

// The commits a history walk in `scope` starts from, in the order they are pushed onto it: HEAD
// (or, for all branches, every local branch when HEAD does not lead to a commit), then for all
// branches every branch, local and remote-tracking. Tags are peeled; refs that lead to no
// commit are left out.
std::vector<git_oid> history_tips(git_repository* repo, HistoryScope scope);

enum class HistoryMethod : std::uint8_t { Window, SortedPass, FullWalk };

// The first `limit` commits of libgit2's topological, time-ordered walk from `tips`: by the
// window when it can be sure, else by one sorted pass over the store, else (a commit the store
// cannot read) by libgit2's own walk, whose failed steps are skipped (a bounded number of
// them). `method` says which answered.
std::vector<git_oid> history_order(git_repository* repo, CommitStore& store, const std::vector<git_oid>& tips,
                                   std::size_t limit, HistoryMethod& method);

// The first `limit` commits that a revision walk sorted with GIT_SORT_TOPOLOGICAL |
// GIT_SORT_TIME and seeded with `tips` (in push order) would yield, in that order, read without
// sorting the whole history; or nothing when it cannot be sure of that order, in which case the
// caller runs sorted_history. It needs the generations of a commit-graph to be sure, and
// gives nothing at once without them.
std::optional<std::vector<git_oid>> windowed_history(CommitStore& store, const std::vector<git_oid>& tips,
                                                     std::size_t limit);

// The same commits found by sorting everything the tips reach the way libgit2's walk does: one
// pass over parents and times. Shallow commits are roots. Nothing when a commit on the way is
// one the store cannot read; libgit2 must then be asked.
std::optional<std::vector<git_oid>> sorted_history(CommitStore& store, const std::vector<git_oid>& tips,
                                                   std::size_t limit);

}  // namespace ordane::repo::detail
