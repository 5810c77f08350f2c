// The application's durable document: nested maps of strings, booleans and maps.
//
// DocOwner holds the document of one store; DocWriter is a handle on one map inside it, named
// by its path of keys from the root. Before every read the owner looks at the file and picks
// up what another running instance wrote. Every change is written at once: the owner reads the
// file again, applies the changes this instance made that are not yet on disk, and writes it
// back atomically, so two instances that change different keys keep both changes. Values of
// other JSON types found in the file are kept as they are and read as "another type".
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "framework/durable_store.hpp"

namespace app_state::doc_writer {

enum class ReadError {
  Missing,      // no value at the key
  AnotherType,  // a value of another type
};

template <class T>
using Read = std::expected<T, ReadError>;

struct DocState;

class DocWriter {
 public:
  // The map at `key`, created (replacing a value of another type) when there is none.
  DocWriter open_map(std::string_view key);
  // The map at `key` if there is one; nothing is created.
  std::optional<DocWriter> peek_map(std::string_view key) const;

  Read<std::string> get_string(std::string_view key) const;
  Read<bool> get_bool(std::string_view key) const;
  bool contains(std::string_view key) const;
  // The keys of this map, in the document's order (sorted).
  std::vector<std::string> keys() const;

  // Each change is applied at once in memory and written through to the store. A write that
  // fails is reported here and kept: the next successful write carries it along.
  ordane::Status put_string(std::string_view key, std::string_view value);
  ordane::Status put_bool(std::string_view key, bool value);
  ordane::Status remove(std::string_view key);

  // The keys from the root to this map.
  const std::vector<std::string>& path() const { return path_; }

 private:
  friend class DocOwner;
  DocWriter(std::shared_ptr<DocState> state, std::vector<std::string> path);

  std::shared_ptr<DocState> state_;
  std::vector<std::string> path_;
};

class DocOwner {
 public:
  // Loads the store's document (moving a damaged file aside).
  static ordane::Result<std::shared_ptr<DocOwner>> open(durable_store::DurableStore store);

  // The root map.
  DocWriter root();
  // Reads the file again if another instance changed it.
  ordane::Status refresh();
  // Writes changes that an earlier write could not.
  ordane::Status flush();
  // The file the document lives in.
  const std::filesystem::path& path() const;
  // Where a damaged file was moved when the document was opened or re-read, if that happened.
  std::optional<std::filesystem::path> moved_aside() const;

  explicit DocOwner(std::shared_ptr<DocState> state);

 private:
  std::shared_ptr<DocState> state_;
};

}  // namespace app_state::doc_writer
