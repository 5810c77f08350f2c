// Hunks named as the window names them: by what the diff view shows.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "ops/index_ops.hpp"
#include "repo/snapshot.hpp"
#include "support/oracle.hpp"

namespace ordane::ops {

// The id of hunk `n` of `path` as the window shows it: the staged diff for unstaging, the
// working-tree diff otherwise. Past the last hunk, an id that no hunk has.
inline repo::HunkId shown_hunk(const test::GitRepo& repo, std::string_view path, std::size_t n,
                               HunkDirection direction = HunkDirection::Stage) {
  auto loaded = repo::load_snapshot(test::root(repo));
  EXPECT_TRUE(loaded);
  if (!loaded) return {};
  const auto found = loaded->diffs.find(repo::DiffKey{std::string(path), direction == HunkDirection::Unstage});
  if (found == loaded->diffs.end() || n >= found->second.hunks.size()) return {"@@ -0,0 +0,0 @@ none", 0};
  return repo::hunk_id(found->second, n);
}

}  // namespace ordane::ops
