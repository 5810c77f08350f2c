// The priority queue libgit2's graph walks use, replayed over a CommitStore.
//
// Commits with equal keys leave a binary heap in an order that depends on the heap's shape, so
// a walk that must give libgit2's answer has to use libgit2's sift rules, not just any priority
// queue: with skewed or equal dates that order decides what a walk reaches first.
#pragma once

#include <cstdint>
#include <vector>

#include "repo/commit_store.hpp"

namespace ordane::repo::detail {

class TimeQueue {
 public:
  enum class Order : std::uint8_t {
    Time,            // newest committer time first
    GenerationTime,  // highest generation first, by time where either commit has none
  };

  TimeQueue(const CommitStore& store, Order order) : store_(store), order_(order) {}

  void clear() { heap_.clear(); }
  bool empty() const { return heap_.empty(); }
  std::size_t size() const { return heap_.size(); }

  void push(CommitStore::Index node) {
    heap_.push_back(node);
    std::size_t at = heap_.size() - 1;
    while (at > 0) {
      const std::size_t up = (at - 1) >> 1;
      if (compare(heap_[up], node) <= 0) break;
      heap_[at] = heap_[up];
      at = up;
    }
    heap_[at] = node;
  }

  CommitStore::Index pop() {
    const CommitStore::Index top = heap_.front();
    if (heap_.size() > 1) {
      heap_.front() = heap_.back();
      heap_.pop_back();
      sift_down();
    } else {
      heap_.pop_back();
    }
    return top;
  }

 private:
  // Negative when `a` comes out first.
  int compare(CommitStore::Index a, CommitStore::Index b) const {
    if (order_ == Order::GenerationTime) {
      const std::uint32_t ga = store_.walk_generation(a);
      const std::uint32_t gb = store_.walk_generation(b);
      if (ga != 0 && gb != 0) {
        if (ga < gb) return 1;
        if (ga > gb) return -1;
        return 0;
      }
    }
    const std::int64_t ta = store_.time(a);
    const std::int64_t tb = store_.time(b);
    if (ta < tb) return 1;
    if (ta > tb) return -1;
    return 0;
  }

  void sift_down() {
    const CommitStore::Index moving = heap_.front();
    std::size_t at = 0;
    for (;;) {
      std::size_t kid = 2 * at + 1;
      if (kid >= heap_.size()) break;
      if (kid + 1 < heap_.size() && compare(heap_[kid], heap_[kid + 1]) > 0) ++kid;
      if (compare(moving, heap_[kid]) <= 0) break;
      heap_[at] = heap_[kid];
      at = kid;
    }
    heap_[at] = moving;
  }

  const CommitStore& store_;
  Order order_;
  std::vector<CommitStore::Index> heap_;
};

}  // namespace ordane::repo::detail
