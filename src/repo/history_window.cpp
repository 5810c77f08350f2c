// Why this exists: libgit2 sorts the entire reachable history before a topologically sorted
// walk yields its first commit, which costs about a second on a long history while the window
// shows only a few hundred commits.
//
// That walk is Kahn's algorithm over all reachable commits with a priority queue on committer
// time: it repeatedly takes the newest commit whose children have all been taken. This file
// replays the same rule over the part of the history it has read so far, reading more (newest
// first, from the branch tips down) whenever the next step could depend on what it has not
// read. Two assumptions make that sound, and both are checked as far as what was read allows:
//
//  * Clocks agree with the graph: a parent is never newer than a child. Then everything not yet
//    read is no newer than the newest commit still waiting to be read (the frontier), so a
//    commit newer than the frontier already knows all its children, and nothing unread can be
//    taken before it. Any parent newer than its child, seen anywhere in what was read, gives up.
//  * No two candidates share the newest time. libgit2 breaks such ties by the shape of its heap,
//    which depends on commits outside the window; a tie gives up too.
//
// The first assumption cannot be checked on commits never read: a branch whose newest commits
// carry dates older than the window, built on a commit inside it, would hold that commit back
// in the sorted walk. So before answering, the unread history just below the frontier is
// probed breadth first within a fixed budget; a probed commit whose parent is already in the
// window, or any clock disagreement seen on the way, gives up.
//
// A longer run of such commits than the probe reaches would still go unnoticed; no bounded read
// of the history can rule that out. Giving up costs only time: the caller then runs libgit2's
// own sorted walk.
#include "repo/history_window.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <queue>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/git.hpp"
#include "repo/time_queue.hpp"

namespace ordane::repo::detail {

namespace {

struct OidHash {
  std::size_t operator()(const git_oid& id) const noexcept {
    std::size_t hash;
    std::memcpy(&hash, id.id, sizeof hash);
    return hash;
  }
};

struct OidEqual {
  bool operator()(const git_oid& a, const git_oid& b) const noexcept { return git_oid_equal(&a, &b) != 0; }
};

using Index = std::uint32_t;

struct Node {
  git_oid id{};
  std::int64_t time = 0;
  std::vector<Index> parents;
  std::vector<Index> children;  // children read so far
  std::uint32_t pending = 0;    // children read and not yet taken
  bool parsed = false;
  bool explored = false;
  bool taken = false;
};

class Window {
 public:
  Window(git_repository* repo, const CommitStore& store) : repo_(repo), store_(store) {}

  std::optional<std::vector<git_oid>> run(const std::vector<git_oid>& tips, std::size_t limit) {
    for (const git_oid& tip : tips) {
      const Index index = node(tip);
      if (!nodes_[index].parsed && !read(index)) return std::nullopt;
    }
    std::vector<git_oid> order;
    order.reserve(limit);
    while (order.size() < limit) {
      if (!ready_.empty()) {
        const auto best = ready_.begin();
        if (frontier_.empty() || best->first > frontier_.top().first) {
          const auto second = std::next(best);
          if (second != ready_.end() && second->first == best->first) return std::nullopt;
          const Index taken = best->second;
          ready_.erase(best);
          if (!take(taken)) return std::nullopt;
          order.push_back(nodes_[taken].id);
          continue;
        }
      }
      if (frontier_.empty()) break;  // everything read and taken
      const Index next = frontier_.top().second;
      frontier_.pop();
      if (!explore(next)) return std::nullopt;
    }
    if (!probe_below_frontier(limit * 2)) return std::nullopt;
    return order;
  }

 private:
  // Ready commits, newest first; the index breaks ties only to keep the set's order total.
  using Ready = std::set<std::pair<std::int64_t, Index>, std::greater<>>;

  Index node(const git_oid& id) {
    const auto [slot, added] = index_.try_emplace(id, static_cast<Index>(nodes_.size()));
    if (added) {
      nodes_.emplace_back();
      nodes_.back().id = id;
    }
    return slot->second;
  }

  // Reads one commit, links it to its parents and queues it to be explored. False when the
  // commit cannot be read or its time disagrees with the graph.
  bool read(Index index) {
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, repo_, &nodes_[index].id) < 0) return false;
    const git::Commit commit(raw);
    const std::int64_t time = git_commit_time(commit.get());
    nodes_[index].time = time;
    nodes_[index].parsed = true;
    for (Index child : nodes_[index].children) {
      if (time > nodes_[child].time) return false;
    }
    // A shallow commit's parents are not there to read; it is a root here as in git.
    const unsigned count = store_.is_shallow(nodes_[index].id) ? 0 : git_commit_parentcount(commit.get());
    for (unsigned i = 0; i < count; ++i) {
      const git_oid* parent_id = git_commit_parent_id(commit.get(), i);
      if (parent_id == nullptr) return false;
      const Index parent = node(*parent_id);
      Node& p = nodes_[parent];
      if (p.taken) return false;  // a child turned up after its parent was taken
      if (p.parsed && p.time > time) return false;
      if (p.explored && p.pending == 0) ready_.erase({p.time, parent});
      ++p.pending;
      p.children.push_back(index);
      nodes_[index].parents.push_back(parent);
    }
    frontier_.emplace(time, index);
    return true;
  }

