// Sections: the query, finding text, changed-path filters, paths in trees, the walk.
#include "repo/history_search.hpp"

#include <git2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/git.hpp"
#include "core/text.hpp"
#include "repo/commit_store.hpp"
#include "repo/commit_text.hpp"
#include "repo/history_window.hpp"
#include "repo/loader_parts.hpp"
#include "repo/pack_reader.hpp"
#include "repo/time_queue.hpp"

namespace ordane::repo {

// ---- the query -------------------------------------------------------------------------------

SearchQuery parse_search_query(std::string_view typed) {
  constexpr std::string_view kPathPrefix = "path:";
  SearchQuery query;
  for (const std::string_view word : text::split(typed, ' ')) {
    const std::string_view term = text::trim(word);
    if (term.empty()) continue;
    if (term.starts_with(kPathPrefix)) {
      std::string_view path = term.substr(kPathPrefix.size());
      while (path.starts_with("./")) path.remove_prefix(2);
      while (path.ends_with('/')) path.remove_suffix(1);
      if (!path.empty()) query.paths.emplace_back(path);
      continue;
    }
    if (!query.text.empty()) query.text += ' ';
    query.text += term;
  }
  return query;
}

namespace {

using detail::CommitStore;
using Index = CommitStore::Index;

// ---- finding text ----------------------------------------------------------------------------

unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c; }

// Horspool's search over ASCII-folded bytes: most of the history's text is skipped a needle's
// length at a time.
class FoldedFinder {
 public:
  explicit FoldedFinder(std::string_view needle) {
    for (const char c : needle) needle_ += static_cast<char>(fold(static_cast<unsigned char>(c)));
    skip_.fill(needle_.size());
    for (std::size_t k = 0; k + 1 < needle_.size(); ++k) skip_[static_cast<unsigned char>(needle_[k])] = needle_.size() - 1 - k;
  }

  bool empty() const { return needle_.empty(); }
  std::size_t size() const { return needle_.size(); }

  std::size_t find(std::string_view hay, std::size_t from = 0) const {
    const std::size_t m = needle_.size();
    if (m == 0 || hay.size() < m) return std::string_view::npos;
    const auto* h = reinterpret_cast<const unsigned char*>(hay.data());
    const auto* n = reinterpret_cast<const unsigned char*>(needle_.data());
    for (std::size_t at = from; at + m <= hay.size();) {
      std::size_t j = m - 1;
      while (fold(h[at + j]) == n[j]) {
        if (j == 0) return at;
        --j;
      }
      at += skip_[fold(h[at + m - 1])];
    }
    return std::string_view::npos;
  }

