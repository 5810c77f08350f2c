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
//  * A commit must not be taken while it may have a child not yet read. Such a child sits below
//    an unexplored commit, and generations fall from child to parent, so once every unexplored
//    commit's generation (from the commit-graph) is at most the candidate's, it has none;
//    until then the unexplored commit of the highest generation is explored first. Without
//    generations that would mean reading everything, which is what sorted_history does anyway.
//  * Ready commits that share the newest time are ordered by the shape of libgit2's heap,
//    which depends on commits outside the window: a tie gives up.
//  * So does exploring far more than the window shows, where one pass over everything is
//    cheaper.
//
// Giving up costs only time: the caller then runs sorted_history.
#include "repo/history_window.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "core/git.hpp"
#include "repo/time_queue.hpp"

namespace ordane::repo::detail {

namespace {

using Index = CommitStore::Index;

// Commits the window may explore per commit it is asked for. Beyond that, reading everything
// once (sorted_history) costs less than exploring on: each exploration also keeps its ordered
// sets up to date.
constexpr std::size_t kExploreBudgetPerCommit = 25;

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
    budget_ = limit * kExploreBudgetPerCommit;
    for (const Index tip : walk_starts(store_, tips)) {
      fit();
      if (!(flags_[tip] & LINKED) && !link(tip)) return std::nullopt;
    }
    std::vector<Index> taken;
    taken.reserve(limit);
    while (taken.size() < limit) {
      const auto best = ready_.begin();
      const auto open = unblocked_.begin();
      if (best == ready_.end()) {
        if (open == unblocked_.end()) break;  // everything reachable is taken
        if (!explore(open->second)) return std::nullopt;
        continue;
      }
      if (open != unblocked_.end() && open->first >= best->first) {
        if (!explore(open->second)) return std::nullopt;
        continue;
      }
      // A child of the candidate not read yet would sit below an unexplored commit of a higher
      // generation than the candidate's.
      const auto highest = unexplored_.begin();
      if (highest != unexplored_.end() && highest->first > bound_[best->second]) {
        if (!explore(highest->second)) return std::nullopt;
        continue;
      }
      const auto second = std::next(best);
      if (second != ready_.end() && second->first == best->first) return std::nullopt;
      const Index next = best->second;
      ready_.erase(best);
      take(next);
      taken.push_back(next);
    }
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
    bound_.resize(store_.size(), 0);
  }

  // The generation to compare by: a commit newer than the graph file has none recorded, and
  // could be anywhere above its parents.
  std::uint32_t generation_key(Index node) const {
    const std::uint32_t generation = store_.generation(node);
    return generation == 0 ? ~std::uint32_t{0} : generation;
  }

