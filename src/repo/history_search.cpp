// Sections: the query, finding text, changed-path filters, paths in trees, the walk.
#include "repo/history_search.hpp"

#include <git2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "core/git.hpp"
#include "core/text.hpp"
#include "repo/commit_store.hpp"
#include "repo/history_window.hpp"
#include "repo/loader_parts.hpp"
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

// The entry one path names in a tree, remembered per tree at each depth: consecutive commits
// share most of their folders, and a folder's id that did not change is not read again.
class PathProbe {
 public:
  struct Entry {
    git_oid id{};
    std::uint32_t mode = 0;  // 0: the path is not there
    friend bool operator==(const Entry& a, const Entry& b) {
      return a.mode == b.mode && (a.mode == 0 || git_oid_equal(&a.id, &b.id));
    }
  };

  PathProbe(git_repository* repo, std::string_view path) : repo_(repo) {
    for (const std::string_view part : text::split(path, '/')) {
      if (!part.empty()) parts_.emplace_back(part);
    }
    memo_.resize(parts_.size());
  }

  Entry at(const git_oid& root) {
    Entry entry{root, GIT_FILEMODE_TREE};
    for (std::size_t depth = 0; depth < parts_.size(); ++depth) {
      if (entry.mode != GIT_FILEMODE_TREE) return Entry{};
      auto& known = memo_[depth];
      if (auto found = known.find(entry.id); found != known.end()) {
        entry = found->second;
        continue;
      }
      const git_oid tree_id = entry.id;
      entry = read_entry(tree_id, parts_[depth]);
      known.emplace(tree_id, entry);
    }
    return entry;
  }

 private:
  Entry read_entry(const git_oid& tree_id, const std::string& name) {
    git_tree* raw = nullptr;
    if (git_tree_lookup(&raw, repo_, &tree_id) < 0) return Entry{};
    const git::Tree tree(raw);
    const git_tree_entry* found = git_tree_entry_byname(tree.get(), name.c_str());
    if (found == nullptr) return Entry{};
    return Entry{*git_tree_entry_id(found), static_cast<std::uint32_t>(git_tree_entry_filemode(found))};
  }

  git_repository* repo_;
  std::vector<std::string> parts_;
  std::vector<std::unordered_map<git_oid, Entry, OidHash, OidEqual>> memo_;
};

// ---- the walk --------------------------------------------------------------------------------

// Hits are handed over at least this often (in commits walked) while some wait.
constexpr std::size_t kDeliverEvery = 4096;

class Search {
 public:
  Search(git_repository* repo, const SearchRequest& request, const SearchSink& sink, std::stop_token stop,
         std::int64_t now)
      : repo_(repo), request_(request), sink_(sink), stop_(std::move(stop)), now_(now), store_(repo),
        finder_(request.query.text), queue_(store_, detail::TimeQueue::Order::Time) {
    if (is_hex_prefix(request.query.text)) id_prefix_ = text::ascii_lower(request.query.text);
    for (const std::string& path : request.query.paths) probes_.emplace_back(repo, path);
    if (const auto& settings = store_.graph().bloom_settings(); settings && !request.query.paths.empty()) {
      for (const std::string& path : request.query.paths) keys_.push_back(bloom_keys(path, *settings));
    }
  }

  SearchSummary run() {
    if (finder_.empty() && probes_.empty()) return summary_;
    for (const git_oid& tip : detail::history_tips(repo_, request_.scope)) enqueue(store_.node(tip));
    std::size_t delivered_at = 0;
    while (!queue_.empty()) {
      if (stop_.stop_requested()) {
        summary_.end = SearchEnd::Cancelled;
        return summary_;
      }
      const Index node = queue_.pop();
      ++summary_.examined;
      visit(node);
      if (hits_.size() >= request_.batch || (!hits_.empty() && summary_.examined - delivered_at >= kDeliverEvery)) {
        deliver();
        delivered_at = summary_.examined;
      }
    }
    deliver();
    return summary_;
  }

