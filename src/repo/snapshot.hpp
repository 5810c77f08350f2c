// The read-only picture of one repository that the whole window works from.
//
// load_snapshot builds it through libgit2: the three change lists with the parsed
// diff of every changed file, the newest kHistoryLimit commits with their graph lanes, the
// branches, tags, stashes and remotes, the state of HEAD and the committer identity. A
// snapshot is never changed after it is built; every change to the repository is followed by a
// new load that replaces the old snapshot whole.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "repo/conflict_view.hpp"
#include "repo/diff.hpp"

namespace ordane::repo {

// At most this many commits are loaded, newest first.
inline constexpr std::size_t kHistoryLimit = 400;

// Encoded operations name the areas "staged", "unstaged", "untracked" and "conflicted".
enum class ChangeArea : std::uint8_t {
  Staged = 0,
  Unstaged = 1,
  Untracked = 2,
  // Files the index holds in conflict stages: neither staged nor a working-tree change, but
  // what a merge, cherry-pick, revert, rebase or stash left for the user to resolve.
  Conflicted = 3,
};

// How a conflicted file came to be, from the stages the index holds for it (base, ours,
// theirs), in git's words.
enum class ConflictKind : std::uint8_t {
  None = 0,
  BothModified = 1,  // all three
  AddedByBoth = 2,   // ours and theirs
  DeletedByUs = 3,   // base and theirs
  DeletedByThem = 4, // base and ours
  AddedByUs = 5,     // ours only
  AddedByThem = 6,   // theirs only
  DeletedByBoth = 7, // base only
};
std::string_view conflict_kind_text(ConflictKind kind);

enum class ChangeKind : std::uint8_t {
  Added = 0,
  Modified = 1,
  Deleted = 2,
  Renamed = 3,
  Untracked = 4,
  Conflicted = 5,
};

// The one-letter code of a kind, taken by index from "AMDR?!".
std::string_view change_kind_letter(ChangeKind kind);
// "staged", "unstaged" or "untracked".
std::string_view change_area_name(ChangeArea area);

struct ChangeEntry {
  // Repository-relative, "/" separators, the bytes libgit2 reports: not necessarily UTF-8,
  // and what every operation on the file is given. Only showing it converts it.
  std::string path;
  // The previous path of a rename; only the demonstration repository fills it.
  std::optional<std::string> old_path;
  std::uint32_t additions = 0;
  std::uint32_t deletions = 0;
  ChangeArea area = ChangeArea::Staged;
  ChangeKind kind = ChangeKind::Modified;
  // Set for the entries of the conflicted list only.
  ConflictKind conflict = ConflictKind::None;

  friend bool operator==(const ChangeEntry&, const ChangeEntry&) = default;
};

enum class RefLabelKind : std::uint8_t {
  Head = 0,
  Branch = 1,
  RemoteBranch = 2,
  Tag = 3,
};

struct RefLabel {
  std::string label;
  RefLabelKind kind = RefLabelKind::Branch;

  friend bool operator==(const RefLabel&, const RefLabel&) = default;
};

struct CommitEntry {
  // 40 hexadecimal digits (7 in the demonstration repository).
  std::string id;
  std::string summary;
  std::string body;
  std::string author_name;
  std::string author_email;
  std::string date_label;
  std::vector<std::string> parents;
  std::vector<RefLabel> refs;
  // Only the demonstration repository fills this.
  std::vector<ChangeEntry> files;
  // Committer time, seconds since the Unix epoch.
  std::int64_t time = 0;
  std::size_t lane = 0;
  // The commit carries a signature (gpgsig header); whether it verifies is not asked.
  bool is_signed = false;

  friend bool operator==(const CommitEntry&, const CommitEntry&) = default;
};

struct BranchEntry {
  std::string name;
  // 7-character id of the branch's target.
  std::optional<std::string> tip;
  // Name of the upstream branch ("origin/main").
  std::optional<std::string> upstream;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  bool is_current = false;
  bool is_remote = false;

  friend bool operator==(const BranchEntry&, const BranchEntry&) = default;
};

struct TagEntry {
  std::string name;
  // 7-character id of the object the tag reference resolves to (the tag object itself for an
  // annotated tag); empty when it does not resolve.
  std::string target;
  // The annotation, trimmed; absent for a lightweight tag.
  std::optional<std::string> message;

  friend bool operator==(const TagEntry&, const TagEntry&) = default;
};

struct StashEntry {
  std::string message;
  // The branch named by a default "WIP on <branch>: …" message, else empty.
  std::string branch;
  std::size_t index = 0;
  // The stash commit's full id, which names the entry however the list moves; empty in the
  // demonstration repository.
  std::string id{};

  friend bool operator==(const StashEntry&, const StashEntry&) = default;
};

struct RemoteEntry {
  std::string name;
  std::string url;

  friend bool operator==(const RemoteEntry&, const RemoteEntry&) = default;
};

// An operation git stops in the middle of, waiting for the user: what the repository's folder
// holds (MERGE_HEAD, CHERRY_PICK_HEAD, REVERT_HEAD, rebase-merge/, rebase-apply/).
enum class OperationInProgress : std::uint8_t {
  None = 0,
  Merge = 1,
  CherryPick = 2,
  Revert = 3,
  Rebase = 4,
};

struct RepositoryState {
  OperationInProgress operation = OperationInProgress::None;
  // What is being merged, picked, reverted or rebased onto: the branch a merge names in its
  // message ("feature"), else the short id of the commit.
  std::string other;
  // The message git prepared for the commit that ends it (MERGE_MSG without its comment
  // lines); empty when there is none.
  std::string message;

