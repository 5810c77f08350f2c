// How far each local branch is ahead of and behind its upstream, for all the branches of one
// load at once.
//
// The counts are exactly those of libgit2's git_graph_ahead_behind, which walks from both tips
// in commit-time order until every commit left to visit is reachable from both, and counts what
// only one side reaches. AheadBehindCounter runs the same walk, with the same queue and the same
// stop rules, over a CommitStore shared by every pair, so a commit is read and parsed once per
// load rather than once per branch. With a commit-graph file that libgit2 reads too, the marking
// walk goes by the generations recorded there, as libgit2's does. Where it cannot be sure to walk
// as libgit2 does (a commit it cannot read or that git would not have written), it calls
// git_graph_ahead_behind for that pair instead.
#pragma once

#include <git2.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace ordane::repo {

namespace detail {
class CommitStore;
}

struct AheadBehind {
  std::size_t ahead = 0;   // commits only the local tip reaches
  std::size_t behind = 0;  // commits only the upstream tip reaches
  friend bool operator==(const AheadBehind&, const AheadBehind&) = default;
};

class AheadBehindCounter {
 public:
  struct Counters {
    std::size_t walked = 0;          // pairs counted over the shared store
    std::size_t delegated = 0;       // pairs handed to git_graph_ahead_behind
    std::size_t from_graph = 0;      // commits taken from the commit-graph
    std::size_t from_packs = 0;      // commits inflated straight from pack files
    std::size_t from_libgit2 = 0;    // commits read through libgit2's object database
    std::size_t unusable = 0;        // commits the store could not use
  };

  // `repo` must outlive the counter. Not for use from two threads at once.
  explicit AheadBehindCounter(git_repository* repo);
  // Reads commits through `store` (which must outlive the counter), shared with other walks.
  AheadBehindCounter(git_repository* repo, detail::CommitStore& store);
  AheadBehindCounter(const AheadBehindCounter&) = delete;
  AheadBehindCounter& operator=(const AheadBehindCounter&) = delete;
  ~AheadBehindCounter();

  // What git_graph_ahead_behind(local, upstream) gives, or nullopt where it fails.
  std::optional<AheadBehind> count(const git_oid& local, const git_oid& upstream);

  Counters counters() const;

 private:
  class Walk;
  git_repository* repo_;
  std::unique_ptr<detail::CommitStore> owned_;
  detail::CommitStore* shared_ = nullptr;
  std::unique_ptr<Walk> walk_;
  std::size_t walked_ = 0;
  std::size_t delegated_ = 0;
};

}  // namespace ordane::repo