 private:
  // Parses a commit and puts it in the queue once; the bytes read for it are kept for its visit.
  void enqueue(Index node) {
    if (node >= seen_.size()) seen_.resize(std::max<std::size_t>(store_.size(), node + 1) * 2, 0);
    if (seen_[node]) return;
    seen_[node] = 1;
    bool raw_read = false;
    if (!store_.parse(node, buffer_, raw_read)) return;
    if (raw_read && !finder_.empty()) kept_raw_.insert_or_assign(node, buffer_);
    queue_.push(node);
  }

  void visit(Index node) {
    std::vector<Index> followed;
    const bool touches = probes_.empty() || simplify(node, followed);
    if (probes_.empty()) {
      for (std::size_t i = 0; i < store_.parent_count(node); ++i) followed.push_back(store_.parent(node, i));
    }
    for (const Index parent : followed) enqueue(parent);
    std::optional<std::vector<unsigned char>> raw;
    if (auto kept = kept_raw_.find(node); kept != kept_raw_.end()) {
      raw = std::move(kept->second);
      kept_raw_.erase(kept);
    }
    if (touches) consider(node, raw);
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
      if (const auto position = store_.graph().find(store_.id(node))) {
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

  void consider(Index node, std::optional<std::vector<unsigned char>>& raw) {
    if (finder_.empty()) return add_hit(node, {});
    const std::string hex = git::oid_hex(store_.id(node));
    bool candidate = !id_prefix_.empty() && hex.starts_with(id_prefix_);
    if (!candidate) {
      if (!raw) {
        raw.emplace();
        if (!store_.read_raw(node, *raw)) return;
      }
      const RawText found = raw_text(*raw);
      candidate = finder_.find(found.message) != std::string_view::npos || finder_.find(found.author) != std::string_view::npos;
    }
    if (!candidate) return;
    auto entry = commit_entry(node);
    if (!entry) return;
    std::vector<MatchRange> matches;
    add_ranges(finder_, entry->summary, MatchField::Summary, matches);
    add_ranges(finder_, entry->body, MatchField::Body, matches);
    add_ranges(finder_, entry->author_name, MatchField::AuthorName, matches);
    add_ranges(finder_, entry->author_email, MatchField::AuthorEmail, matches);
    if (!id_prefix_.empty() && entry->id.starts_with(id_prefix_)) matches.push_back({MatchField::Id, 0, id_prefix_.size()});
    // Text only the raw commit has (a time, a header, a line break inside the summary) is no hit.
    if (matches.empty()) return;
    hits_.push_back(SearchHit{std::move(*entry), std::move(matches)});
  }

  void add_hit(Index node, std::vector<MatchRange> matches) {
    if (auto entry = commit_entry(node)) hits_.push_back(SearchHit{std::move(*entry), std::move(matches)});
  }

  std::optional<CommitEntry> commit_entry(Index node) {
    if (!labels_) labels_ = detail::read_labels(repo_);
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, repo_, &store_.id(node)) < 0) return std::nullopt;
    const git::Commit commit(raw);
    return detail::commit_entry(store_.id(node), commit.get(), *labels_, now_);
  }

  void deliver() {
    if (hits_.empty()) return;
    summary_.hits += hits_.size();
    sink_(std::move(hits_));
    hits_.clear();
  }

  git_repository* repo_;
  const SearchRequest& request_;
  const SearchSink& sink_;
  std::stop_token stop_;
  std::int64_t now_;
  CommitStore store_;
  FoldedFinder finder_;
  std::string id_prefix_;
  std::vector<PathProbe> probes_;
  std::vector<std::vector<BloomKey>> keys_;  // per path, when the graph has filters
  detail::TimeQueue queue_;
  std::vector<std::uint8_t> seen_;
  std::vector<unsigned char> buffer_;
  std::unordered_map<Index, std::vector<unsigned char>> kept_raw_;
  std::optional<detail::LabelMap> labels_;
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