  bool in_progress() const { return operation != OperationInProgress::None; }
  friend bool operator==(const RepositoryState&, const RepositoryState&) = default;
};

// Which commits the history shows: those of HEAD and every branch, local and remote-tracking
// (the default), or those of HEAD alone.
enum class HistoryScope : std::uint8_t {
  AllBranches = 0,
  CurrentBranch = 1,
};

struct RepositorySnapshot {
  // Last component of the working directory; "repository" when it has none; empty when bare.
  std::string name;
  // Branch name, "(no commits yet)" or "detached @ " + short id.
  std::string head_label;
  // Working directory; empty for a bare repository.
  std::string path;
  std::vector<ChangeEntry> staged;
  std::vector<ChangeEntry> unstaged;
  std::vector<ChangeEntry> untracked;
  // Files in conflict, in path order; kind Conflicted, area Conflicted.
  std::vector<ChangeEntry> conflicted;
  // The three-way view of each conflicted file, by path.
  std::map<std::string, ConflictView> conflict_views;
  RepositoryState state;
  // Newest first, at most kHistoryLimit.
  std::vector<CommitEntry> commits;
  std::vector<BranchEntry> branches;
  std::vector<TagEntry> tags;
  std::vector<StashEntry> stashes;
  std::vector<RemoteEntry> remotes;
  std::string user_name;
  std::string user_email;
  // Lanes of the history graph, at least 1.
  std::size_t graph_width = 1;
  // The commits `commits` was read from; a load reads what the snapshot it is given asks for.
  HistoryScope history_scope = HistoryScope::AllBranches;

  // The change list of `area`.
  const std::vector<ChangeEntry>& list(ChangeArea area) const {
    switch (area) {
      case ChangeArea::Staged: return staged;
      case ChangeArea::Unstaged: return unstaged;
      case ChangeArea::Untracked: return untracked;
      case ChangeArea::Conflicted: break;
    }
    return conflicted;
  }
  std::vector<ChangeEntry>& list(ChangeArea area) {
    return const_cast<std::vector<ChangeEntry>&>(static_cast<const RepositorySnapshot&>(*this).list(area));
  }

  friend bool operator==(const RepositorySnapshot&, const RepositorySnapshot&) = default;
};

// A file's diff is keyed by its path (bytes, as ChangeEntry::path) and by the side it shows: staged (HEAD to index) or not
// (index to working tree, untracked files included).
struct DiffKey {
  std::string path;
  bool staged = false;

  friend auto operator<=>(const DiffKey&, const DiffKey&) = default;
};
using DiffMap = std::map<DiffKey, FileDiff>;

// How an edge is drawn. A Lane edge leaves the child in its lane, turns into the parent's lane
// before the next row and runs down that lane, which stays reserved for it, to the parent. A
// Stub edge reserves nothing: a short stub leaves the child with an arrow pointing down and
// another arrives at the parent from just above it, so a parent far below costs no lane on the
// way.
enum class EdgeKind : std::uint8_t {
  Lane = 0,
  Stub = 1,
};

// The row of a parent not loaded yet (more history may still be read).
inline constexpr std::size_t kRowBelow = static_cast<std::size_t>(-1);

struct GraphEdge {
  std::size_t row = 0;       // the child's row
  std::size_t from_lane = 0;  // the child's lane
  std::size_t to_row = 0;     // the parent's row, kRowBelow while it is not loaded
  std::size_t to_lane = 0;    // the parent's lane (of a Stub: known once the parent is laid out)
  EdgeKind kind = EdgeKind::Lane;

  friend bool operator==(const GraphEdge&, const GraphEdge&) = default;
};

struct HistoryGraph {
  std::vector<std::size_t> lanes;  // one per commit row
  std::vector<GraphEdge> edges;    // by child row, then parent order
  // Lanes ever in use, at least 1 and never more than the builder's lane limit: the drawn
  // width of the graph column, after which the text starts.
  std::size_t width = 1;

  friend bool operator==(const HistoryGraph&, const HistoryGraph&) = default;
};

// A snapshot with the diffs built beside it.
struct LoadedSnapshot {
  RepositorySnapshot snapshot;
  DiffMap diffs;
};

// Finds the repository at or above `path` and loads it. It fails when that repository cannot be
// opened, and the kind tells why (is_no_repository), and when its HEAD names a commit that
// cannot be read ("could not parse object HEAD"; a HEAD whose branch does not exist yet is an
// unborn branch, not a failure); every failure after that is absorbed (an empty list, an empty
// field). Relative dates are computed against `now` (seconds
// since the epoch); the one-argument form uses the current time.
Result<LoadedSnapshot> load_snapshot(std::string_view path);
Result<LoadedSnapshot> load_snapshot(std::string_view path, std::int64_t now);
// The same with the history read in `scope`.
Result<LoadedSnapshot> load_snapshot(std::string_view path, std::int64_t now, HistoryScope scope);

// True when a load failed because there is no repository at or above the path, false when a
// repository was found but could not be read.
bool is_no_repository(const Error& error);

// Assigns graph lanes to a commit list (newest first) and writes each commit's lane into it.
// Parents outside the list are ignored.
HistoryGraph build_history_graph(std::vector<CommitEntry>& commits);

// The first of Conflicted, Staged, Unstaged, Untracked whose list is not empty.
std::optional<ChangeArea> first_nonempty_area(const RepositorySnapshot& snapshot);

}  // namespace ordane::repo
