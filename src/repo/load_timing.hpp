// load_snapshot with the time of each of its phases, for the benchmark. No promise beyond it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "repo/snapshot.hpp"

namespace ordane::repo::detail {

// (phase, seconds) in load order.
using PhaseTimes = std::vector<std::pair<std::string, double>>;

Result<LoadedSnapshot> load_snapshot_timed(std::string_view path, std::int64_t now, PhaseTimes* times,
                                           HistoryScope scope = HistoryScope::AllBranches);

}  // namespace ordane::repo::detail
