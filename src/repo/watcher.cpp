// The inotify watcher: one watch per directory of the working tree (git-ignored directories
// without tracked files left out), plus the repository folder itself, its refs and its info
// folder. Sections: what a repository file touches, ignore rules, the watcher.
#include "repo/watcher.hpp"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/git.hpp"
#include "core/unique_fd.hpp"

namespace ordane::repo {

// ---- what a repository file touches ----------------------------------------------------------

RefreshScope scope_of_repository_file(std::string_view relative) {
  // A lock is renamed into place when git is done; the rename is the change that counts.
  if (relative.ends_with(".lock")) return {};
  if (relative == "index" || relative == "info/exclude") return RefreshScope::of_work_tree();
  // Filters, line endings and attributes change how every file reads; remotes and upstreams
  // live in the configuration too.
  if (relative == "config" || relative == "info/attributes") return RefreshScope::full();
  if (relative == "HEAD" || relative == "packed-refs" || relative == "shallow" || relative == "refs" ||
      relative.starts_with("refs/") || relative == "logs/refs/stash") {
    return RefreshScope::of_references();
  }
  // Objects, logs, hooks, FETCH_HEAD, ORIG_HEAD, messages of commits and merges: nothing the
  // snapshot shows.
  return {};
}

namespace {

// ---- ignore rules ----------------------------------------------------------------------------

// Whether a change in the working tree can matter: a file git ignores matters only when it is
// tracked all the same, a directory only when it holds tracked files. Read afresh for each
// batch of changes, so an edited .gitignore counts from the next batch on.
class IgnoreRules {
 public:
  explicit IgnoreRules(const std::string& git_dir) {
    auto opened = git::open_repository_folder(git_dir);
    if (!opened) return;
    repo_ = std::move(*opened);
    git_index* index = nullptr;
    if (git_repository_index(&index, repo_.get()) == 0) index_.reset(index);
  }

  bool matters(const std::string& relative, bool directory) const {
    if (repo_ == nullptr || index_ == nullptr) return true;
    int ignored = 0;
    const std::string probe = directory ? relative + "/" : relative;
    if (git_ignore_path_is_ignored(&ignored, repo_.get(), probe.c_str()) < 0 || !ignored) return true;
    std::size_t position = 0;
    if (directory) return git_index_find_prefix(&position, index_.get(), probe.c_str()) == 0;
    return git_index_find(&position, index_.get(), relative.c_str()) == 0;
  }

 private:
  git::Repository repo_;
  git::Index index_;
};

// ---- the watcher -----------------------------------------------------------------------------

constexpr std::uint32_t kMask = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::string joined(const std::string& relative, std::string_view name) {
  return relative.empty() ? std::string(name) : relative + "/" + std::string(name);
}

class InotifyWatcher final : public RepositoryWatcher {
 public:
  static Result<std::unique_ptr<RepositoryWatcher>> start(const RepositoryFolders& folders) {
    auto watcher = std::unique_ptr<InotifyWatcher>(new InotifyWatcher(folders));
    watcher->fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (!watcher->fd_) return fail(std::string("cannot watch for changes: ") + std::strerror(errno));
    if (Status watched = watcher->watch_all(); !watched) return fail(watched.error());
    return watcher;
  }

  int wake_handle() const override { return fd_.get(); }

  Result<RefreshScope> take_changes() override {
    RefreshScope scope;
    std::vector<std::pair<std::string, bool>> work_tree_changes;  // (path, is a new directory)
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = read(fd_.get(), buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          // Events were dropped: anything may have changed.
          scope |= RefreshScope::both();
          continue;
        }
        if (event->mask & IN_IGNORED) {
          watches_.erase(event->wd);
          continue;
        }
        auto found = watches_.find(event->wd);
        if (found == watches_.end() || event->len == 0) continue;
        const std::string relative = joined(found->second.relative, event->name);
        const bool new_directory = (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO));
        if (found->second.in_git_dir) {
          scope |= scope_of_repository_file(relative);
          if (new_directory && relative.starts_with("refs/")) {
            if (Status watched = watch_tree(true, relative, nullptr); !watched) return fail(watched.error());
          }
          continue;
        }
        if (std::string_view(event->name) == ".git") continue;
        work_tree_changes.emplace_back(relative, (event->mask & IN_ISDIR) != 0);
        if (new_directory) new_directories_.push_back(relative);
      }
    }
    if (work_tree_changes.empty()) return scope;

