// The newest commits in the order of libgit2's topological, time-ordered walk, found without
// sorting the whole history.
#pragma once

#include <git2.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "repo/commit_store.hpp"

namespace ordane::repo::detail {

// The first `limit` commits that a revision walk sorted with GIT_SORT_TOPOLOGICAL |
// GIT_SORT_TIME and seeded with `tips` would yield, in that order; or nothing when this history
// could make the answer differ from that walk's, in which case the caller runs the walk itself.
std::optional<std::vector<git_oid>> windowed_history(git_repository* repo, const CommitStore& store,
                                                     const std::vector<git_oid>& tips, std::size_t limit);

// The same first `limit` commits found by sorting everything the tips reach, the way libgit2's
// walk does, over `store` (so shallow commits are roots): one pass over parents and times. Nothing
// when a commit on the way is one the store cannot read; libgit2 must then be asked.
std::optional<std::vector<git_oid>> sorted_history(CommitStore& store, const std::vector<git_oid>& tips,
                                                   std::size_t limit);

}  // namespace ordane::repo::detail
