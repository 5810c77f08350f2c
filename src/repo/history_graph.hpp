// Lane assignment for the history graph, bounded so that the graph column leaves room for the
// text, and continued page by page as more history is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "repo/snapshot.hpp"

namespace ordane::repo {

// No graph is ever wider than this many lanes, whatever room the list has.
inline constexpr std::size_t kMaxGraphLanes = 12;
// The lanes of a graph laid out without a list width in mind.
inline constexpr std::size_t kGraphLanes = 8;
// A parent more than this many rows below its child is reached by a Stub edge: a lane held that
// long would be one more column on every row in between.
inline constexpr std::size_t kLongEdgeRows = 24;

struct GraphLimits {
  // At most this many lanes (1 to kMaxGraphLanes; other values are clamped).
  std::size_t lanes = kGraphLanes;
  std::size_t long_edge_rows = kLongEdgeRows;
};

// Whether history goes on after the commits (and the following ids) given so far.
enum class HistoryEnd : std::uint8_t {
  More,
  Complete,
};

// Lays out the history rows in order, keeping the state of the lanes between calls, so that a
// page of older commits continues the graph exactly where the last one ended.
//
// Each lane waits for one commit, a parent of a row already laid out, or is free. A row takes
// the lane that waits for it, else the lowest free lane, so a line of first parents stays in one
// column and a freed lane is the next one taken. An edge to a parent reserves a lane (the
// child's own for a first parent, the lowest free one otherwise) only when the parent is at most
// long_edge_rows below and a lane is left to spare; otherwise it becomes a Stub. Lanes are
// counted so that a row never lacks one: at most `lanes - 1` wait at any time.
class HistoryGraphBuilder {
 public:
  explicit HistoryGraphBuilder(GraphLimits limits = {});

  // Lays out `rows`, the commits after those laid out so far (newest first), and writes each
  // one's lane into it. `following` names the commits known to come next, not loaded yet (their
  // ids in order), so that an edge to one of them is drawn as it will be once it is; `end` says
  // whether any commit comes after those. With HistoryEnd::Complete a parent that never appears
  // (left out of the history) gets no edge.
  void extend(std::span<CommitEntry> rows, std::span<const std::string> following, HistoryEnd end);

  const HistoryGraph& graph() const { return graph_; }
  std::size_t rows() const { return graph_.lanes.size(); }

 private:
  void place(CommitEntry& commit, std::size_t row);
  std::optional<std::size_t> lane_waiting_for(const std::string& id) const;
  std::optional<std::size_t> free_lane(std::optional<std::size_t> except) const;
  std::size_t waiting_count() const;
  void add_edge(const std::string& parent, GraphEdge edge);

  GraphLimits limits_;
  HistoryGraph graph_;
  // Rows of the commits laid out and of the following ones named.
  std::unordered_map<std::string, std::size_t> rows_of_;
  std::size_t known_rows_ = 0;
  HistoryEnd end_ = HistoryEnd::More;
  std::vector<std::optional<std::string>> lanes_;
  // Edges whose parent is not laid out yet, by the parent's id.
  std::unordered_map<std::string, std::vector<std::size_t>> open_edges_;
};

}  // namespace ordane::repo