    // Changed files are named, so a refresh can ask about them alone; a directory that came,
    // went or moved can hold any number of them.
    const IgnoreRules rules(folders_.git_dir);
    std::vector<std::string> files;
    bool any_directory = false;
    for (const auto& [path, directory] : work_tree_changes) {
      if (!rules.matters(path, directory)) continue;
      if (directory) any_directory = true;
      files.push_back(path);
    }
    if (any_directory) {
      scope |= RefreshScope::of_work_tree();
    } else if (!files.empty()) {
      scope |= RefreshScope::of_paths(std::move(files));
    }
    // A directory that appeared is watched from now on; what was written into it before its
    // watch existed is covered by the refresh its own creation asks for.
    for (const std::string& directory : std::exchange(new_directories_, {})) {
      if (!rules.matters(directory, true)) continue;
      if (Status watched = watch_tree(false, directory, &rules); !watched) return fail(watched.error());
    }
    return scope;
  }

 private:
  struct Watched {
    bool in_git_dir = false;
    std::string relative;  // inside its root; empty for the root itself
  };

  explicit InotifyWatcher(const RepositoryFolders& folders) : folders_(folders) {}

  Status watch_all() {
    const IgnoreRules rules(folders_.git_dir);
    if (!folders_.work_tree.empty()) {
      if (Status watched = watch_tree(false, "", &rules); !watched) return watched;
    }
    if (Status watched = add_watch(true, ""); !watched) return watched;
    if (Status watched = watch_tree(true, "refs", nullptr); !watched) return watched;
    struct stat info {};
    if (stat((folders_.git_dir + "/info").c_str(), &info) == 0) return add_watch(true, "info");
    return {};
  }

  std::string full_path(bool in_git_dir, const std::string& relative) const {
    const std::string& root = in_git_dir ? folders_.git_dir : folders_.work_tree;
    return relative.empty() ? root : root + "/" + relative;
  }

  // A directory that vanished before it could be watched, or cannot be read, is left out (git
  // cannot read it either); running out of watches is an error.
  Status add_watch(bool in_git_dir, const std::string& relative) {
    const int wd = inotify_add_watch(fd_.get(), full_path(in_git_dir, relative).c_str(), kMask);
    if (wd >= 0) {
      watches_[wd] = Watched{in_git_dir, relative};
      return {};
    }
    if (errno == ENOSPC || errno == ENOMEM) {
      return fail("cannot watch for changes: the limit of watched directories is reached");
    }
    return {};
  }

  // Watches the directory and every directory below it, except the repository folder (and any
  // nested ".git") and, given `rules`, directories without anything that matters.
  Status watch_tree(bool in_git_dir, const std::string& relative, const IgnoreRules* rules) {
    if (Status watched = add_watch(in_git_dir, relative); !watched) return watched;
    const std::string path = full_path(in_git_dir, relative);
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return {};
    std::vector<std::string> children;
    while (const dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || name == ".git") continue;
      bool directory = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat info {};
        directory = lstat((path + "/" + entry->d_name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
      }
      if (directory) children.push_back(joined(relative, name));
    }
    closedir(dir);
    for (const std::string& child : children) {
      if (!in_git_dir && full_path(false, child) == folders_.git_dir) continue;
      if (rules != nullptr && !rules->matters(child, true)) continue;
      if (Status watched = watch_tree(in_git_dir, child, rules); !watched) return watched;
    }
    return {};
  }

  RepositoryFolders folders_;
  UniqueFd fd_;
  std::unordered_map<int, Watched> watches_;
  std::vector<std::string> new_directories_;
};

}  // namespace

Result<std::unique_ptr<RepositoryWatcher>> watch_with_inotify(const RepositoryFolders& folders) {
  return InotifyWatcher::start(folders);
}

}  // namespace ordane::repo
