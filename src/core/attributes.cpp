// Sections: settings that reach every file, attribute files in the working tree and the index.
#include "core/attributes.hpp"

#include <sys/stat.h>

#include <vector>

#include "core/git.hpp"

namespace ordane::git {

namespace {

bool exists(const std::string& file) {
  struct stat st{};
  return ::lstat(file.c_str(), &st) == 0;
}

// A configuration value is present at all (an unreadable configuration counts as present, so
// that libgit2 decides what it means).
bool is_set(git_config* config, const char* name) {
  git_config_entry* raw = nullptr;
  const int found = git_config_get_entry(&raw, config, name);
  const ConfigEntry entry(raw);
  return found != GIT_ENOTFOUND;
}

// core.autocrlf converts line endings on the way in unless it is a plain "false".
bool converts_line_endings(git_config* config) {
  int value = 0;
  const int found = git_config_get_bool(&value, config, "core.autocrlf");
  if (found == GIT_ENOTFOUND) return false;
  return found < 0 || value != 0;
}

// libgit2's search path for one configuration level, split at ':'.
std::vector<std::string> search_path(git_config_level_t level) {
  Buf buffer;
  std::vector<std::string> folders;
  if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, &buffer) == 0) {
    std::string_view rest = buffer.view();
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      if (colon != 0) folders.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return folders;
}

}  // namespace

// ---- settings that reach every file ----------------------------------------------------------

bool content_settings_apply(git_repository* repository, git_config* config) {
  if (converts_line_endings(config) || is_set(config, "core.eol") || is_set(config, "core.attributesfile")) {
    return true;
  }
  if (exists(std::string(git_repository_commondir(repository)) + "info/attributes")) return true;
  for (const std::string& folder : search_path(GIT_CONFIG_LEVEL_XDG)) {
    if (exists(folder + "/attributes")) return true;
  }
  for (const std::string& folder : search_path(GIT_CONFIG_LEVEL_SYSTEM)) {
    if (exists(folder + "/gitattributes")) return true;
  }
  return false;
}

// ---- attribute files in the working tree and the index ---------------------------------------

bool is_attributes_path(std::string_view path) {
  return path == kAttributesName ||
         (path.ends_with(kAttributesName) && path[path.size() - kAttributesName.size() - 1] == '/');
}

AttributeFolders::AttributeFolders(std::string workdir, git_index* index) : workdir_(std::move(workdir)) {
  const std::size_t count = git_index_entrycount(index);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view path = git_index_get_byindex(index, i)->path;
    if (is_attributes_path(path)) indexed_.emplace(path.substr(0, path.size() - kAttributesName.size()));
  }
}

bool AttributeFolders::govern(std::string_view path) {
  std::size_t end = 0;
  while (true) {
    const std::string_view folder = path.substr(0, end);  // "" or "a/b/"
    if (has_attributes(folder)) return true;
    const std::size_t slash = path.find('/', end);
    if (slash == std::string_view::npos) return false;
    end = slash + 1;
  }
}

bool AttributeFolders::has_attributes(std::string_view folder) {
  const auto known = checked_.find(std::string(folder));
  if (known != checked_.end()) return known->second;
  const bool found = indexed_.contains(std::string(folder)) ||
                     exists(workdir_ + std::string(folder) + std::string(kAttributesName));
  checked_.emplace(std::string(folder), found);
  return found;
}

}  // namespace ordane::git
