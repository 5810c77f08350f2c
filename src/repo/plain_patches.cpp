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
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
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

bool is_regular_file_mode(std::uint16_t mode) {
  return mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE;
}

}  // namespace

PlainPatches::PlainPatches(git_index* index) {
  git_repository* repo = index != nullptr ? git_index_owner(index) : nullptr;
  if (repo == nullptr || git_repository_workdir(repo) == nullptr) return;
  git_config* raw_config = nullptr;
  if (git_repository_config_snapshot(&raw_config, repo) < 0) return;
  const git::Config config(raw_config);
  if (git::content_settings_apply(repo, config.get())) return;
  repo_ = repo;
  workdir_ = git_repository_workdir(repo);
  attributes_.emplace(workdir_, index);
}

bool PlainPatches::print(const git_diff_delta& delta, git_diff_line_cb line_cb, void* payload) {
  if (!attributes_ || delta.status != GIT_DELTA_MODIFIED || delta.old_file.mode != delta.new_file.mode ||
      !is_regular_file_mode(delta.old_file.mode)) {
    return false;
  }
  const char* path = delta.new_file.path;
  if (path == nullptr || delta.old_file.path == nullptr || std::strcmp(path, delta.old_file.path) != 0 ||
      attributes_->govern(path)) {
    return false;
  }
  git_blob* raw_blob = nullptr;
  if (git_blob_lookup(&raw_blob, repo_, &delta.old_file.id) < 0) return false;
  const git::Blob blob(raw_blob);
  if (git_blob_rawsize(blob.get()) > static_cast<git_object_size_t>(kPlainSizeLimit)) return false;
  const auto content = read_regular_file(workdir_ + path);
  if (!content) return false;

  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.context_lines = git::kDiffContextLines;
  // From two buffers, so that no repository is at hand to look the path's attributes up in
  // (a blob would bring its repository along); both contents outlive the patch.
  git_patch* raw_patch = nullptr;
  if (git_patch_from_buffers(&raw_patch, git_blob_rawcontent(blob.get()), static_cast<std::size_t>(git_blob_rawsize(blob.get())),
                             path, content->data(), content->size(), path, &options) < 0) {
    return false;
  }
  const git::Patch patch(raw_patch);
  // Past this point lines may have been printed, so the delta counts as printed whatever the
  // outcome: printing it again through libgit2 would repeat them.
  (void)git_patch_print(patch.get(), line_cb, payload);
  return true;
}

}  // namespace ordane::repo::detail