 private:
  std::string needle_;
  std::array<std::size_t, 256> skip_{};
};

// Where a raw commit keeps what the search looks at: the author's name and e-mail, and the
// message.
struct RawText {
  std::string_view author;
  std::string_view message;
};

RawText raw_text(std::span<const unsigned char> raw) {
  const std::string_view all(reinterpret_cast<const char*>(raw.data()), raw.size());
  RawText out;
  const std::size_t end = all.find("\n\n");
  const std::string_view header = all.substr(0, end == std::string_view::npos ? all.size() : end + 1);
  out.message = end == std::string_view::npos ? std::string_view() : all.substr(end + 2);
  const std::size_t author = header.starts_with("author ") ? 0 : header.find("\nauthor ");
  if (author != std::string_view::npos) {
    const std::size_t from = author == 0 ? 7 : author + 8;
    const std::size_t close = header.find('>', from);
    const std::size_t feed = header.find('\n', from);
    out.author = header.substr(from, std::min(close, feed) - from);
  }
  return out;
}

bool is_hex_prefix(std::string_view text) {
  return text.size() >= 4 && text.size() <= GIT_OID_HEXSZ && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

void add_ranges(const FoldedFinder& finder, std::string_view field_text, MatchField field,
                std::vector<MatchRange>& out) {
  for (std::size_t at = finder.find(field_text); at != std::string_view::npos; at = finder.find(field_text, at + finder.size())) {
    out.push_back(MatchRange{field, at, at + finder.size()});
  }
}

// ---- changed-path filters --------------------------------------------------------------------

std::uint32_t rotate_left(std::uint32_t value, int count) { return (value << count) | (value >> (32 - count)); }

// Murmur3 as git seeds it for its filters. Version 1 of git's filters read each byte as a
// signed char, which spreads bytes from 0x80 up over the high bits; version 2 does not.
template <class Byte>
std::uint32_t murmur3(std::uint32_t seed, std::string_view data) {
  constexpr std::uint32_t c1 = 0xcc9e2d51, c2 = 0x1b873593, n = 0xe6546b64;
  const auto byte = [&data](std::size_t i) { return static_cast<std::uint32_t>(static_cast<Byte>(data[i])); };
  const std::size_t blocks = data.size() / 4;
  for (std::size_t i = 0; i < blocks; ++i) {
    std::uint32_t k = byte(4 * i) | (byte(4 * i + 1) << 8) | (byte(4 * i + 2) << 16) | (byte(4 * i + 3) << 24);
    k *= c1;
    k = rotate_left(k, 15);
    k *= c2;
    seed ^= k;
    seed = rotate_left(seed, 13) * 5 + n;
  }
  const std::size_t tail = blocks * 4;
  std::uint32_t k1 = 0;
  switch (data.size() & 3) {
    case 3:
      k1 ^= byte(tail + 2) << 16;
      [[fallthrough]];
    case 2:
      k1 ^= byte(tail + 1) << 8;
      [[fallthrough]];
    case 1:
      k1 ^= byte(tail);
      k1 *= c1;
      k1 = rotate_left(k1, 15);
      k1 *= c2;
      seed ^= k1;
      break;
    default:
      break;
  }
  seed ^= static_cast<std::uint32_t>(data.size());
  seed ^= seed >> 16;
  seed *= 0x85ebca6b;
  seed ^= seed >> 13;
  seed *= 0xc2b2ae35;
  seed ^= seed >> 16;
  return seed;
}

using BloomSettings = detail::CommitGraph::BloomSettings;
using BloomKey = std::vector<std::uint32_t>;

BloomKey bloom_key(std::string_view path, const BloomSettings& settings) {
  const bool signed_bytes = settings.hash_version == 1;
  const std::uint32_t h0 = signed_bytes ? murmur3<signed char>(0x293ae76f, path) : murmur3<unsigned char>(0x293ae76f, path);
  const std::uint32_t h1 = signed_bytes ? murmur3<signed char>(0x7e646e2c, path) : murmur3<unsigned char>(0x7e646e2c, path);
  BloomKey key(settings.hashes);
  for (std::uint32_t i = 0; i < settings.hashes; ++i) key[i] = h0 + i * h1;
  return key;
}

// The keys git looks up for a path: the path itself and every folder above it, since a filter
// holds the folders of every changed path too.
std::vector<BloomKey> bloom_keys(std::string_view path, const BloomSettings& settings) {
  std::vector<BloomKey> keys{bloom_key(path, settings)};
  for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0; slash = path.rfind('/', slash - 1)) {
    keys.push_back(bloom_key(path.substr(0, slash), settings));
  }
  return keys;
}

bool filter_may_hold(std::span<const unsigned char> filter, const BloomKey& key) {
  const std::uint64_t bits = std::uint64_t{filter.size()} * 8;
  for (const std::uint32_t hash : key) {
    const std::uint64_t bit = hash % bits;
    if (!(filter[bit / 8] & (1u << (bit % 8)))) return false;
  }
  return true;
}

// ---- paths in trees --------------------------------------------------------------------------

struct OidHash {
  std::size_t operator()(const git_oid& id) const {
    std::size_t h = 0;
    std::memcpy(&h, id.id, sizeof h);
    return h;
  }
};
struct OidEqual {
  bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b) != 0; }
};

// A tree entry as git's tree diff compares them: its id and its mode made canonical (any
// regular file is 100644 or 100755).
struct TreeEntry {
  git_oid id{};
  std::uint32_t mode = 0;  // 0: no such entry
  friend bool operator==(const TreeEntry& a, const TreeEntry& b) {
    return a.mode == b.mode && (a.mode == 0 || git_oid_equal(&a.id, &b.id));
  }
};

std::uint32_t canonical_mode(std::uint32_t mode) {
  switch (mode & 0170000) {
    case 0100000: return (mode & 0100) ? 0100755 : 0100644;
    case 0120000: return 0120000;
    case 0040000: return 0040000;
    default: return 0160000;
  }
}

// Reads trees from the packs where it can (deltas resolved there, with the bases kept), else
// through libgit2, and finds one name in them.
class Trees {
 public:
  explicit Trees(git_repository* repo) {
    git_odb* odb = nullptr;
    if (git_repository_odb(&odb, repo) == 0) odb_.reset(odb);
    git::Buf objects;
    if (git_repository_item_path(&objects, repo, GIT_REPOSITORY_ITEM_OBJECTS) == 0) packs_.emplace(std::string(objects.view()));
  }