  bool explore(Index index) {
    nodes_[index].explored = true;
    for (std::size_t i = 0; i < nodes_[index].parents.size(); ++i) {
      const Index parent = nodes_[index].parents[i];
      if (!nodes_[parent].parsed && !read(parent)) return false;
    }
    if (nodes_[index].pending == 0) ready_.emplace(nodes_[index].time, index);
    return true;
  }

  bool take(Index index) {
    nodes_[index].taken = true;
    for (Index parent : nodes_[index].parents) {
      Node& p = nodes_[parent];
      if (p.pending == 0) return false;
      if (--p.pending == 0 && p.explored) ready_.emplace(p.time, parent);
    }
    return true;
  }

  // Reads up to `budget` unread ancestors of the frontier, nearest first. read() refuses a
  // commit whose parent was already taken and any parent newer than its child.
  bool probe_below_frontier(std::size_t budget) {
    std::queue<Index> pending;
    while (!frontier_.empty()) {
      pending.push(frontier_.top().second);
      frontier_.pop();
    }
    std::size_t reads = 0;
    while (!pending.empty() && reads < budget) {
      const Index next = pending.front();
      pending.pop();
      for (std::size_t i = 0; i < nodes_[next].parents.size() && reads < budget; ++i) {
        const Index parent = nodes_[next].parents[i];
        if (nodes_[parent].parsed) continue;
        if (!read(parent)) return false;
        ++reads;
        pending.push(parent);
      }
    }
    return true;
  }

  git_repository* repo_;
  const CommitStore& store_;
  std::vector<Node> nodes_;
  std::unordered_map<git_oid, Index, OidHash, OidEqual> index_;
  // Read but not yet explored, newest first.
  std::priority_queue<std::pair<std::int64_t, Index>> frontier_;
  Ready ready_;
};

}  // namespace

std::optional<std::vector<git_oid>> windowed_history(git_repository* repo, const CommitStore& store,
                                                     const std::vector<git_oid>& tips, std::size_t limit) {
  return Window(repo, store).run(tips, limit);
}

// libgit2's sorted walk, step for step: every commit the tips reach, each counted as many times
// as it is listed as a parent; then Kahn's algorithm with libgit2's heap on committer time, the
// tips entering it in the order the walk lists them.
std::optional<std::vector<git_oid>> sorted_history(CommitStore& store, const std::vector<git_oid>& tips,
                                                   std::size_t limit) {
  using Index = CommitStore::Index;
  std::vector<Index> starts;
  std::vector<std::uint32_t> children;
  std::vector<std::uint8_t> seen;
  auto fit = [&] {
    if (seen.size() < store.size()) {
      seen.resize(store.size(), 0);
      children.resize(store.size(), 0);
    }
  };
  // libgit2 lists each pushed commit once, at its last push.
  for (auto tip = tips.rbegin(); tip != tips.rend(); ++tip) {
    const Index node = store.node(*tip);
    fit();
    if (seen[node]) continue;
    seen[node] = 1;
    starts.push_back(node);
  }
  std::reverse(starts.begin(), starts.end());

  std::vector<Index> pending(starts.begin(), starts.end());
  while (!pending.empty()) {
    const Index node = pending.back();
    pending.pop_back();
    if (!store.parse(node)) return std::nullopt;
    for (std::size_t i = 0; i < store.parent_count(node); ++i) {
      const Index parent = store.parent(node, i);
      fit();
      ++children[parent];
      if (seen[parent]) continue;
      seen[parent] = 1;
      pending.push_back(parent);
    }
  }

  std::vector<git_oid> order;
  TimeQueue queue(store, TimeQueue::Order::Time);
  for (const Index start : starts) {
    if (children[start] == 0) queue.push(start);
  }
  while (!queue.empty() && order.size() < limit) {
    const Index node = queue.pop();
    order.push_back(store.id(node));
    for (std::size_t i = 0; i < store.parent_count(node); ++i) {
      const Index parent = store.parent(node, i);
      if (--children[parent] == 0) queue.push(parent);
    }
  }
  return order;
}

}  // namespace ordane::repo::detail
