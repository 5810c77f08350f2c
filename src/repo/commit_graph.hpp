// Reading git's commit-graph files: for each commit in them, its parents, committer time and
// generation (topological level), without inflating a single object.
//
// A repository holds either one file (objects/info/commit-graph) or a chain of layers
// (objects/info/commit-graphs/commit-graph-chain naming graph-<hash>.graph files, base first),
// each layer's parent positions counting through the layers below it. Everything is checked
// the way the pack index is checked before any of it is used: signature, versions, the chunk
// table, the sizes of the chunks against the commit count, the fan-out against the ids, the
// trailing checksum, and for a chain each layer's base list and name. A file that fails any
// check, or a chain with one such layer, makes the whole graph absent: the commits are then
// read from the packs as if there were no graph.
#pragma once

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "repo/pack_reader.hpp"

namespace ordane::repo::detail {

class CommitGraph {
 public:
  using Position = std::uint32_t;

  CommitGraph() = default;
  CommitGraph(CommitGraph&&) noexcept = default;
  CommitGraph& operator=(CommitGraph&&) noexcept = default;
  CommitGraph(const CommitGraph&) = delete;
  CommitGraph& operator=(const CommitGraph&) = delete;
  ~CommitGraph();

  // The graph of the object folder `objects_dir` (".../objects"): the single file when there is
  // one, as git prefers it, else the chain; absent when neither is there or either is damaged.
  static CommitGraph open(const std::string& objects_dir);

  // One file's bytes, checked as open() checks a single file. `bytes` must outlive the graph.
  static CommitGraph from_bytes(std::span<const unsigned char> bytes);

  bool present() const { return count_ > 0; }
  Position size() const { return count_; }

  // True for a single file that libgit2 1.5 reads as well: it knows no chains and refuses
  // files with chunks it does not know (such as the generation data current git writes). Only
  // then do libgit2's own walks order commits by the generations recorded here.
  bool read_by_libgit2() const { return read_by_libgit2_; }

  std::optional<Position> find(const git_oid& id) const;
  git_oid id(Position position) const;
  // The commit's root tree.
  git_oid tree(Position position) const;
  std::int64_t time(Position position) const;
  // The topological level: 1 for a root, one more than the highest parent otherwise; 0 when the
  // writer recorded none.
  std::uint32_t generation(Position position) const;
  // Replaces `out` with the positions of the commit's parents, in order. False when the file
  // names a parent it does not hold (the caller then reads the commit itself).
  bool parents(Position position, std::vector<Position>& out) const;

  // Changed-path Bloom filters (the BIDX and BDAT chunks git writes with --changed-paths): for
  // each commit, a filter of every path, and every folder above it, that differs from its first
  // parent.
  struct BloomSettings {
    std::uint32_t hash_version = 0;  // 1 (git's first, hashing bytes as signed chars) or 2
    std::uint32_t hashes = 0;
    std::uint32_t bits_per_entry = 0;
    friend bool operator==(const BloomSettings&, const BloomSettings&) = default;
  };
  // The settings every layer with filters shares, when some layer has usable ones. Like git, a
  // layer whose settings differ from the topmost layer with filters keeps none.
  const std::optional<BloomSettings>& bloom_settings() const { return bloom_settings_; }
  // The filter of the commit at `position`; empty when none is recorded for it (its layer has
  // none, or the index is damaged there), in which case nothing may be concluded from it.
  std::span<const unsigned char> bloom_filter(Position position) const;

 private:
  struct Layer {
    MappedFile file;  // empty for from_bytes()
    const unsigned char* fanout = nullptr;
    const unsigned char* ids = nullptr;
    const unsigned char* data = nullptr;
    const unsigned char* edges = nullptr;
    const unsigned char* bloom_index = nullptr;  // a 32-bit end offset per commit
    const unsigned char* bloom_data = nullptr;   // the filters, after the chunk's header
    std::size_t bloom_data_size = 0;
    BloomSettings bloom;
    std::uint32_t count = 0;
    std::uint32_t edge_count = 0;
    Position first = 0;  // global position of the layer's first commit
  };

  struct Checked;
  static std::optional<Checked> check(std::span<const unsigned char> bytes, std::uint32_t base_count,
                                      std::span<const git_oid> bases);
  void add(Layer layer);
  const Layer& layer_of(Position position) const;
  const unsigned char* data_of(Position position) const;
  void settle_bloom_settings();

  std::vector<Layer> layers_;
  std::optional<BloomSettings> bloom_settings_;
  Position count_ = 0;
  bool read_by_libgit2_ = false;
};

}  // namespace ordane::repo::detail
