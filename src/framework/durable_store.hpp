// The file behind the application's durable document.
//
// The document is a JSON object stored in one file. Writes are atomic (a temporary file in the
// same folder, fsync, rename over the old file, fsync of the folder), so a reader never sees a
// half-written document, and every change is made under an inter-process lock as
// read-modify-write, so instances that change different keys keep each other's changes. A file
// that cannot be read as a document is moved aside (name + ".corrupt", or ".corrupt.N" when
// that exists) and the store starts again from an empty document. A symbolic link at the
// document's place is followed: the file it leads to is read, replaced and moved aside, and
// the link stays. A new document keeps the mode of the one it replaces (0600 for a first one).
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace durable_store {

// Largest document file read; anything larger is treated as damaged.
inline constexpr std::uintmax_t kMaxDocumentBytes = 16u << 20;
// Deepest nesting of objects and arrays accepted in a document.
inline constexpr int kMaxDocumentDepth = 64;

// Identifies one version of the file on disk (every write replaces the file, so a new inode and
// times tell a change).
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  friend bool operator==(const FileStamp& a, const FileStamp& b);
};

// The document read from a file's text: a JSON object, or the reason it is not one.
ordane::Result<nlohmann::json> parse_document(std::string_view text);

class DurableStore {
 public:
  // The store file `file_name` in `folder`, creating the folder (and its parents) if needed.
  static ordane::Result<DurableStore> open(std::filesystem::path folder,
                                           std::string file_name = "document.json");

  // The application's configuration folder: $XDG_CONFIG_HOME/<app_id> when XDG_CONFIG_HOME is
  // an absolute path, else ~/.config/<app_id>. The id must be a plain folder name.
  static ordane::Result<std::filesystem::path> config_folder(std::string_view app_id);

  struct Loaded {
    nlohmann::json document;  // always an object
    FileStamp stamp;
    // Where a damaged file was moved to while loading, if that happened.
    std::optional<std::filesystem::path> moved_aside;
  };

  // The document as it is on disk now (empty when there is no file yet).
  ordane::Result<Loaded> load() const;

  // The stamp of the file as it is now.
  FileStamp stamp() const;

  // Under the inter-process lock: reads the current document, lets `change` edit it and writes
  // the result atomically. Returns what was written.
  ordane::Result<Loaded> update(const std::function<void(nlohmann::json&)>& change) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit DurableStore(std::filesystem::path path);
  ordane::Result<Loaded> load_locked(bool holding_lock) const;

  std::filesystem::path path_;
};

}  // namespace durable_store
