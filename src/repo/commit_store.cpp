/*
 * Builds CommitStore's table of commits and the raw-commit parsing it falls back on. node()
 * interns an id into nodes_ through the open-addressed slots_ table, and parse() fills a node
 * once: from the commit-graph when it holds the commit, else from raw bytes that RawCommitReader
 * takes from the packs or libgit2's object database, parsed by parse_commit_header. Either path
 * appends the node's parents to parent_links_ as one run that first_parent and parent_count point
 * into. Ids read from the shallow file at construction get no parents on both paths.
 */
#include "repo/commit_store.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace ordane::repo::detail {

namespace {

// Forty hex digits, two per byte of a GIT_OID_RAWSZ id.
constexpr std::size_t kHexIdSize = 40;
// libgit2 keeps a commit's parent count in 16 bits and refuses commits with more parents.
constexpr std::size_t kParentLimit = 0xffff;
// Committer times with more digits than this are left to libgit2's own overflow rules.
constexpr std::size_t kTimeDigitsLimit = 18;

// Maps every byte to its nibble value and everything else, upper-case 'A'-'F' included, to -1; for
// example 'c' gives 12 and 'C' gives -1.
constexpr std::array<signed char, 256> hex_values() {
  std::array<signed char, 256> values{};
  for (auto& v : values) v = -1;
  for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<signed char>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) values[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'a' + 10);
  return values;
}
constexpr auto kHex = hex_values();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Lower-case hexadecimal only: git writes nothing else, and anything else is left to libgit2.
bool parse_hex_id(std::string_view hex, git_oid& id) {
  // A pair such as "3f" becomes (3 << 4) | 15 = 0x3f; a line of any other length, such as one
  // ending in '\r', is refused.
  if (hex.size() != kHexIdSize) return false;
  for (std::size_t i = 0; i < GIT_OID_RAWSZ; ++i) {
    const int high = kHex[static_cast<unsigned char>(hex[2 * i])];
    const int low = kHex[static_cast<unsigned char>(hex[2 * i + 1])];
    if (high < 0 || low < 0) return false;
    id.id[i] = static_cast<unsigned char>((high << 4) | low);
  }
  return true;
}

// Takes the next line (without its newline) off the front of `rest`.
std::optional<std::string_view> next_line(std::string_view& rest) {
  // A last line with no newline after it is not returned and `rest` is left as it was, so a header
  // whose committer line ends the bytes without a newline fails to parse.
  const std::size_t newline = rest.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  const std::string_view line = rest.substr(0, newline);
  rest.remove_prefix(newline + 1);
  return line;
}

