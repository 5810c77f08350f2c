// A snapshot in the terms of the git-CLI oracle (support/oracle.hpp), for comparing the two.
#pragma once

#include <string>

#include "repo/snapshot.hpp"
#include "support/oracle.hpp"

namespace ordane::test::oracle {

// The snapshot's three change lists as the oracle's status lists.
StatusLists lists_of(const repo::RepositorySnapshot& snapshot);

// The patch text a FileDiff stands for, from its first hunk header on.
std::string hunks_text(const repo::FileDiff& diff);

}  // namespace ordane::test::oracle