  TreeEntry find(const git_oid& tree, std::string_view name) {
    if (!read(tree)) return {};
    // Each entry: the mode in octal, a space, the name, a NUL and the 20-byte id.
    const std::string_view all(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    for (std::size_t at = 0; at < all.size();) {
      const std::size_t space = all.find(' ', at);
      const std::size_t nul = all.find('\0', space);
      if (space == std::string_view::npos || nul == std::string_view::npos || nul + 1 + GIT_OID_RAWSZ > all.size()) return {};
      std::uint32_t mode = 0;
      for (std::size_t i = at; i < space; ++i) {
        if (all[i] < '0' || all[i] > '7') return {};
        mode = mode * 8 + static_cast<std::uint32_t>(all[i] - '0');
      }
      if (all.substr(space + 1, nul - space - 1) == name) {
        TreeEntry entry;
        std::memcpy(entry.id.id, all.data() + nul + 1, GIT_OID_RAWSZ);
        entry.mode = canonical_mode(mode);
        return entry;
      }
      at = nul + 1 + GIT_OID_RAWSZ;
    }
    return {};
  }

 private:
  bool read(const git_oid& tree) {
    if (packs_ && packs_->read_tree(tree, bytes_) == detail::PackReader::Outcome::Inflated) return true;
    if (!odb_) return false;
    git_odb_object* raw = nullptr;
    if (git_odb_read(&raw, odb_.get(), &tree) < 0) return false;
    const git::OdbObject object(raw);
    if (git_odb_object_type(object.get()) != GIT_OBJECT_TREE) return false;
    const auto* data = static_cast<const unsigned char*>(git_odb_object_data(object.get()));
    bytes_.assign(data, data + git_odb_object_size(object.get()));
    return true;
  }

  git::Odb odb_;
  std::optional<detail::PackReader> packs_;
  std::vector<unsigned char> bytes_;
};

// The entry one path names in a tree, remembered per tree at each depth: consecutive commits
// share most of their folders, and a folder's id that did not change is not read again.
class PathProbe {
 public:
  PathProbe(Trees& trees, std::string_view path) : trees_(trees) {
    for (const std::string_view part : text::split(path, '/')) {
      if (!part.empty()) parts_.emplace_back(part);
    }
    memo_.resize(parts_.size());
  }

  TreeEntry at(const git_oid& root) {
    TreeEntry entry{root, 0040000};
    for (std::size_t depth = 0; depth < parts_.size(); ++depth) {
      if (entry.mode != 0040000) return TreeEntry{};
      auto& known = memo_[depth];
      if (auto found = known.find(entry.id); found != known.end()) {
        entry = found->second;
        continue;
      }
      const git_oid tree_id = entry.id;
      entry = trees_.find(tree_id, parts_[depth]);
      known.emplace(tree_id, entry);
    }
    return entry;
  }

 private:
  Trees& trees_;
  std::vector<std::string> parts_;
  std::vector<std::unordered_map<git_oid, TreeEntry, OidHash, OidEqual>> memo_;
};

// ---- hits from raw commits -------------------------------------------------------------------

// The history row of a commit from its raw bytes, as detail::commit_entry makes it from libgit2's
// parse of the same bytes (its signature parser reads the author): the search has the bytes at
// hand and reading them again through libgit2 would cost as much as the search itself. Nothing
// when the header is not the way git writes it.
std::optional<CommitEntry> entry_from_raw(const git_oid& id, std::span<const unsigned char> raw,
                                          const detail::LabelMap& labels, std::int64_t now) {
  detail::CommitHeader header;
  if (!detail::parse_commit_header(raw, header)) return std::nullopt;
  const std::string_view all(reinterpret_cast<const char*>(raw.data()), raw.size());
  const std::size_t header_end = all.find("\n\n");
  const std::string_view headers = all.substr(0, header_end == std::string_view::npos ? all.size() : header_end + 1);
  const std::size_t author_at = headers.find("\nauthor ");
  if (author_at == std::string_view::npos) return std::nullopt;
  const std::size_t line_end = headers.find('\n', author_at + 1);
  const std::string author_line(headers.substr(author_at + 8, line_end - author_at - 8));
  git_signature* raw_signature = nullptr;
  if (git_signature_from_buffer(&raw_signature, author_line.c_str()) < 0) return std::nullopt;
  const git::Signature author(raw_signature);

  CommitEntry entry;
  entry.id = git::oid_hex(id);
  std::string_view message = header_end == std::string_view::npos ? std::string_view() : all.substr(header_end + 2);
  while (message.starts_with('\n')) message.remove_prefix(1);
  if (auto text = text::utf8_or_none(message)) {
    MessageParts parts = split_commit_message(*text);
    entry.summary = std::move(parts.subject);
    entry.body = std::move(parts.body);
  }
  entry.author_name = text::utf8_or_none(author->name).value_or("?");
  entry.author_email = text::utf8_or_none(author->email).value_or(std::string());
  entry.time = header.time;
  entry.date_label = detail::commit_date_label(now, entry.time);
  entry.parents.reserve(header.parents.size());
  for (const git_oid& parent : header.parents) entry.parents.push_back(git::oid_hex(parent));
  if (auto found = labels.find(entry.id); found != labels.end()) entry.refs = found->second;
  return entry;
}

// What makes a commit a hit, shared read-only by every thread that looks at commits.
class Matcher {
 public:
  Matcher(const SearchQuery& query, const detail::LabelMap& labels, std::int64_t now)
      : finder_(query.text), labels_(labels), now_(now) {
    if (is_hex_prefix(query.text)) id_prefix_ = text::ascii_lower(query.text);
  }

