// The commits of one repository as a graph walk needs them: parent links and committer time,
// each commit read and parsed once however many walks pass through it.
//
// A shallow repository lists in .git/shallow the commits whose parents were not fetched; git
// treats them as roots, and so does the store, so walks end there instead of failing at a
// parent that is not in the object database.
//
// Commits the repository's commit-graph holds are taken from it (parents, time, generation)
// without inflating anything; the rest are read from the packs, and what the packs cannot give
// from libgit2's object database.
#pragma once

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/git.hpp"
#include "repo/commit_graph.hpp"
#include "repo/pack_reader.hpp"

namespace ordane::repo::detail {

// What the header of a commit says about its place in history.
struct CommitHeader {
  git_oid tree{};
  std::vector<git_oid> parents;
  std::int64_t time = 0;  // committer time, seconds since the epoch
};

// Parses the header of a raw commit written the way git writes it: one tree line, parent lines,
// one author line and a committer line whose time is plain digits followed by a zone. Anything
// else gives nullopt, so that a caller who must agree with libgit2 on odd commits can let
// libgit2 read them.
std::optional<CommitHeader> parse_commit_header(std::span<const unsigned char> raw);
// The same, reusing `header`; false where the other gives nullopt.
bool parse_commit_header(std::span<const unsigned char> raw, CommitHeader& header);

// Whole raw commits by id: straight out of the packs when the pack reader can, else through
// libgit2's object database. Neither part may be shared between threads, so each thread that
// reads commits has a reader of its own.
class RawCommitReader {
 public:
  enum class Source : std::uint8_t { Packs, Libgit2 };

  explicit RawCommitReader(git_repository* repo);

  // Where the commit came from, or nothing when it cannot be read or is no commit.
  std::optional<Source> read(const git_oid& id, std::vector<unsigned char>& raw);
  // A hint that `id` is read soon (see PackReader::expect).
  void expect(const git_oid& id) const;
  // The repository's object folder; empty when libgit2 could not say.
  const std::string& objects_dir() const { return objects_dir_; }

 private:
  git::Odb odb_;
  std::string objects_dir_;
  std::optional<PackReader> packs_;
};

class CommitStore {
 public:
  using Index = std::uint32_t;

  enum class State : std::uint8_t {
    Unread,
    Parsed,
    Unusable,  // missing, not a commit, damaged or unusual: a walk through it must give up
  };

  struct Counters {
    std::size_t from_graph = 0;    // commits taken from the commit-graph
    std::size_t from_packs = 0;    // commits inflated by the pack reader
    std::size_t from_libgit2 = 0;  // commits read through git_odb_read
    std::size_t unusable = 0;
  };

  explicit CommitStore(git_repository* repo);
  CommitStore(const CommitStore&) = delete;
  CommitStore& operator=(const CommitStore&) = delete;
  ~CommitStore();

  // The node of `id`, made (unread) when it is new.
  Index node(const git_oid& id);
  std::size_t size() const { return nodes_.size(); }

  // Reads and parses the node when that has not been tried yet; true when it is Parsed.
  bool parse(Index node);
  // The same; when parsing it had to read the commit's raw bytes (no commit-graph entry), they
  // are left in `raw` and `raw_read` is set, so that a caller who needs them too reads them once.
  bool parse(Index node, std::vector<unsigned char>& raw, bool& raw_read);
  // The commit's raw bytes (header and message), read whatever the node's state.
  bool read_raw(Index node, std::vector<unsigned char>& raw);

  std::int64_t time(Index node) const { return nodes_[node].time; }
  const git_oid& id(Index node) const { return nodes_[node].id; }
  // The root tree of a Parsed node.
  const git_oid& tree(Index node) const { return nodes_[node].tree; }
  // Where a node parsed from the commit-graph sits in it.
  std::optional<CommitGraph::Position> graph_position(Index node) const {
    if (nodes_[node].state != State::Parsed || nodes_[node].graph_position == kNoPosition) return std::nullopt;
    return nodes_[node].graph_position;
  }
  // The topological level of a Parsed node taken from the commit-graph, else 0 (unknown).
  std::uint32_t generation(Index node) const { return nodes_[node].generation; }
  // The generation libgit2's own walks order this commit by: its level when libgit2 reads the
  // same graph file, else 0 (none).
  std::uint32_t walk_generation(Index node) const { return libgit2_reads_graph_ ? nodes_[node].generation : 0; }
  // Parents of a Parsed node, in the order the commit lists them. Links are looked up by
  // position because parsing more nodes may move them.
  std::size_t parent_count(Index node) const { return nodes_[node].parent_count; }
  Index parent(Index node, std::size_t i) const { return parent_links_[nodes_[node].first_parent + i]; }

  const Counters& counters() const { return counters_; }

  // True when the object folder has a commit-graph that passed every check.
  bool has_commit_graph() const { return graph_.present(); }
  // True when libgit2 reads that graph too, and so walks by the generations recorded there.
  bool libgit2_reads_graph() const { return libgit2_reads_graph_; }

  // True when `id` is listed as shallow: the store gives it no parents.
  bool is_shallow(const git_oid& id) const;

  // The commit-graph the store reads from (absent when there is none or it failed a check).
  const CommitGraph& graph() const { return graph_; }

 private:
  struct Node {
    git_oid id;
    git_oid tree{};
    std::int64_t time = 0;
    std::uint32_t first_parent = 0;
    std::uint32_t parent_count = 0;
    std::uint32_t generation = 0;
    CommitGraph::Position graph_position = kNoPosition;
    State state = State::Unread;
  };
  static constexpr CommitGraph::Position kNoPosition = ~CommitGraph::Position{0};

  // Open addressing over node indices; ids are hashes already, so their first bytes spread
  // well. kNoNode marks a free slot.
  static constexpr Index kNoNode = ~Index{0};

  bool read_object(const git_oid& id, std::vector<unsigned char>& raw);
  bool parse_from_graph(Index index);
  bool parse_raw(Index index, const std::vector<unsigned char>& raw);
  Index graph_node(CommitGraph::Position position);
  void grow_slots();

  RawCommitReader reader_;
  std::vector<Node> nodes_;
  std::vector<Index> parent_links_;
  std::vector<Index> slots_;
  CommitHeader header_;               // reused by every parse
  std::vector<unsigned char> buffer_;  // reused by every read
  Counters counters_;
  std::vector<git_oid> shallow_;  // sorted
  CommitGraph graph_;
  std::vector<Index> graph_nodes_;                 // node of each graph position, once made
  std::vector<CommitGraph::Position> positions_;  // reused by every graph parse
  bool libgit2_reads_graph_ = false;
};

}  // namespace ordane::repo::detail
