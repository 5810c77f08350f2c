// Why this exists: libgit2 sorts the entire reachable history before a topologically sorted
// walk yields its first commit, reading every commit through its object database.
//
// That walk is Kahn's algorithm over all reachable commits with libgit2's heap on committer
// time: it repeatedly takes the newest commit whose children have all been taken. Two ways to
// the same answer live here.
//
// sorted_history does exactly that over the commit store: one pass over parents and times.
//
// windowed_history replays the rule over the part of the history it has read so far, reading
// more (from the tips down) whenever the next step could depend on what it has not read:
//
//  * A commit not yet read cannot be taken next: all its children are unread too or read but
//    not explored, and nothing unexplored has been taken. So among read commits, the newest
//    ready one can be taken once no read-but-unexplored commit that could still become ready
//    (all of whose read children are taken) is newer; otherwise that one is explored first.
//  * Ready commits that share the newest time are ordered by the shape of libgit2's heap,
//    which depends on commits outside the window: a tie gives up.
//  * The replay is wrong only if a taken commit has a child it never read: a commit below the
//    explored part whose dates put it behind. The commit-graph's generations bound where such a
//    child can be (its generation is above the lowest taken one), so the unread commits in that
//    band are read and checked before answering. Without generations that would mean reading
//    everything, which is what sorted_history does anyway.
//
// Giving up costs only time: the caller then runs sorted_history.
#include "repo/history_window.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>

#include "repo/time_queue.hpp"

namespace ordane::repo::detail {

namespace {

using Index = CommitStore::Index;

// The tips in the order libgit2's walk lists them: each pushed commit once, at its last push.
std::vector<Index> walk_starts(CommitStore& store, const std::vector<git_oid>& tips) {
  std::vector<Index> starts;
  for (auto tip = tips.rbegin(); tip != tips.rend(); ++tip) {
    const Index node = store.node(*tip);
    if (std::find(starts.begin(), starts.end(), node) == starts.end()) starts.push_back(node);
  }
  std::reverse(starts.begin(), starts.end());
  return starts;
}

class Window {
 public:
  explicit Window(CommitStore& store) : store_(store) {}

  std::optional<std::vector<git_oid>> run(const std::vector<git_oid>& tips, std::size_t limit) {
    for (const Index tip : walk_starts(store_, tips)) {
      fit();
      if (!(flags_[tip] & LINKED) && !link(tip)) return std::nullopt;
    }
    std::vector<Index> taken;
    taken.reserve(limit);
    while (taken.size() < limit) {
      const auto best = ready_.begin();
      const auto open = unblocked_.begin();
      if (best != ready_.end() && (open == unblocked_.end() || best->first > open->first)) {
        const auto second = std::next(best);
        if (second != ready_.end() && second->first == best->first) return std::nullopt;
        const Index next = best->second;
        ready_.erase(best);
        take(next);
        taken.push_back(next);
        continue;
      }
      if (open == unblocked_.end()) break;  // everything reachable is taken
      if (!explore(open->second)) return std::nullopt;
    }
    if (!nothing_unread_above(taken)) return std::nullopt;
    std::vector<git_oid> order;
    order.reserve(taken.size());
    for (const Index node : taken) order.push_back(store_.id(node));
    return order;
  }

 private:
  enum Flag : std::uint8_t {
    LINKED = 1 << 0,    // read, and counted as a child of each of its parents
    EXPLORED = 1 << 1,  // its parents are linked
    TAKEN = 1 << 2,
  };
  // Newest first; the index keeps the order total.
  using ByTime = std::set<std::pair<std::int64_t, Index>, std::greater<>>;

  void fit() {
    if (flags_.size() >= store_.size()) return;
    flags_.resize(store_.size(), 0);
    pending_.resize(store_.size(), 0);
  }

  // Reads a commit and counts it as a child of its parents. False when it cannot be read or its
  // parent was taken already (the window went wrong).
  bool link(Index node) {
    if (!store_.parse(node)) return false;
    fit();
    flags_[node] |= LINKED;
    for (std::size_t i = 0; i < store_.parent_count(node); ++i) {
      const Index parent = store_.parent(node, i);
      fit();
      if (flags_[parent] & TAKEN) return false;
      if (pending_[parent]++ == 0) {
        if (flags_[parent] & EXPLORED) {
          ready_.erase({store_.time(parent), parent});
        } else if (flags_[parent] & LINKED) {
          unblocked_.erase({store_.time(parent), parent});
        }
      }
    }
    if (pending_[node] == 0) unblocked_.emplace(store_.time(node), node);
    return true;
  }