  bool wants_text() const { return !finder_.empty(); }

  // The hit commit `id` with bytes `raw` is, if it is one. `repo` reads the commit through
  // libgit2 when its bytes are not the way git writes them.
  std::optional<SearchHit> match(git_repository* repo, const git_oid& id, std::span<const unsigned char> raw) const {
    if (!finder_.empty() && !(!id_prefix_.empty() && git::oid_hex(id).starts_with(id_prefix_))) {
      const RawText found = raw_text(raw);
      if (finder_.find(found.message) == std::string_view::npos && finder_.find(found.author) == std::string_view::npos) {
        return std::nullopt;
      }
    }
    auto entry = entry_from_raw(id, raw, labels_, now_);
    if (!entry) entry = entry_from_libgit2(repo, id);
    if (!entry) return std::nullopt;
    std::vector<MatchRange> matches;
    if (!finder_.empty()) {
      add_ranges(finder_, entry->summary, MatchField::Summary, matches);
      add_ranges(finder_, entry->body, MatchField::Body, matches);
      add_ranges(finder_, entry->author_name, MatchField::AuthorName, matches);
      add_ranges(finder_, entry->author_email, MatchField::AuthorEmail, matches);
      if (!id_prefix_.empty() && entry->id.starts_with(id_prefix_)) {
        matches.push_back({MatchField::Id, 0, id_prefix_.size()});
      }
      // Text only the raw commit has (a time, a header, a line break inside the summary) is no
      // hit.
      if (matches.empty()) return std::nullopt;
    }
    return SearchHit{std::move(*entry), std::move(matches)};
  }

 private:
  std::optional<CommitEntry> entry_from_libgit2(git_repository* repo, const git_oid& id) const {
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, repo, &id) < 0) return std::nullopt;
    const git::Commit commit(raw);
    return detail::commit_entry(id, commit.get(), labels_, now_);
  }

  FoldedFinder finder_;
  std::string id_prefix_;
  const detail::LabelMap& labels_;
  std::int64_t now_;
};

// ---- the walk --------------------------------------------------------------------------------

// Hits are handed over at least this often (in commits walked) while some wait.
constexpr std::size_t kDeliverEvery = 4096;
// Commits a thread looks at in one go when the history is read by several.
constexpr std::size_t kChunk = 512;
constexpr unsigned kMostThreads = 4;

class Search {
 public:
  Search(git_repository* repo, const SearchRequest& request, const SearchSink& sink, std::stop_token stop,
         std::int64_t now)
      : repo_(repo), request_(request), sink_(sink), stop_(std::move(stop)), store_(repo),
        labels_(detail::read_labels(repo)), matcher_(request.query, labels_, now),
        queue_(store_, detail::TimeQueue::Order::Time) {
    for (const std::string& path : request.query.paths) probes_.emplace_back(trees_, path);
    if (const auto& settings = store_.graph().bloom_settings(); settings && !request.query.paths.empty()) {
      for (const std::string& path : request.query.paths) keys_.push_back(bloom_keys(path, *settings));
    }
  }