// "NAME <EMAIL> SECONDS ±HHMM", with the e-mail found the way libgit2 finds it (the last '<'
// and the last '>'); the seconds must be plain digits.
std::optional<std::int64_t> signature_time(std::string_view signature) {
  // For "A <a@b> 123 -0500": the last '<' and '>' frame the e-mail, " 123 -0500" follows, the
  // digits give 123 and " -0500" passes as the zone.
  if (signature.empty()) return std::nullopt;
  const std::size_t open = signature.rfind('<');
  const std::size_t close = signature.rfind('>');
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return std::nullopt;
  std::string_view rest = signature.substr(close + 1);
  if (rest.size() < 2 || rest[0] != ' ') return std::nullopt;
  rest.remove_prefix(1);
  std::size_t digits = 0;
  std::int64_t seconds = 0;
  // Eighteen nines stay below the int64 maximum (about 9.2e18), so a nineteenth digit returns
  // nullopt rather than overflowing.
  while (digits < rest.size() && is_digit(rest[digits])) {
    // Checked before the digit is added, so that a long run of digits cannot overflow.
    if (digits == kTimeDigitsLimit) return std::nullopt;
    seconds = seconds * 10 + (rest[digits] - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  const std::string_view zone = rest.substr(digits);
  // The zone must be exactly a space, a sign and four digits, with nothing after it.
  if (zone.size() != 6 || zone[0] != ' ' || (zone[1] != '+' && zone[1] != '-')) return std::nullopt;
  for (std::size_t i = 2; i < zone.size(); ++i) {
    if (!is_digit(zone[i])) return std::nullopt;
  }
  return seconds;
}

bool take_prefix(std::string_view& line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return false;
  line.remove_prefix(prefix.size());
  return true;
}

// The one ordering for both the sort in read_shallow and the binary search in is_shallow; they
// must agree.
bool oid_less(const git_oid& a, const git_oid& b) { return git_oid_cmp(&a, &b) < 0; }

// The ids listed in a shallow file, one per line, sorted. Lines git would not write are
// skipped: the commits they meant to name then simply keep their parents.
std::vector<git_oid> read_shallow(const std::filesystem::path& path) {
  std::vector<git_oid> ids;
  // A missing or unreadable file gives an empty list, because getline fails on a stream that did
  // not open.
  std::ifstream in(path, std::ios::binary);
  std::string line;
  git_oid id{};
  while (std::getline(in, line)) {
    if (parse_hex_id(line, id)) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end(), oid_less);
  return ids;
}

}  // namespace

// The lines must come in order: tree, any parents, author, committer; whatever follows the
// committer line is not looked at. The author time must be well formed but is discarded. On
// failure `header` may be partly overwritten.
bool parse_commit_header(std::span<const unsigned char> raw, CommitHeader& header) {
  std::string_view rest(reinterpret_cast<const char*>(raw.data()), raw.size());
  header.parents.clear();
  git_oid id{};

  auto line = next_line(rest);
  if (!line || !take_prefix(*line, "tree ") || !parse_hex_id(*line, header.tree)) return false;

  // The loop ends holding the first line that is not a parent line, which must then be the author
  // line.
  for (line = next_line(rest); line && line->starts_with("parent "); line = next_line(rest)) {
    line->remove_prefix(7);
    // The limit is checked before the push, so 65535 parents pass and a 65536th fails the parse.
    if (!parse_hex_id(*line, id) || header.parents.size() == kParentLimit) return false;
    header.parents.push_back(id);
  }

  if (!line || !take_prefix(*line, "author ") || !signature_time(*line)) return false;
  line = next_line(rest);
  if (!line || !take_prefix(*line, "committer ")) return false;
  const auto time = signature_time(*line);
  if (!time) return false;
  header.time = *time;
  return true;
}

std::optional<CommitHeader> parse_commit_header(std::span<const unsigned char> raw) {
  CommitHeader header;
  if (!parse_commit_header(raw, header)) return std::nullopt;
  return header;
}

// When either libgit2 call fails the member stays empty: without an object folder there is no pack
// reader, and without an odb read() can only use the packs.
RawCommitReader::RawCommitReader(git_repository* repo) {
  git_odb* odb = nullptr;
  if (git_repository_odb(&odb, repo) == 0) odb_.reset(odb);
  git::Buf objects;
  if (git_repository_item_path(&objects, repo, GIT_REPOSITORY_ITEM_OBJECTS) == 0) {
    objects_dir_ = std::string(objects.view());
    packs_.emplace(objects_dir_);
  }
}

std::optional<RawCommitReader::Source> RawCommitReader::read(const git_oid& id, std::vector<unsigned char>& raw) {
  // Any pack outcome other than Inflated falls through to libgit2; a non-commit object gives
  // nullopt either way.
  if (packs_ && packs_->read_commit(id, raw) == PackReader::Outcome::Inflated) return Source::Packs;
  if (!odb_) return std::nullopt;
  git_odb_object* raw_object = nullptr;
  if (git_odb_read(&raw_object, odb_.get(), &id) < 0) return std::nullopt;
  const git::OdbObject object(raw_object);
  if (git_odb_object_type(object.get()) != GIT_OBJECT_COMMIT) return std::nullopt;
  const auto* data = static_cast<const unsigned char*>(git_odb_object_data(object.get()));
  raw.assign(data, data + git_odb_object_size(object.get()));
  return Source::Libgit2;
}

void RawCommitReader::expect(const git_oid& id) const {
  if (packs_) packs_->expect(id);
}

CommitStore::CommitStore(git_repository* repo) : reader_(repo) {
  // Without an object folder there is no graph, so every commit is read raw.
  if (!reader_.objects_dir().empty()) {
    graph_ = CommitGraph::open(reader_.objects_dir());
    libgit2_reads_graph_ = graph_.read_by_libgit2();
  }
  // The shallow file lives in the common folder, shared by every worktree.
  if (const char* common = git_repository_commondir(repo)) {
    shallow_ = read_shallow(std::filesystem::path(common) / "shallow");
  }
}

bool CommitStore::is_shallow(const git_oid& id) const {
  // std::binary_search needs shallow_ sorted by oid_less, which read_shallow guarantees.
  return !shallow_.empty() && std::binary_search(shallow_.begin(), shallow_.end(), id, oid_less);
}

CommitStore::~CommitStore() = default;

namespace {

// Uses the id's first eight bytes, in host byte order, masked to the table size; the mask works
// because sizes are powers of two.
std::size_t slot_of(const git_oid& id, std::size_t mask) {
  std::uint64_t h = 0;
  std::memcpy(&h, id.id, sizeof h);
  return static_cast<std::size_t>(h) & mask;
}

}  // namespace

void CommitStore::grow_slots() {
  // Starts at 1024 and doubles, keeping the size a power of two; every node is rehashed, since
  // slot positions change while node indices do not.
  const std::size_t count = std::max<std::size_t>(slots_.size() * 2, 1024);
  std::vector<Index> slots;
  reserve_populated(slots, count);
  slots.assign(count, kNoNode);
  const std::size_t mask = slots.size() - 1;
  for (Index i = 0; i < nodes_.size(); ++i) {
    std::size_t at = slot_of(nodes_[i].id, mask);
    while (slots[at] != kNoNode) at = (at + 1) & mask;
    slots[at] = i;
  }
  slots_ = std::move(slots);
}

CommitStore::Index CommitStore::node(const git_oid& id) {
  // Kept at most half full, so probes stay short.
  if ((nodes_.size() + 1) * 2 > slots_.size()) grow_slots();
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = slot_of(id, mask);
  // Linear probing stops at the id or at the first free slot, which is where a new id goes; the
  // table is never full, so the loop ends.
  while (slots_[at] != kNoNode) {
    if (git_oid_equal(&nodes_[slots_[at]].id, &id)) return slots_[at];
    at = (at + 1) & mask;
  }
  const auto index = static_cast<Index>(nodes_.size());
  // Growing nodes_ moves its elements, which invalidates any Node reference a caller still holds.
  if (nodes_.size() == nodes_.capacity()) reserve_populated(nodes_, std::max<std::size_t>(4096, nodes_.size() * 2));
  nodes_.push_back(Node{id});
  slots_[at] = index;
  return index;
}

bool CommitStore::read_object(const git_oid& id, std::vector<unsigned char>& raw) {
  const auto source = reader_.read(id, raw);
  if (!source) return false;
  ++(*source == RawCommitReader::Source::Packs ? counters_.from_packs : counters_.from_libgit2);
  return true;
}

CommitStore::Index CommitStore::graph_node(CommitGraph::Position position) {
  // The reference into graph_nodes_ stays valid across node(), which grows only nodes_ and slots_.
  Index& known = graph_nodes_[position];
  if (known == kNoNode) known = node(graph_.id(position));
  return known;
}

// Returns false with the node still Unread when the graph lacks the commit or one of its parents,
// so parse() then reads the commit raw.
bool CommitStore::parse_from_graph(Index index) {
  const auto position = graph_.find(nodes_[index].id);
  // A parent count above the limit also falls back, so parse_raw rejects the commit the same way
  // it rejects any commit with that many parents.
  if (!position || !graph_.parents(*position, positions_) || positions_.size() > kParentLimit) return false;
  // Sized on the first graph parse, one entry per graph position.
  if (graph_nodes_.empty()) graph_nodes_.assign(graph_.size(), kNoNode);
  graph_nodes_[*position] = index;
  const bool root = is_shallow(nodes_[index].id);
  const auto first = static_cast<std::uint32_t>(parent_links_.size());
  if (!root) {
    if (parent_links_.size() + positions_.size() > parent_links_.capacity()) {
      reserve_populated(parent_links_, std::max<std::size_t>(8192, (parent_links_.size() + positions_.size()) * 2));
    }
    for (const CommitGraph::Position parent : positions_) parent_links_.push_back(graph_node(parent));
  }
  // Taken only after graph_node(), which can grow nodes_. Only this path records a generation;
  // raw-parsed nodes keep 0.
  Node& n = nodes_[index];
  n.tree = graph_.tree(*position);
  n.time = graph_.time(*position);
  n.generation = graph_.generation(*position);
  n.graph_position = *position;
  n.first_parent = first;
  n.parent_count = static_cast<std::uint32_t>(parent_links_.size() - first);
  n.state = State::Parsed;
  ++counters_.from_graph;
  return true;
}

bool CommitStore::parse(Index index) {
  bool raw_read = false;
  return parse(index, buffer_, raw_read);
}

bool CommitStore::parse(Index index, std::vector<unsigned char>& raw, bool& raw_read) {
  raw_read = false;
  // Parsed and Unusable nodes are settled, so each commit is read at most once and `raw_read`
  // stays false for them.
  if (nodes_[index].state != State::Unread) return nodes_[index].state == State::Parsed;
  if (graph_.present() && parse_from_graph(index)) return true;
  if (!read_object(nodes_[index].id, raw)) {
    // A commit that cannot be read stays Unusable; it is never retried.
    nodes_[index].state = State::Unusable;
    ++counters_.unusable;
    return false;
  }
  raw_read = true;
  return parse_raw(index, raw);
}

bool CommitStore::read_raw(Index index, std::vector<unsigned char>& raw) {
  const git_oid id = nodes_[index].id;
  return read_object(id, raw);
}

bool CommitStore::parse_raw(Index index, const std::vector<unsigned char>& raw) {
  // Copied, since node() below may move nodes_.
  const git_oid id = nodes_[index].id;
  if (!parse_commit_header(raw, header_)) {
    nodes_[index].state = State::Unusable;
    ++counters_.unusable;
    return false;
  }
  // node() may grow nodes_, so the entry is looked up again afterwards.
  const auto first = static_cast<std::uint32_t>(parent_links_.size());
  if (parent_links_.size() + header_.parents.size() > parent_links_.capacity()) {
    reserve_populated(parent_links_, std::max<std::size_t>(8192, (parent_links_.size() + header_.parents.size()) * 2));
  }
  // A shallow commit's parents are not in the repository: it ends every walk, as in git.
  if (is_shallow(id)) header_.parents.clear();
  for (const git_oid& parent : header_.parents) {
    const Index linked = node(parent);
    // Parents are usually the next commits a walk reads.
    if (nodes_[linked].state == State::Unread) reader_.expect(parent);
    parent_links_.push_back(linked);
  }
  // Looked up again here because node() above may have grown nodes_.
  Node& n = nodes_[index];
  n.tree = header_.tree;
  n.time = header_.time;
  n.first_parent = first;
  n.parent_count = static_cast<std::uint32_t>(header_.parents.size());
  n.state = State::Parsed;
  return true;
}

}  // namespace ordane::repo::detail
