// Sections: the file format, checking one file, opening a graph, reading entries.
#include "repo/commit_graph.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

namespace ordane::repo::detail {

namespace {

// ---- the file format -------------------------------------------------------------------------

// Header: signature, version 1, hash version 1 (SHA-1), chunk count, number of base layers. Then
// a table of (id, 64-bit offset) per chunk and a terminating entry with id 0 whose offset ends
// the last chunk; the chunks; the SHA-1 of everything before it.
constexpr std::size_t kHeaderSize = 8;
// One table row: a 4-byte chunk id and an 8-byte big-endian offset.
constexpr std::size_t kTableEntrySize = 12;
constexpr std::size_t kIdSize = 20;
constexpr std::size_t kChecksumSize = 20;
constexpr std::size_t kFanoutSize = 256 * 4;
// Per commit: tree id, two parent words, generation and the high bits of the time, low time.
constexpr std::size_t kDataEntrySize = kIdSize + 16;

// Packs four ASCII letters big-endian, so each id equals the 32-bit word that be32 reads from the
// chunk table.
constexpr std::uint32_t chunk_id(const char (&name)[5]) {
  return (std::uint32_t{static_cast<unsigned char>(name[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(name[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(name[2])} << 8) | std::uint32_t{static_cast<unsigned char>(name[3])};
}

constexpr std::uint32_t kOidFanout = chunk_id("OIDF");
constexpr std::uint32_t kOidLookup = chunk_id("OIDL");
constexpr std::uint32_t kCommitData = chunk_id("CDAT");
constexpr std::uint32_t kExtraEdges = chunk_id("EDGE");
constexpr std::uint32_t kBaseGraphs = chunk_id("BASE");
constexpr std::uint32_t kGenerationData = chunk_id("GDA2");
constexpr std::uint32_t kBloomIndex = chunk_id("BIDX");
constexpr std::uint32_t kBloomData = chunk_id("BDAT");

// The data chunk of the filters opens with the hash version, the hash count and the bits per
// entry, 32 bits each.
constexpr std::size_t kBloomHeaderSize = 12;

// Parent words compare against kNoParent for an absent parent. Also, no position may reach it,
// which open and check enforce through the commit count.
constexpr std::uint32_t kNoParent = 0x70000000u;
// A set top bit in the second parent word means the rest of the word indexes the extra-edges
// chunk. In an edge word, the same bit ends the list.
constexpr std::uint32_t kEdgeList = 0x80000000u;
constexpr std::uint32_t kLastEdge = 0x80000000u;

// The chunks libgit2 1.5 accepts; any other id makes it ignore the file.
bool known_to_libgit2(std::uint32_t id) {
  return id == kOidFanout || id == kOidLookup || id == kCommitData || id == kExtraEdges || id == kBloomIndex ||
         id == kBloomData;
}

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

std::uint64_t be64(const unsigned char* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

// Hashes every byte before the trailing checksum and compares the digest with that trailer. The
// caller guarantees the size is at least kChecksumSize.
bool checksum_matches(std::span<const unsigned char> bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  const std::size_t body = bytes.size() - kChecksumSize;
  if (EVP_Digest(bytes.data(), body, digest.data(), &length, EVP_sha1(), nullptr) != 1) return false;
  return length == kChecksumSize && std::memcmp(digest.data(), bytes.data() + body, kChecksumSize) == 0;
}

// Takes exactly 40 lowercase hex digits. Any other line, uppercase included, fails, and then open
// drops the whole chain.
bool parse_hex(std::string_view hex, git_oid& id) {
  if (hex.size() != 2 * kIdSize) return false;
  for (const char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return git_oid_fromstrn(&id, hex.data(), hex.size()) == 0;
}

}  // namespace

// ---- checking one file ---------------------------------------------------------------------

struct CommitGraph::Checked {
  Layer layer;
  bool read_by_libgit2 = true;
};

CommitGraph::~CommitGraph() = default;

std::optional<CommitGraph::Checked> CommitGraph::check(std::span<const unsigned char> bytes, std::uint32_t base_count,
                                                       std::span<const git_oid> bases) {
  // Checks the header, the chunk table, each chunk's size and the id order, then the checksum. On
  // success it returns a layer whose pointers point into `bytes`, so the bytes must outlive the
  // layer. Any failure returns nullopt, and the caller then uses no graph.
  if (bytes.size() < kHeaderSize + kTableEntrySize + kChecksumSize) return std::nullopt;
  const unsigned char* p = bytes.data();
  if (std::memcmp(p, "CGPH", 4) != 0 || p[4] != 1 || p[5] != 1) return std::nullopt;
  const std::size_t chunks = p[6];
  // The base-count byte must equal the layer's depth in a chain, and it is 0 for a single file.
  if (chunks == 0 || p[7] != base_count) return std::nullopt;
  const std::size_t trailer = bytes.size() - kChecksumSize;
  // With 3 chunks, the table holds 4 rows of 12 bytes after the 8-byte header, so chunk data may
  // start no earlier than 8 + 4 * 12 = 56.
  const std::size_t table_end = kHeaderSize + (chunks + 1) * kTableEntrySize;
  if (table_end > trailer) return std::nullopt;

  struct Chunk {
    std::uint32_t id;
    std::uint64_t offset;
    std::uint64_t size;
  };
  std::vector<Chunk> table;
  Checked checked;
  for (std::size_t i = 0; i < chunks; ++i) {
    const unsigned char* entry = p + kHeaderSize + i * kTableEntrySize;
    const std::uint32_t id = be32(entry);
    const std::uint64_t offset = be64(entry + 4);
    // Each chunk's size is read from the next row's offset. The last chunk takes the terminating
    // row's, so the row at index `chunks` is read but never stored.
    const std::uint64_t next = be64(entry + 4 + kTableEntrySize);
    if (id == 0 || offset < table_end || next < offset || next > trailer) return std::nullopt;
    for (const Chunk& seen : table) {
      if (seen.id == id) return std::nullopt;
    }
    table.push_back({id, offset, next - offset});
    // A single chunk id libgit2 does not know clears the flag for the whole file.
    checked.read_by_libgit2 = checked.read_by_libgit2 && known_to_libgit2(id);
  }
  if (be32(p + kHeaderSize + chunks * kTableEntrySize) != 0) return std::nullopt;

  auto chunk = [&](std::uint32_t id) -> const Chunk* {
    for (const Chunk& c : table) {
      if (c.id == id) return &c;
    }
    return nullptr;
  };
  const Chunk* fanout = chunk(kOidFanout);
  const Chunk* lookup = chunk(kOidLookup);
  const Chunk* data = chunk(kCommitData);
  if (fanout == nullptr || lookup == nullptr || data == nullptr || fanout->size != kFanoutSize) return std::nullopt;

  Layer& layer = checked.layer;
  layer.fanout = p + fanout->offset;
  std::uint32_t previous = 0;
  // The fan-out must never decrease. Its last entry, the cumulative count for first byte 0xff, is
  // the number of commits in the layer.
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint32_t at = be32(layer.fanout + i * 4);
    if (at < previous) return std::nullopt;
    previous = at;
  }
  layer.count = previous;
  if (layer.count >= kNoParent) return std::nullopt;
  if (lookup->size != std::uint64_t{layer.count} * kIdSize || data->size != std::uint64_t{layer.count} * kDataEntrySize) {
    return std::nullopt;
  }
  layer.ids = p + lookup->offset;
  layer.data = p + data->offset;
  // Ids strictly increasing, each in the fan-out bucket of its first byte.
  for (std::uint32_t i = 0, bucket_end = be32(layer.fanout), bucket = 0; i < layer.count; ++i) {
    const unsigned char* id = layer.ids + std::size_t{i} * kIdSize;
    while (i >= bucket_end) bucket_end = be32(layer.fanout + ++bucket * 4);
    if (id[0] != bucket) return std::nullopt;
    if (i > 0 && std::memcmp(id - kIdSize, id, kIdSize) >= 0) return std::nullopt;
  }

  if (const Chunk* edges = chunk(kExtraEdges)) {
    // Edge indexes must fit below the list marker bit, or a second-parent word could not address
    // them.
    if (edges->size % 4 != 0 || edges->size / 4 >= kEdgeList) return std::nullopt;
    layer.edges = p + edges->offset;
    layer.edge_count = static_cast<std::uint32_t>(edges->size / 4);
  }
  // Filters are used only with both chunks, a known hash version and an index of one entry per
  // commit; anything else leaves the layer without filters, as git leaves it.
  const Chunk* bloom_index = chunk(kBloomIndex);
  const Chunk* bloom_data = chunk(kBloomData);
  if (bloom_index != nullptr && bloom_data != nullptr && bloom_index->size == std::uint64_t{layer.count} * 4 &&
      bloom_data->size >= kBloomHeaderSize) {
    const unsigned char* header = p + bloom_data->offset;
    const BloomSettings settings{be32(header), be32(header + 4), be32(header + 8)};
    if ((settings.hash_version == 1 || settings.hash_version == 2) && settings.hashes > 0 && settings.hashes <= 32) {
      layer.bloom_index = p + bloom_index->offset;
      layer.bloom_data = header + kBloomHeaderSize;
      layer.bloom_data_size = bloom_data->size - kBloomHeaderSize;
      layer.bloom = settings;
    }
  }
  // The generation-data chunk is only size-checked. generation() reads the generation from the
  // commit data entry instead.
  if (const Chunk* generations = chunk(kGenerationData)) {
    if (generations->size != std::uint64_t{layer.count} * 4) return std::nullopt;
  }
  const Chunk* base = chunk(kBaseGraphs);
  // A chained layer must carry a base chunk and a standalone file must not, and the base ids must
  // match the chain's earlier hashes in order.
  if ((base == nullptr) != bases.empty()) return std::nullopt;
  if (base != nullptr) {
    if (base->size != bases.size() * kIdSize) return std::nullopt;
    for (std::size_t i = 0; i < bases.size(); ++i) {
      if (std::memcmp(p + base->offset + i * kIdSize, bases[i].id, kIdSize) != 0) return std::nullopt;
    }
  }
  if (!checksum_matches(bytes)) return std::nullopt;
  return checked;
}

// ---- opening a graph -----------------------------------------------------------------------

void CommitGraph::add(Layer layer) {
  // Positions are global: each layer's begin where the previous layer's end, in the order layers
  // are added.
  layer.first = count_;
  count_ += layer.count;
  layers_.push_back(std::move(layer));
}

CommitGraph CommitGraph::from_bytes(std::span<const unsigned char> bytes) {
  // The layer points into `bytes` and keeps no file of its own, so the caller keeps the bytes
  // alive for the graph's lifetime. A failed check yields an empty graph.
  CommitGraph graph;
  auto checked = check(bytes, 0, {});
  if (!checked) return graph;
  graph.read_by_libgit2_ = checked->read_by_libgit2;
  graph.add(std::move(checked->layer));
  graph.settle_bloom_settings();
  return graph;
}

void CommitGraph::settle_bloom_settings() {
  bloom_settings_.reset();
  // Walks from the last layer added down. The first layer with filters fixes the settings. Any
  // lower layer whose hash count, bits per entry or hash version differ loses its filters, so
  // every filter left is read with one set of settings.
  for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
    if (layer->bloom_index == nullptr) continue;
    if (!bloom_settings_) {
      bloom_settings_ = layer->bloom;
    } else if (layer->bloom.hashes != bloom_settings_->hashes ||
               layer->bloom.bits_per_entry != bloom_settings_->bits_per_entry ||
               layer->bloom.hash_version != bloom_settings_->hash_version) {
      layer->bloom_index = nullptr;
      layer->bloom_data = nullptr;
      layer->bloom_data_size = 0;
    }
  }
}

CommitGraph CommitGraph::open(const std::string& objects_dir) {
  namespace fs = std::filesystem;
  const fs::path info = fs::path(objects_dir) / "info";
  CommitGraph graph;
  std::error_code error;
  // A single commit-graph file takes precedence, and the chain directory is not looked at when it
  // exists.
  if (fs::exists(info / "commit-graph", error)) {
    MappedFile file = MappedFile::open((info / "commit-graph").string());
    auto checked = check(file.bytes(), 0, {});
    if (!checked) return graph;
    checked->layer.file = std::move(file);
    graph.read_by_libgit2_ = checked->read_by_libgit2;
    graph.add(std::move(checked->layer));
    graph.settle_bloom_settings();
    return graph;
  }

  const fs::path chain_dir = info / "commit-graphs";
  std::ifstream chain(chain_dir / "commit-graph-chain");
  if (!chain) return graph;
  std::vector<git_oid> hashes;
  for (std::string line; std::getline(chain, line);) {
    git_oid hash{};
    // More than 255 layers could not be matched against the one-byte base count, so the whole
    // chain is dropped. So is a chain with any malformed line.
    if (!parse_hex(line, hash) || hashes.size() >= 255) return CommitGraph();
    hashes.push_back(hash);
  }
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    char hex[GIT_OID_HEXSZ + 1] = {};
    git_oid_tostr(hex, sizeof hex, &hashes[i]);
    MappedFile file = MappedFile::open((chain_dir / ("graph-" + std::string(hex) + ".graph")).string());
    // Layer i must list exactly the first i hashes of the chain as its bases.
    auto checked = check(file.bytes(), static_cast<std::uint32_t>(i), std::span(hashes).first(i));
    // A layer is named by its checksum.
    if (!checked || std::memcmp(file.bytes().data() + file.bytes().size() - kChecksumSize, hashes[i].id, kChecksumSize) != 0) {
      return CommitGraph();
    }
    // The running total must stay below kNoParent, or a global position could collide with the
    // absent-parent value.
    if (std::uint64_t{graph.count_} + checked->layer.count >= kNoParent) return CommitGraph();
    checked->layer.file = std::move(file);
    graph.add(std::move(checked->layer));
  }
  // libgit2 reads no chains.
  graph.read_by_libgit2_ = false;
  graph.settle_bloom_settings();
  return graph;
}

// ---- reading entries -----------------------------------------------------------------------

const CommitGraph::Layer& CommitGraph::layer_of(Position position) const {
  // Finds the last layer whose first position is at or below `position`. The position must be
  // below the total count and the graph must be non-empty, or the prev steps before the first
  // layer.
  auto after = std::upper_bound(layers_.begin(), layers_.end(), position,
                                [](Position p, const Layer& layer) { return p < layer.first; });
  return *std::prev(after);
}

const unsigned char* CommitGraph::data_of(Position position) const {
  const Layer& layer = layer_of(position);
  return layer.data + std::size_t{position - layer.first} * kDataEntrySize;
}

// Searches the layers in the order they were added, within the fan-out bucket of the id's first
// byte. A first byte of 0 starts at 0 because there is no bucket before it. The result is a global
// position.
std::optional<CommitGraph::Position> CommitGraph::find(const git_oid& id) const {
  for (const Layer& layer : layers_) {
    const std::uint32_t low = id.id[0] == 0 ? 0 : be32(layer.fanout + (id.id[0] - 1) * 4);
    const std::uint32_t high = be32(layer.fanout + id.id[0] * 4);
    std::uint32_t lo = low;
    std::uint32_t hi = high;
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      const int order = std::memcmp(layer.ids + std::size_t{mid} * kIdSize, id.id, kIdSize);
      if (order == 0) return layer.first + mid;
      if (order < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
  }
  return std::nullopt;
}

git_oid CommitGraph::id(Position position) const {
  const Layer& layer = layer_of(position);
  git_oid id{};
  std::memcpy(id.id, layer.ids + std::size_t{position - layer.first} * kIdSize, kIdSize);
  return id;
}

git_oid CommitGraph::tree(Position position) const {
  git_oid id{};
  std::memcpy(id.id, data_of(position), kIdSize);
  return id;
}

std::span<const unsigned char> CommitGraph::bloom_filter(Position position) const {
  const Layer& layer = layer_of(position);
  if (layer.bloom_index == nullptr) return {};
  const std::uint32_t at = position - layer.first;
  // The index holds cumulative end offsets into the filter data, so commit `at` spans from the
  // previous entry (or 0) to its own. An inverted or out-of-range span gives an empty filter.
  const std::uint32_t begin = at == 0 ? 0 : be32(layer.bloom_index + std::size_t{at - 1} * 4);
  const std::uint32_t end = be32(layer.bloom_index + std::size_t{at} * 4);
  if (end < begin || end > layer.bloom_data_size) return {};
  return {layer.bloom_data + begin, end - begin};
}

std::int64_t CommitGraph::time(Position position) const {
  const unsigned char* entry = data_of(position);
  // The time has 34 bits: the low two bits of the generation word on top, then the whole last
  // word.
  return static_cast<std::int64_t>((std::uint64_t{be32(entry + kIdSize + 8) & 0x3u} << 32) | be32(entry + kIdSize + 12));
}

// The generation is the upper 30 bits of the same word that holds the time's high bits.
std::uint32_t CommitGraph::generation(Position position) const { return be32(data_of(position) + kIdSize + 8) >> 2; }

// Fills `out` with the commit's parents as global positions. It returns false on any parent word
// that points at or past the end of this layer, and on an edge list that runs off the chunk. In
// those cases `out` may hold a partial list.
bool CommitGraph::parents(Position position, std::vector<Position>& out) const {
  out.clear();
  const Layer& layer = layer_of(position);
  const unsigned char* entry = layer.data + std::size_t{position - layer.first} * kDataEntrySize;
  // Parents live in this layer or the ones below it.
  const Position limit = layer.first + layer.count;
  const std::uint32_t first = be32(entry + kIdSize);
  const std::uint32_t second = be32(entry + kIdSize + 4);
  // Two absent words mean a root commit. A missing first parent with a present second one is
  // refused.
  if (first == kNoParent) return second == kNoParent;
  if (first >= limit) return false;
  out.push_back(first);
  if (second == kNoParent) return true;
  if (!(second & kEdgeList)) {
    if (second >= limit) return false;
    out.push_back(second);
    return true;
  }
  // Octopus parents: entries from the given edge index onward, until one has the last-edge bit
  // set.
  for (std::uint32_t at = second & ~kEdgeList;; ++at) {
    if (at >= layer.edge_count) return false;
    const std::uint32_t edge = be32(layer.edges + std::size_t{at} * 4);
    const std::uint32_t parent = edge & ~kLastEdge;
    if (parent >= limit) return false;
    out.push_back(parent);
    if (edge & kLastEdge) return true;
  }
}

}  // namespace ordane::repo::detail
