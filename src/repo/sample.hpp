// The built-in demonstration repository and the in-memory edits the window makes to it.
//
// The sample is built without libgit2 and without touching any file. The window has no
// repository path while it shows it, so its controls edit the snapshot in memory through the
// functions below; the diff map is never changed by them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "repo/snapshot.hpp"

namespace ordane::repo {

LoadedSnapshot build_sample_snapshot();

// Moves the entry at `index` of `area`'s list to the other side: staged entries become
// unstaged, unstaged and untracked ones become staged (untracked ones as Added). An index
// beyond the list moves nothing.
void sample_toggle_entry(RepositorySnapshot& snapshot, ChangeArea area, std::size_t index);

// Appends every unstaged entry, then every untracked one (as Added), to the staged list.
void sample_stage_everything(RepositorySnapshot& snapshot);

// Appends every staged entry to the unstaged list.
void sample_unstage_everything(RepositorySnapshot& snapshot);

// Commits the staged entries as a new newest commit made at `now` (seconds since the epoch)
// and returns the rebuilt history graph, whose width is also stored in the snapshot. The
// caller has already refused an empty staged list and a blank message.
HistoryGraph sample_commit(RepositorySnapshot& snapshot, std::string_view message,
                           std::int64_t now);

enum class SampleRemote : std::uint8_t { Fetch, Pull, Push };

// Pull clears the current branch's behind count, push its ahead count; fetch changes nothing.
void sample_remote(RepositorySnapshot& snapshot, SampleRemote operation);

}  // namespace ordane::repo
