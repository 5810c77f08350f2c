// Sections: the queue, the walk (marking both sides, then counting), the counter.
#include "repo/ahead_behind.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "repo/commit_store.hpp"
#include "repo/time_queue.hpp"

namespace ordane::repo {

namespace {

using detail::CommitStore;
using detail::TimeQueue;
using Index = CommitStore::Index;

}  // namespace

// ---- the walk ----------------------------------------------------------------------------------

// One walk at a time over the shared store. Flags, queue counts and root counts live in arrays
// indexed by node and are cleared after each pair through the list of nodes the pair touched,
// so a pair costs what it visits, not what the store holds.
class AheadBehindCounter::Walk {
 public:
  // libgit2 marks in generation order when it reads the commit-graph, and counts in time order.
  explicit Walk(CommitStore& store)
      : store_(store),
        mark_queue_(store_, store.libgit2_reads_graph() ? TimeQueue::Order::GenerationTime : TimeQueue::Order::Time),
        queue_(store_, TimeQueue::Order::Time) {}

  CommitStore& store() { return store_; }

  // nullopt when a commit on the way cannot be used: the caller lets libgit2 count the pair.
  std::optional<AheadBehind> run(Index local, Index upstream) {
    std::optional<AheadBehind> counts;
    if (mark(local, upstream)) counts = count(local, upstream);
    reset();
    return counts;
  }

 private:
  enum Flag : std::uint8_t {
    LOCAL = 1 << 0,     // reachable from the local tip
    UPSTREAM = 1 << 1,  // reachable from the upstream tip
    RESULT = 1 << 2,    // a common commit found while marking, or a commit already counted
    STALE = 1 << 3,     // below a common commit: nothing under it can change the counts
    PARSED = 1 << 4,    // parsed during this walk; libgit2 follows no parents of other commits
    TOUCHED = 1 << 5,
  };

  // Grows the per-node arrays with the store, ahead of it, so that they move seldom.
  void fit() {
    const std::size_t need = store_.size();
    if (flags_.size() >= need) return;
    if (need > flags_.capacity()) {
      const std::size_t capacity = std::max<std::size_t>(4096, need * 2);
      detail::reserve_populated(flags_, capacity);
      detail::reserve_populated(queued_, capacity);
      detail::reserve_populated(rooted_, capacity);
    }
    flags_.resize(need, 0);
    queued_.resize(need, 0);
    rooted_.resize(need, 0);
  }

  void touch(Index node) {
    if (flags_[node] & TOUCHED) return;
    flags_[node] |= TOUCHED;
    touched_.push_back(node);
  }

  bool parse(Index node) {
    if (flags_[node] & PARSED) return true;
    if (!store_.parse(node)) return false;
    fit();
    touch(node);
    flags_[node] |= PARSED;
    return true;
  }

  // The walk goes on while the queue or the list of roots seen holds a commit that is not
  // stale. Counting them as flags change keeps that test constant-time.
  bool interesting() const { return live_queued_ + live_roots_ > 0; }

  void add_flags(Index node, std::uint8_t add) {
    touch(node);
    const bool was_stale = flags_[node] & STALE;
    flags_[node] |= add;
    if (!was_stale && (add & STALE)) {
      live_queued_ -= queued_[node];
      live_roots_ -= rooted_[node];
    }
  }

  void enqueue(Index node) {
    ++queued_[node];
    if (!(flags_[node] & STALE)) ++live_queued_;
    mark_queue_.push(node);
  }

  Index dequeue() {
    const Index node = mark_queue_.pop();
    --queued_[node];
    if (!(flags_[node] & STALE)) --live_queued_;
    return node;
  }

  void add_root(Index node) {
    ++rooted_[node];
    if (!(flags_[node] & STALE)) ++live_roots_;
  }