  // Reads a commit and counts it as a child of its parents. False when it cannot be read or its
  // parent was taken already (which the generation rule rules out unless the graph lies).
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
    unexplored_.emplace(generation_key(node), node);
    return true;
  }

  bool explore(Index node) {
    if (++explored_ > budget_) return false;
    unblocked_.erase({store_.time(node), node});
    unexplored_.erase({generation_key(node), node});
    flags_[node] |= EXPLORED;
    // Its generation, or where there is none, the least it can be: one above its parents'.
    bound_[node] = store_.generation(node);
    for (std::size_t i = 0; i < store_.parent_count(node); ++i) {
      const Index parent = store_.parent(node, i);
      if (!(flags_[parent] & LINKED) && !link(parent)) return false;
      // Generations fall from child to parent; a graph where they do not cannot bound anything.
      const std::uint32_t child_generation = store_.generation(node);
      const std::uint32_t generation = store_.generation(parent);
      if (child_generation != 0 && generation >= child_generation) return false;
      if (child_generation == 0) bound_[node] = std::max({bound_[node], generation + 1, bound_[parent] + 1});
    }
    if (bound_[node] == 0) bound_[node] = 1;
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

  CommitStore& store_;
  std::vector<std::uint8_t> flags_;
  std::vector<std::uint32_t> pending_;  // children linked and not yet taken
  std::vector<std::uint32_t> bound_;    // of an explored commit: the least its generation can be
  ByTime ready_;      // explored, every linked child taken
  ByTime unblocked_;  // linked, not explored, every linked child taken
  // Linked and not explored, highest generation first.
  std::set<std::pair<std::uint32_t, Index>, std::greater<>> unexplored_;
  std::size_t explored_ = 0;
  std::size_t budget_ = 0;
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

// ---- where the walk starts, and the walk itself ---------------------------------------------

namespace {

// The commit a walk started from `id` would start from (a tag is peeled), if any.
std::optional<git_oid> walk_start(git_repository* repo, const git_oid& id) {
  git_object* raw = nullptr;
  if (git_object_lookup(&raw, repo, &id, GIT_OBJECT_ANY) < 0) return std::nullopt;
  const git::Object object(raw);
  git_object* peeled_raw = nullptr;
  if (git_object_peel(&peeled_raw, object.get(), GIT_OBJECT_COMMIT) < 0) return std::nullopt;
  const git::Object peeled(peeled_raw);
  return *git_object_id(peeled.get());
}

void add_branch_tips(git_repository* repo, git_branch_t which, std::vector<git_oid>& tips) {
  git_branch_iterator* raw = nullptr;
  if (git_branch_iterator_new(&raw, repo, which) < 0) return;
  const git::BranchIterator iterator(raw);
  git_reference* next = nullptr;
  git_branch_t type{};
  while (git_branch_next(&next, &type, iterator.get()) == 0) {
    const git::Reference branch(next);
    const git_oid* tip = git_reference_target(branch.get());
    if (tip == nullptr) continue;
    if (auto start = walk_start(repo, *tip)) tips.push_back(*start);
  }
}

// libgit2's own walk. A broken object makes every further step fail the same way; failed steps
// do not count towards the limit, so they get a bound of their own.
std::vector<git_oid> walked_history(git_repository* repo, const std::vector<git_oid>& tips, std::size_t limit) {
  std::vector<git_oid> order;
  git_revwalk* raw = nullptr;
  if (git_revwalk_new(&raw, repo) < 0) return order;
  const git::Revwalk walk(raw);
  git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
  for (const git_oid& tip : tips) git_revwalk_push(walk.get(), &tip);
  std::size_t failures = 0;
  while (order.size() < limit && failures < kHistoryLimit) {
    git_oid id{};
    const int rc = git_revwalk_next(&id, walk.get());
    if (rc == GIT_ITEROVER) break;
    if (rc < 0) {
      ++failures;
      continue;
    }
    order.push_back(id);
  }
  return order;
}

}  // namespace

std::vector<git_oid> history_tips(git_repository* repo, HistoryScope scope) {
  std::vector<git_oid> tips;
  git_oid head{};
  std::optional<git_oid> start;
  if (git_reference_name_to_id(&head, repo, "HEAD") == 0) start = walk_start(repo, head);
  if (start) {
    tips.push_back(*start);
  } else if (scope == HistoryScope::AllBranches) {
    add_branch_tips(repo, GIT_BRANCH_LOCAL, tips);
  }
  if (scope == HistoryScope::AllBranches) add_branch_tips(repo, GIT_BRANCH_ALL, tips);
  return tips;
}

std::vector<git_oid> history_order(git_repository* repo, CommitStore& store, const std::vector<git_oid>& tips,
                                   std::size_t limit, HistoryMethod& method) {
  method = HistoryMethod::Window;
  auto order = windowed_history(store, tips, limit);
  if (!order) {
    method = HistoryMethod::SortedPass;
    order = sorted_history(store, tips, limit);
  }
  if (order) return std::move(*order);
  method = HistoryMethod::FullWalk;
  return walked_history(repo, tips, limit);
}

}  // namespace ordane::repo::detail