  SearchSummary run() {
    if (!matcher_.wants_text() && probes_.empty()) return summary_;
    for (const git_oid& tip : detail::history_tips(repo_, request_.scope)) enqueue(store_.node(tip));
    // With a commit-graph the walk reads no commit, and the commits it lists can be read on
    // several threads; without one, reading them is the walk, and each is matched as it is read.
    return store_.has_commit_graph() ? run_in_parallel() : run_in_turn();
  }

 private:
  SearchSummary run_in_turn() {
    std::size_t delivered_at = 0;
    while (!queue_.empty()) {
      if (stop_.stop_requested()) {
        summary_.end = SearchEnd::Cancelled;
        return summary_;
      }
      std::optional<std::vector<unsigned char>> raw;
      const std::optional<Index> listed = step(&raw);
      if (listed) {
        if (!raw) {
          raw.emplace();
          if (!store_.read_raw(*listed, *raw)) continue;
        }
        if (auto hit = matcher_.match(repo_, store_.id(*listed), *raw)) hits_.push_back(std::move(*hit));
      }
      if (hits_.size() >= request_.batch || (!hits_.empty() && summary_.examined - delivered_at >= kDeliverEvery)) {
        deliver(hits_);
        delivered_at = summary_.examined;
      }
    }
    deliver(hits_);
    return summary_;
  }

  struct Chunk {
    std::vector<git_oid> ids;
    std::vector<SearchHit> hits;
    bool done = false;
  };

  SearchSummary run_in_parallel() {
    std::vector<Chunk> chunks;
    while (!queue_.empty()) {
      if (stop_.stop_requested()) {
        summary_.end = SearchEnd::Cancelled;
        return summary_;
      }
      if (const auto listed = step(nullptr)) {
        if (chunks.empty() || chunks.back().ids.size() == kChunk) chunks.emplace_back();
        chunks.back().ids.push_back(store_.id(*listed));
      }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;  // the next chunk nobody has taken
    // Reads the next chunk nobody has taken; false when none is left or the search is to stop.
    auto read_one = [&](git_repository* repo, detail::RawCommitReader& reader, std::vector<unsigned char>& raw) {
      std::size_t index = 0;
      {
        const std::lock_guard lock(mutex);
        if (next == chunks.size() || stop_.stop_requested()) return false;
        index = next++;
      }
      std::vector<SearchHit> hits;
      for (const git_oid& id : chunks[index].ids) {
        if (stop_.stop_requested()) break;
        if (!reader.read(id, raw)) continue;
        if (auto hit = matcher_.match(repo, id, raw)) hits.push_back(std::move(*hit));
      }
      const std::lock_guard lock(mutex);
      chunks[index].hits = std::move(hits);
      chunks[index].done = true;
      changed.notify_all();
      return true;
    };
    const std::string git_dir = git_repository_path(repo_);
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < threads && chunks.size() > 1; ++t) {
      helpers.emplace_back([&] {
        git_repository* raw_repo = nullptr;
        if (git_repository_open(&raw_repo, git_dir.c_str()) < 0) return;
        const git::Repository own(raw_repo);
        detail::RawCommitReader reader(own.get());
        std::vector<unsigned char> raw;
        while (read_one(own.get(), reader, raw)) {
        }
      });
    }
    // This thread hands the chunks over in order, and reads one itself whenever the next one is
    // not done yet and some are left: nothing waits on a helper that could not start.
    detail::RawCommitReader reader(repo_);
    std::vector<unsigned char> raw;
    for (std::size_t index = 0; index < chunks.size(); ++index) {
      std::unique_lock lock(mutex);
      while (!chunks[index].done && !stop_.stop_requested()) {
        if (next < chunks.size()) {
          lock.unlock();
          read_one(repo_, reader, raw);
          lock.lock();
          continue;
        }
        changed.wait_for(lock, std::chrono::milliseconds(20));
      }
      if (stop_.stop_requested()) {
        summary_.end = SearchEnd::Cancelled;
        return summary_;
      }
      std::vector<SearchHit> hits = std::move(chunks[index].hits);
      lock.unlock();
      for (std::size_t at = 0; at < hits.size(); at += request_.batch) {
        const std::size_t end = std::min(hits.size(), at + request_.batch);
        std::vector<SearchHit> batch(std::make_move_iterator(hits.begin() + static_cast<std::ptrdiff_t>(at)),
                                     std::make_move_iterator(hits.begin() + static_cast<std::ptrdiff_t>(end)));
        deliver(batch);
        if (stop_.stop_requested()) {
          summary_.end = SearchEnd::Cancelled;
          return summary_;
        }
      }
    }
    return summary_;
  }