  // Marks what each tip reaches, down to and just past the commits both reach.
  bool mark(Index local, Index upstream) {
    fit();
    if (local == upstream) {
      add_flags(local, LOCAL | UPSTREAM | RESULT);
      return true;
    }
    mark_queue_.clear();
    live_queued_ = 0;
    live_roots_ = 0;
    if (!parse(local)) return false;
    add_flags(local, LOCAL);
    enqueue(local);
    if (!parse(upstream)) return false;
    add_flags(upstream, UPSTREAM);
    enqueue(upstream);

    while (interesting()) {
      if (mark_queue_.empty()) break;
      const Index commit = dequeue();
      std::uint8_t passed = flags_[commit] & (LOCAL | UPSTREAM | STALE);
      if (passed == (LOCAL | UPSTREAM)) {
        flags_[commit] |= RESULT;
        passed |= STALE;
      }
      const std::size_t parents = store_.parent_count(commit);
      for (std::size_t i = 0; i < parents; ++i) {
        const Index parent = store_.parent(commit, i);
        if ((flags_[parent] & passed) == passed) continue;
        if (!parse(parent)) return false;
        add_flags(parent, passed);
        enqueue(parent);
      }
      if (parents == 0) add_root(commit);
    }
    return true;
  }

  // Walks both tips again in time order, counting the commits only one side reached; common
  // commits and commits already counted stop the walk below them.
  AheadBehind count(Index local, Index upstream) {
    AheadBehind counts;
    queue_.clear();
    queue_.push(local);
    queue_.push(upstream);
    while (!queue_.empty()) {
      const Index commit = queue_.pop();
      const std::uint8_t flags = flags_[commit];
      if ((flags & RESULT) || (flags & (LOCAL | UPSTREAM)) == (LOCAL | UPSTREAM)) continue;
      if (flags & LOCAL) {
        ++counts.ahead;
      } else if (flags & UPSTREAM) {
        ++counts.behind;
      }
      if (flags & PARSED) {
        const std::size_t parents = store_.parent_count(commit);
        for (std::size_t i = 0; i < parents; ++i) queue_.push(store_.parent(commit, i));
      }
      touch(commit);
      flags_[commit] |= RESULT;
    }
    return counts;
  }

  void reset() {
    for (const Index node : touched_) {
      flags_[node] = 0;
      queued_[node] = 0;
      rooted_[node] = 0;
    }
    touched_.clear();
    mark_queue_.clear();
    queue_.clear();
  }

  CommitStore& store_;
  TimeQueue mark_queue_;
  TimeQueue queue_;
  std::vector<std::uint8_t> flags_;
  std::vector<std::uint32_t> queued_;
  std::vector<std::uint32_t> rooted_;
  std::vector<Index> touched_;
  std::size_t live_queued_ = 0;
  std::size_t live_roots_ = 0;
};

// ---- the counter -------------------------------------------------------------------------------

AheadBehindCounter::AheadBehindCounter(git_repository* repo) : repo_(repo) {}

AheadBehindCounter::AheadBehindCounter(git_repository* repo, CommitStore& store) : repo_(repo), shared_(&store) {}

AheadBehindCounter::~AheadBehindCounter() = default;

std::optional<AheadBehind> AheadBehindCounter::count(const git_oid& local, const git_oid& upstream) {
  // The packs are opened with the first pair: most branches have no upstream.
  if (!walk_) {
    if (shared_ == nullptr) {
      owned_ = std::make_unique<CommitStore>(repo_);
      shared_ = owned_.get();
    }
    walk_ = std::make_unique<Walk>(*shared_);
  }
  CommitStore& store = walk_->store();
  const Index local_node = store.node(local);
  const Index upstream_node = store.node(upstream);
  if (auto counts = walk_->run(local_node, upstream_node)) {
    ++walked_;
    return counts;
  }
  ++delegated_;
  AheadBehind counts;
  if (git_graph_ahead_behind(&counts.ahead, &counts.behind, repo_, &local, &upstream) < 0) return std::nullopt;
  return counts;
}

AheadBehindCounter::Counters AheadBehindCounter::counters() const {
  Counters counters;
  counters.walked = walked_;
  counters.delegated = delegated_;
  if (walk_) {
    const auto& store = walk_->store().counters();
    counters.from_graph = store.from_graph;
    counters.from_packs = store.from_packs;
    counters.from_libgit2 = store.from_libgit2;
    counters.unusable = store.unusable;
  }
  return counters;
}

}  // namespace ordane::repo
