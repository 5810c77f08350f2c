/*
 * Opens repositories for the rest of the program, finds the commit HEAD names and writes object
 * ids as text. open_repository searches upward through discover, then hands the folder it found to
 * open_repository_folder, which is also the way in for a folder already known. Every handle opened
 * there is switched to the bounded object database before it is returned. ensure_initialized runs
 * first on each path that opens a repository, so callers need not call it themselves.
 */
#include "core/git.hpp"

#include <mutex>

#include "core/filter_drivers.hpp"
#include "core/object_database.hpp"

namespace ordane::git {

// Registration needs the library running, so the filter drivers are registered right after
// git_libgit2_init, inside the same once-only call.
void ensure_initialized() {
  static std::once_flag once;
  std::call_once(once, [] {
    git_libgit2_init();
    register_filter_drivers();
  });
}

namespace {

Result<std::string> discover(std::string_view path) {
  ensure_initialized();
  Buf found;
  const std::string start(path);
  // across_fs=1 lets the search cross file-system boundaries, and no ceiling directories stop it;
  // `found` receives the repository folder, not the work tree.
  if (int rc = git_repository_discover(&found, start.c_str(), /*across_fs=*/1, nullptr); rc < 0) {
    return fail(Error::from_git(rc));
  }
  return std::string(found.view());
}

}  // namespace

Result<Repository> open_repository(std::string_view path) {
  const std::string context = "no git repository at or above " + std::string(path);
  auto found = discover(path);
  if (!found) return fail(std::move(found.error()).with_context(context));
  auto opened = open_repository_folder(*found);
  // A repository was found: what keeps it from opening (a configuration file that does not
  // parse, with its name and line) is the whole story.
  if (!opened) {
    // The message is copied before the error is moved, and it becomes the outermost text, so local
    // display shows libgit2's own reason without the class and code suffixes.
    std::string reason = opened.error().message();
    return fail(std::move(opened.error()).with_context(std::move(reason)));
  }
  return opened;
}

Result<Repository> open_repository_folder(std::string_view git_dir) {
  ensure_initialized();
  const std::string folder(git_dir);
  git_repository* raw = nullptr;
  if (int rc = git_repository_open(&raw, folder.c_str()); rc < 0) return fail(Error::from_git(rc));
  Repository repository(raw);
  // On failure the Repository handle goes out of scope and frees the repository, so no handle
  // escapes without the bounded database.
  if (auto bounded = use_bounded_object_database(repository.get()); !bounded) return fail(std::move(bounded.error()));
  return repository;
}

std::optional<std::string> discover_workdir(std::string_view path) {
  auto repository = open_repository(path);
  // Any failure to open reads as "no work tree", and so does a bare repository, whose workdir is
  // null.
  if (!repository) return std::nullopt;
  const char* workdir = git_repository_workdir(repository->get());
  if (workdir == nullptr) return std::nullopt;
  return folder_path(workdir);
}

std::string folder_path(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return std::string(folder);
}

Result<std::optional<Commit>> head_commit(git_repository* repository) {
  git_reference* raw_head = nullptr;
  if (const int rc = git_repository_head(&raw_head, repository); rc < 0) {
    // An unborn branch is a success holding no commit.
    if (rc == GIT_EUNBORNBRANCH) return std::optional<Commit>();
    return fail(Error::from_git(rc).with_context(std::string(kDamagedHead)));
  }
  const Reference head(raw_head);
  // The object is looked up first, so that a failure to read it is the object database's own
  // ("object … is corrupt"), not the peel's.
  const git_oid* target = git_reference_target(head.get());
  if (target == nullptr) return fail(Error(std::string(kDamagedHead)));
  git_object* raw_object = nullptr;
  if (const int rc = git_object_lookup(&raw_object, repository, target, GIT_OBJECT_ANY); rc < 0) {
    return fail(Error::from_git(rc).with_context(std::string(kDamagedHead)));
  }
  const Object object(raw_object);
  git_object* raw_commit = nullptr;
  // A tag that leads to a commit peels to it; a tree or a blob fails here with kDamagedHead.
  if (const int rc = git_object_peel(&raw_commit, object.get(), GIT_OBJECT_COMMIT); rc < 0) {
    return fail(Error::from_git(rc).with_context(std::string(kDamagedHead)));
  }
  return std::optional<Commit>(Commit(reinterpret_cast<git_commit*>(raw_commit)));
}

std::string oid_hex(const git_oid& oid) {
  // One byte more than the digits, for the terminator git_oid_tostr writes; only the 40 digits are
  // copied.
  char text[GIT_OID_HEXSZ + 1];
  git_oid_tostr(text, sizeof text, &oid);
  return std::string(text, GIT_OID_HEXSZ);
}

}  // namespace ordane::git
