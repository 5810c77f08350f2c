#include "repo/plain_patches.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/git.hpp"
#include "core/unique_fd.hpp"

namespace ordane::repo::detail {

namespace {

// Larger files are left to libgit2, whose limits decide how they show.
constexpr std::size_t kPlainSizeLimit = std::size_t{8} << 20;

// The whole content of the regular file at `file`, unless it is something else (a link, a
// folder), is larger than the limit, or changes size while it is read.
std::optional<std::vector<char>> read_regular_file(const std::string& file) {
  // Without blocking: a file replaced by a pipe since the diff was made must not wait for a writer.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kPlainSizeLimit) {
    return std::nullopt;
  }
  std::vector<char> content(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  while (have < content.size()) {
    const ssize_t got = ::read(fd.get(), content.data() + have, content.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    have += static_cast<std::size_t>(got);
  }
  char probe = 0;
  if (::read(fd.get(), &probe, 1) != 0) return std::nullopt;  // still growing
  return content;
}

}  // namespace

PlainPatches::PlainPatches(git_index* index) {
  git_repository* repo = index != nullptr ? git_index_owner(index) : nullptr;
  if (repo == nullptr || git_repository_workdir(repo) == nullptr) return;
  git_config* raw_config = nullptr;
  if (git_repository_config_snapshot(&raw_config, repo) < 0) return;
  const git::Config config(raw_config);
  if (git::content_settings_apply(repo, config.get())) return;
  // A patch made from bytes names its ids with the default abbreviation and its files with the
  // mode of a plain file, where libgit2's own names them as the repository says: both must be
  // what the repository would say anyway.
  git_config_entry* abbrev = nullptr;
  const int abbrev_found = git_config_get_entry(&abbrev, config.get(), "core.abbrev");
  const git::ConfigEntry abbrev_entry(abbrev);
  if (abbrev_found != GIT_ENOTFOUND) return;
  repo_ = repo;
  workdir_ = git_repository_workdir(repo);
  attributes_.emplace(workdir_, index);
}

bool PlainPatches::plain_path(const git_diff_delta& delta) {
  const char* path = delta.new_file.path;
  if (!attributes_ || path == nullptr || delta.new_file.mode != GIT_FILEMODE_BLOB) return false;
  const bool has_old_side = delta.status == GIT_DELTA_MODIFIED;
  if (has_old_side && (delta.old_file.path == nullptr || std::strcmp(path, delta.old_file.path) != 0 ||
                       delta.old_file.mode != delta.new_file.mode)) {
    return false;
  }
  return !attributes_->govern(path);
}

std::optional<git::Blob> PlainPatches::small_blob(const git_oid& id) const {
  git_blob* raw = nullptr;
  if (git_blob_lookup(&raw, repo_, &id) < 0) return std::nullopt;
  git::Blob blob(raw);
  if (git_blob_rawsize(blob.get()) > static_cast<git_object_size_t>(kPlainSizeLimit)) return std::nullopt;
  return blob;
}

bool PlainPatches::print_worktree(const git_diff_delta& delta, git_diff_line_cb line_cb, void* payload) {
  if ((delta.status != GIT_DELTA_MODIFIED && delta.status != GIT_DELTA_UNTRACKED) || !plain_path(delta)) return false;
  const auto content = read_regular_file(workdir_ + delta.new_file.path);
  // An empty new file prints as a header alone, which libgit2 knows how to say.
  if (!content || (delta.status == GIT_DELTA_UNTRACKED && content->empty())) return false;
  const Bytes new_side{content->data(), content->size()};
  if (delta.status == GIT_DELTA_UNTRACKED) return print_bytes(delta.new_file.path, std::nullopt, new_side, line_cb, payload);
  const auto old_blob = small_blob(delta.old_file.id);
  if (!old_blob) return false;
  return print_bytes(delta.new_file.path, bytes_of(*old_blob), new_side, line_cb, payload);
}

bool PlainPatches::print_staged(const git_diff_delta& delta, git_diff_line_cb line_cb, void* payload) {
  if (delta.status != GIT_DELTA_MODIFIED || !plain_path(delta)) return false;
  const auto old_blob = small_blob(delta.old_file.id);
  const auto new_blob = old_blob ? small_blob(delta.new_file.id) : std::nullopt;
  if (!new_blob) return false;
  return print_bytes(delta.new_file.path, bytes_of(*old_blob), bytes_of(*new_blob), line_cb, payload);
}

PlainPatches::Bytes PlainPatches::bytes_of(const git::Blob& blob) {
  return {static_cast<const char*>(git_blob_rawcontent(blob.get())), static_cast<std::size_t>(git_blob_rawsize(blob.get()))};
}

bool PlainPatches::print_bytes(const char* path, std::optional<Bytes> old_side, Bytes new_side,
                               git_diff_line_cb line_cb, void* payload) {
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.context_lines = git::kDiffContextLines;
  // Empty content is still content: only a missing side (a new file) is passed as nothing.
  auto data = [](const Bytes& bytes) { return bytes.size == 0 ? "" : bytes.data; };
  // From two buffers, so that no repository is at hand to look the path's attributes up in
  // (a blob would bring its repository along); both contents outlive the patch.
  git_patch* raw_patch = nullptr;
  if (git_patch_from_buffers(&raw_patch, old_side ? data(*old_side) : nullptr, old_side ? old_side->size : 0, path,
                             data(new_side), new_side.size, path, &options) < 0) {
    return false;
  }
  const git::Patch patch(raw_patch);
  // Past this point lines may have been printed, so the delta counts as printed whatever the
  // outcome: printing it again through libgit2 would repeat them.
  (void)git_patch_print(patch.get(), line_cb, payload);
  return true;
}

}  // namespace ordane::repo::detail
