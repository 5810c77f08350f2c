/*
 * Keeps one JSON document in memory for each store and records every edit as a Change, so the edit
 * can be replayed onto whatever the file holds when it is written. DocWriter handles share one
 * DocState through a shared_ptr and name a map by its key path. Each public call takes the state's
 * mutex; reads refresh from disk first, and writes apply the change locally, queue it in pending
 * and flush. Flushing goes through DurableStore::update, which replays pending on the file as just
 * read, so a failed write leaves the change queued for the next one.
 */
#include "framework/doc_writer.hpp"

#include <fmt/format.h>

#include <mutex>
#include <utility>

#include "core/text.hpp"

namespace app_state::doc_writer {

using nlohmann::json;

namespace {

// One change this instance made, replayed on the file's current document when writing.
struct Change {
  // EnsureMap and Set create any missing maps along path; Remove never creates anything when the
  // path is absent.
  enum class Kind { EnsureMap, Set, Remove };
  Kind kind;
  std::vector<std::string> path;  // the map holding the key
  std::string key;
  json value;  // for Set
};

// The map at `path`, making every step a map; `root` is made an object too.
json& ensure_map_path(json& root, const std::vector<std::string>& path) {
  // A root that is not an object becomes an empty one, and what it held is discarded.
  if (!root.is_object()) root = json::object();
  json* at = &root;
  for (const std::string& key : path) {
    json& child = (*at)[key];
    // Any step that is not a map is overwritten: setting key b under path {a} on {"a": 5} gives
    // {"a": {"b": ...}}.
    if (!child.is_object()) child = json::object();
    at = &child;
  }
  return *at;
}

// The map at `path`, or nothing when some step is missing or not a map.
const json* find_map(const json& root, const std::vector<std::string>& path) {
  const json* at = &root;
  for (const std::string& key : path) {
    if (!at->is_object()) return nullptr;
    const auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  // A path that ends on a value that is not a map counts as missing, so an empty path on a root
  // that is not an object gives nullptr.
  return at->is_object() ? at : nullptr;
}

json* find_map(json& root, const std::vector<std::string>& path) {
  // Casting away const is sound here because root itself is not const; Remove can then reuse the
  // read-only walk, which creates no maps.
  return const_cast<json*>(find_map(std::as_const(root), path));
}

void apply_change(json& root, const Change& change) {
  switch (change.kind) {
    case Change::Kind::EnsureMap: {
      // operator[] inserts null for a missing key, which the next line turns into an empty map; an
      // existing map keeps its contents.
      json& child = ensure_map_path(root, change.path)[change.key];
      if (!child.is_object()) child = json::object();
      break;
    }
    case Change::Kind::Set:
      ensure_map_path(root, change.path)[change.key] = change.value;
      break;
    case Change::Kind::Remove: {
      // Removing under a missing map is a no-op and leaves no empty map behind.
      json* map = find_map(root, change.path);
      if (map != nullptr) map->erase(change.key);
      break;
    }
  }
}

ordane::Status check_text(std::string_view what, std::string_view text) {
  if (!ordane::text::is_utf8(text)) {
    return ordane::fail(fmt::format("a document {} must be valid UTF-8", what));
  }
  return {};
}

}  // namespace

struct DocState {
  explicit DocState(durable_store::DurableStore s) : store(std::move(s)) {}

  std::mutex mutex;
  durable_store::DurableStore store;
  // Invariant: the last loaded or written file with every Change in pending replayed on it, in
  // order.
  json document = json::object();  // the file's document with `pending` applied
  durable_store::FileStamp stamp;
  std::vector<Change> pending;  // changes not yet on disk
  std::optional<std::filesystem::path> moved_aside;

  void take(durable_store::DurableStore::Loaded loaded) {
    document = std::move(loaded.document);
    stamp = loaded.stamp;
    // Only a load that moved a file aside overwrites this, so the path recorded at open survives
    // later clean reloads.
    if (loaded.moved_aside) moved_aside = std::move(loaded.moved_aside);
  }

  // Re-reads the file when another instance replaced it, keeping this instance's unwritten
  // changes on top.
  ordane::Status refresh_locked() {
    // Equal stamps mean the file was not replaced since the last load or write, so no read is
    // needed.
    if (store.stamp() == stamp) return {};
    auto loaded = store.load();
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    take(std::move(*loaded));
    // Replaying pending in order keeps unwritten local edits visible; order matters because a
    // later Remove must undo an earlier Set.
    for (const Change& change : pending) apply_change(document, change);
    return {};
  }

  ordane::Status flush_locked() {
    if (pending.empty()) return {};
    // The lambda runs on the document just read from disk under the inter-process lock, so keys
    // another instance wrote meanwhile are kept.
    auto written = store.update([&](json& on_disk) {
      for (const Change& change : pending) apply_change(on_disk, change);
    });
    // On failure both pending and document stay as they are, so readers still see the change and
    // the next flush retries it.
    if (!written) return std::unexpected(std::move(written.error()));
    take(std::move(*written));
    // Cleared only after take has replaced document with what was written, which already holds
    // these changes.
    pending.clear();
    return {};
  }

  ordane::Status change_locked(Change change) {
    // Every step of the path is checked as well, because open_map can return a handle whose key
    // was never accepted.
    for (const std::string& key : change.path) {
      if (auto ok = check_text("key", key); !ok) return ok;
    }
    if (auto ok = check_text("key", change.key); !ok) return ok;
    // Applied in memory before writing, so readers see the change even when the flush below fails
    // and it stays pending.
    apply_change(document, change);
    pending.push_back(std::move(change));
    return flush_locked();
  }