  bool explore(Index node) {
    unblocked_.erase({store_.time(node), node});
    flags_[node] |= EXPLORED;
    for (std::size_t i = 0; i < store_.parent_count(node); ++i) {
      const Index parent = store_.parent(node, i);
      if (!(flags_[parent] & LINKED) && !link(parent)) return false;
      // Generations fall from child to parent; a graph where they do not cannot bound anything.
      const std::uint32_t child_generation = store_.generation(node);
      const std::uint32_t generation = store_.generation(parent);
      if (child_generation != 0 && generation >= child_generation) return false;
    }
    if (pending_[node] == 0) ready_.emplace(store_.time(node), node);
    return true;
  }

  void take(Index node) {
    flags_[node] |= TAKEN;
    for (std::size_t i = 0; i < store_.parent_count(node); ++i) {
      const Index parent = store_.parent(node, i);
      if (--pending_[parent] != 0) continue;
      if (flags_[parent] & EXPLORED) {
        ready_.emplace(store_.time(parent), parent);
      } else {
        unblocked_.emplace(store_.time(parent), parent);
      }
    }
  }

  // Reads every unread commit below the linked ones whose generation is above the lowest taken
  // one, and fails when one of them has a taken parent. Below that band no commit can.
  bool nothing_unread_above(const std::vector<Index>& taken) {
    // Commits newer than the graph file have no generation; theirs is at least one more than
    // their parents'. Parents are taken after their children, so going backwards meets them first.
    std::vector<std::uint32_t> bound(flags_.size(), 0);
    std::uint32_t lowest = ~std::uint32_t{0};
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
      std::uint32_t generation = store_.generation(*it);
      if (generation == 0) {
        generation = 1;
        for (std::size_t i = 0; i < store_.parent_count(*it); ++i) {
          const Index parent = store_.parent(*it, i);
          const std::uint32_t below = (flags_[parent] & TAKEN) ? bound[parent] : store_.generation(parent);
          generation = std::max(generation, below + 1);
        }
      }
      bound[*it] = generation;
      lowest = std::min(lowest, generation);
    }
    std::vector<Index> pending;
    for (Index node = 0; node < flags_.size(); ++node) {
      if ((flags_[node] & LINKED) && !(flags_[node] & EXPLORED)) pending.push_back(node);
    }
    while (!pending.empty()) {
      const Index node = pending.back();
      pending.pop_back();
      for (std::size_t i = 0; i < store_.parent_count(node); ++i) {
        const Index parent = store_.parent(node, i);
        fit();
        if (flags_[parent] & LINKED) continue;
        if (!store_.parse(parent)) return false;
        const std::uint32_t generation = store_.generation(parent);
        if (generation != 0 && generation <= lowest) continue;
        if (!link(parent)) return false;
        pending.push_back(parent);
      }
    }
    return true;
  }

  CommitStore& store_;
  std::vector<std::uint8_t> flags_;
  std::vector<std::uint32_t> pending_;  // children linked and not yet taken
  ByTime ready_;      // explored, every linked child taken
  ByTime unblocked_;  // linked, not explored, every linked child taken
};

}  // namespace

std::optional<std::vector<git_oid>> windowed_history(CommitStore& store, const std::vector<git_oid>& tips,
                                                     std::size_t limit) {
  if (!store.has_commit_graph()) return std::nullopt;
  return Window(store).run(tips, limit);
}

// libgit2's sorted walk, step for step: every commit the tips reach, each counted as many times
// as it is listed as a parent; then Kahn's algorithm with libgit2's heap on committer time, the
// tips entering it in the order the walk lists them.
std::optional<std::vector<git_oid>> sorted_history(CommitStore& store, const std::vector<git_oid>& tips,
                                                   std::size_t limit) {
  const std::vector<Index> starts = walk_starts(store, tips);
  std::vector<std::uint32_t> children;
  std::vector<std::uint8_t> seen;
  auto fit = [&] {
    if (seen.size() < store.size()) {
      seen.resize(store.size(), 0);
      children.resize(store.size(), 0);
    }
  };
  fit();
  std::vector<Index> pending;
  for (const Index start : starts) {
    seen[start] = 1;
    pending.push_back(start);
  }
  while (!pending.empty()) {
    const Index node = pending.back();
    pending.pop_back();
    if (!store.parse(node)) return std::nullopt;
    fit();
    for (std::size_t i = 0; i < store.parent_count(node); ++i) {
      const Index parent = store.parent(node, i);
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
