// The newest commits in the order of libgit2's topological, time-ordered walk, found over the
// commit store (commit-graph, packs) instead of libgit2's own object parsing.
#pragma once

#include <git2.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "repo/commit_store.hpp"

namespace ordane::repo::detail {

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