  // Reads see the latest document; a file that cannot be read now leaves the last one in force.
  const json* map_for_read(const std::vector<std::string>& path) {
    (void)refresh_locked();
    // A refresh error is ignored here, so reads fall back to the last document held.
    return find_map(document, path);
  }
};

// ---------------------------------------------------------------------------------------------
// DocWriter

DocWriter::DocWriter(std::shared_ptr<DocState> state, std::vector<std::string> path)
    : state_(std::move(state)), path_(std::move(path)) {}

DocWriter DocWriter::open_map(std::string_view key) {
  std::vector<std::string> child = path_;
  child.emplace_back(key);
  const std::lock_guard lock(state_->mutex);
  const json* map = state_->map_for_read(path_);
  const bool present = map != nullptr && map->contains(key) && map->at(std::string(key)).is_object();
  // A key that is not UTF-8 creates nothing; the handle is still returned, and every later change
  // through it fails the path check in change_locked.
  if (!present && ordane::text::is_utf8(key)) {
    // A failed write keeps the change pending; the map is there for this instance either way.
    (void)state_->change_locked(Change{Change::Kind::EnsureMap, path_, std::string(key), json()});
  }
  // The handle holds only the shared state and a path, so it stays usable after the map is
  // removed; reads through it then report Missing.
  return DocWriter(state_, std::move(child));
}

std::optional<DocWriter> DocWriter::peek_map(std::string_view key) const {
  const std::lock_guard lock(state_->mutex);
  const json* map = state_->map_for_read(path_);
  if (map == nullptr) return std::nullopt;
  const auto it = map->find(key);
  // A value of another type at key gives nothing, whereas open_map would replace it.
  if (it == map->end() || !it->is_object()) return std::nullopt;
  std::vector<std::string> child = path_;
  child.emplace_back(key);
  return DocWriter(state_, std::move(child));
}

Read<std::string> DocWriter::get_string(std::string_view key) const {
  const std::lock_guard lock(state_->mutex);
  const json* map = state_->map_for_read(path_);
  // A missing step, or one that is not a map, anywhere along the path reads as Missing, not
  // AnotherType.
  if (map == nullptr) return std::unexpected(ReadError::Missing);
  const auto it = map->find(key);
  if (it == map->end()) return std::unexpected(ReadError::Missing);
  if (!it->is_string()) return std::unexpected(ReadError::AnotherType);
  return it->get<std::string>();
}

Read<bool> DocWriter::get_bool(std::string_view key) const {
  const std::lock_guard lock(state_->mutex);
  const json* map = state_->map_for_read(path_);
  if (map == nullptr) return std::unexpected(ReadError::Missing);
  const auto it = map->find(key);
  if (it == map->end()) return std::unexpected(ReadError::Missing);
  if (!it->is_boolean()) return std::unexpected(ReadError::AnotherType);
  return it->get<bool>();
}

bool DocWriter::contains(std::string_view key) const {
  const std::lock_guard lock(state_->mutex);
  const json* map = state_->map_for_read(path_);
  return map != nullptr && map->contains(key);
}

std::vector<std::string> DocWriter::keys() const {
  const std::lock_guard lock(state_->mutex);
  const json* map = state_->map_for_read(path_);
  std::vector<std::string> out;
  if (map == nullptr) return out;
  // nlohmann::json objects keep their keys sorted by default, so this order is sorted, not the
  // order of insertion.
  for (const auto& item : map->items()) out.push_back(item.key());
  return out;
}

ordane::Status DocWriter::put_string(std::string_view key, std::string_view value) {
  // Both are checked before locking, so bad text fails without touching the document or the
  // pending list.
  if (auto ok = check_text("key", key); !ok) return ok;
  if (auto ok = check_text("text", value); !ok) return ok;
  const std::lock_guard lock(state_->mutex);
  return state_->change_locked(Change{Change::Kind::Set, path_, std::string(key), json(std::string(value))});
}

ordane::Status DocWriter::put_bool(std::string_view key, bool value) {
  if (auto ok = check_text("key", key); !ok) return ok;
  const std::lock_guard lock(state_->mutex);
  return state_->change_locked(Change{Change::Kind::Set, path_, std::string(key), json(value)});
}

ordane::Status DocWriter::remove(std::string_view key) {
  if (auto ok = check_text("key", key); !ok) return ok;
  const std::lock_guard lock(state_->mutex);
  return state_->change_locked(Change{Change::Kind::Remove, path_, std::string(key), json()});
}

// ---------------------------------------------------------------------------------------------
// DocOwner

DocOwner::DocOwner(std::shared_ptr<DocState> state) : state_(std::move(state)) {}

ordane::Result<std::shared_ptr<DocOwner>> DocOwner::open(durable_store::DurableStore store) {
  auto state = std::make_shared<DocState>(std::move(store));
  // Loading before any handle exists means a damaged file is moved aside at open, while a file
  // that cannot be opened or read makes open fail.
  auto loaded = state->store.load();
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  state->take(std::move(*loaded));
  return std::make_shared<DocOwner>(std::move(state));
}

DocWriter DocOwner::root() { return DocWriter(state_, {}); }

// Reads refresh on their own; this call is the way to get the error that map_for_read discards.
ordane::Status DocOwner::refresh() {
  const std::lock_guard lock(state_->mutex);
  return state_->refresh_locked();
}

// Retries changes that failed writes left in pending; with nothing pending it succeeds without
// touching the file.
ordane::Status DocOwner::flush() {
  const std::lock_guard lock(state_->mutex);
  return state_->flush_locked();
}

const std::filesystem::path& DocOwner::path() const { return state_->store.path(); }

std::optional<std::filesystem::path> DocOwner::moved_aside() const {
  const std::lock_guard lock(state_->mutex);
  return state_->moved_aside;
}

}  // namespace app_state::doc_writer