  // Parses a commit and puts it in the queue once. Without a commit-graph its bytes were read to
  // parse it, and are kept for its visit when its text is to be matched.
  void enqueue(Index node) {
    if (node >= seen_.size()) seen_.resize(std::max<std::size_t>(store_.size(), node + 1) * 2, 0);
    if (seen_[node]) return;
    seen_[node] = 1;
    bool raw_read = false;
    if (!store_.parse(node, buffer_, raw_read)) return;
    if (raw_read && keep_raw_) kept_raw_.insert_or_assign(node, buffer_);
    queue_.push(node);
  }

  // Takes the newest commit from the queue, queues the parents the walk goes on to and returns
  // the commit when it is listed; its bytes, when they were read for the walk, go to `raw`.
  std::optional<Index> step(std::optional<std::vector<unsigned char>>* raw) {
    const Index node = queue_.pop();
    ++summary_.examined;
    followed_.clear();
    const bool listed = probes_.empty() || simplify(node, followed_);
    if (probes_.empty()) {
      for (std::size_t i = 0; i < store_.parent_count(node); ++i) followed_.push_back(store_.parent(node, i));
    }
    for (const Index parent : followed_) enqueue(parent);
    if (raw != nullptr) {
      if (auto kept = kept_raw_.find(node); kept != kept_raw_.end()) {
        *raw = std::move(kept->second);
        kept_raw_.erase(kept);
      }
    }
    return listed ? std::optional(node) : std::nullopt;
  }

  // Decides what `git log -- P` decides for `node`: whether it is listed, and which parents the
  // walk goes on to (into `followed`).
  bool simplify(Index node, std::vector<Index>& followed) {
    const std::size_t parents = store_.parent_count(node);
    if (parents == 0) {
      for (PathProbe& probe : probes_) {
        if (probe.at(store_.tree(node)).mode != 0) return true;
      }
      return false;
    }
    for (std::size_t i = 0; i < parents; ++i) {
      const Index parent = store_.parent(node, i);
      if (!store_.parse(parent)) continue;
      if (same_paths(node, parent, i == 0)) {
        followed.assign(1, parent);
        return false;
      }
    }
    for (std::size_t i = 0; i < parents; ++i) followed.push_back(store_.parent(node, i));
    return true;
  }

  bool same_paths(Index node, Index parent, bool first_parent) {
    if (first_parent && !keys_.empty()) {
      if (const auto position = store_.graph_position(node)) {
        const std::span<const unsigned char> filter = store_.graph().bloom_filter(*position);
        if (!filter.empty()) {
          const bool maybe = std::ranges::any_of(keys_, [&](const std::vector<BloomKey>& keys) {
            return std::ranges::all_of(keys, [&](const BloomKey& key) { return filter_may_hold(filter, key); });
          });
          if (!maybe) {
            ++summary_.filtered_out;
            return true;
          }
        }
      }
    }
    ++summary_.trees_compared;
    for (PathProbe& probe : probes_) {
      if (!(probe.at(store_.tree(node)) == probe.at(store_.tree(parent)))) return false;
    }
    return true;
  }

  void deliver(std::vector<SearchHit>& hits) {
    if (hits.empty()) return;
    summary_.hits += hits.size();
    sink_(std::move(hits));
    hits.clear();
  }

  git_repository* repo_;
  const SearchRequest& request_;
  const SearchSink& sink_;
  std::stop_token stop_;
  CommitStore store_;
  const detail::LabelMap labels_;
  const Matcher matcher_;
  Trees trees_{repo_};
  std::vector<PathProbe> probes_;
  std::vector<std::vector<BloomKey>> keys_;  // per path, when the graph has filters
  detail::TimeQueue queue_;
  std::vector<std::uint8_t> seen_;
  std::vector<unsigned char> buffer_;
  std::vector<Index> followed_;  // reused by every step
  const bool keep_raw_ = !store_.has_commit_graph() && matcher_.wants_text();
  std::unordered_map<Index, std::vector<unsigned char>> kept_raw_;
  std::vector<SearchHit> hits_;
  SearchSummary summary_;
};

}  // namespace

Result<SearchSummary> search_history(std::string_view path, const SearchRequest& request, const SearchSink& sink,
                                     std::stop_token stop, std::int64_t now) {
  auto opened = git::open_repository(path);
  if (!opened) return fail(std::move(opened.error()));
  Search search(opened->get(), request, sink, std::move(stop), now);
  return search.run();
}

}  // namespace ordane::repo
