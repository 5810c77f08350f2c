// libgit2 for the rest of Ordane: process-wide initialisation, one owning handle type per
// libgit2 object we use, and the few helpers every subsystem needs (opening a repository from a
// path, object ids as text).
//
// Handles wrap what libgit2 hands over through an out-pointer, at once; never wrap what a getter
// lends (git_index_get_byindex, git_tree_entry_byindex, git_reference_shorthand, …).
#pragma once

#include <git2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ordane::git {

// Initialises libgit2 once per process. It is never shut down: a detached worker thread may
// still be inside libgit2 while the process exits, and no static destructor may pull the
// library out from under it.
void ensure_initialized();

// Lines of context around every change in the diffs Ordane asks libgit2 for. The hunks the
// window shows and the hunks staging applies must come from the same options, or a hunk number
// would name different lines in each.
inline constexpr std::uint32_t kDiffContextLines = 3;

template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* object) const noexcept {
    Free(object);
  }
};

template <class T, auto Free>
using Handle = std::unique_ptr<T, Deleter<Free>>;

using Repository = Handle<git_repository, git_repository_free>;
using Index = Handle<git_index, git_index_free>;
using Config = Handle<git_config, git_config_free>;
using ConfigEntry = Handle<git_config_entry, git_config_entry_free>;
using ConfigIterator = Handle<git_config_iterator, git_config_iterator_free>;
using Reference = Handle<git_reference, git_reference_free>;
using ReferenceIterator = Handle<git_reference_iterator, git_reference_iterator_free>;
using BranchIterator = Handle<git_branch_iterator, git_branch_iterator_free>;
using Object = Handle<git_object, git_object_free>;
using Commit = Handle<git_commit, git_commit_free>;
using Tree = Handle<git_tree, git_tree_free>;
using TreeEntry = Handle<git_tree_entry, git_tree_entry_free>;
using Blob = Handle<git_blob, git_blob_free>;
using Tag = Handle<git_tag, git_tag_free>;
using Diff = Handle<git_diff, git_diff_free>;
using Patch = Handle<git_patch, git_patch_free>;
using StatusList = Handle<git_status_list, git_status_list_free>;
using Revwalk = Handle<git_revwalk, git_revwalk_free>;
using Remote = Handle<git_remote, git_remote_free>;
using Signature = Handle<git_signature, git_signature_free>;
using AnnotatedCommit = Handle<git_annotated_commit, git_annotated_commit_free>;
using Odb = Handle<git_odb, git_odb_free>;
using OdbObject = Handle<git_odb_object, git_odb_object_free>;
using Credential = Handle<git_credential, git_credential_free>;

// A git_strarray filled by libgit2, disposed with it.
struct StrArray {
  git_strarray array{nullptr, 0};
  StrArray() = default;
  StrArray(const StrArray&) = delete;
  StrArray& operator=(const StrArray&) = delete;
  ~StrArray() { git_strarray_dispose(&array); }
  git_strarray* operator&() { return &array; }
  std::size_t size() const { return array.count; }
  const char* operator[](std::size_t i) const { return array.strings[i]; }
};

// A git_buf filled by libgit2, disposed with it.
struct Buf {
  git_buf buf = GIT_BUF_INIT;
  Buf() = default;
  Buf(const Buf&) = delete;
  Buf& operator=(const Buf&) = delete;
  ~Buf() { git_buf_dispose(&buf); }
  git_buf* operator&() { return &buf; }
  std::string_view view() const { return {buf.ptr ? buf.ptr : "", buf.size}; }
};

// Finds the repository at or above `path` (crossing file-system boundaries, no ceiling
// directories) and opens it. Failure: "no git repository at or above " + path, around
// libgit2's error, when there is none; libgit2's own reason when one was found but does not open
// (a configuration file that does not parse: "failed to parse config file: … (in FILE:LINE)").
// Every repository handle reads its objects through use_bounded_object_database.
Result<Repository> open_repository(std::string_view path);

// Opens the repository whose folder (".git", or a bare repository) is exactly `git_dir`, with
// no search: a second handle on a repository already found.
Result<Repository> open_repository_folder(std::string_view git_dir);

// A folder as libgit2 names it (with a trailing separator) as a path: without it, except for
// "/" itself. The bytes are kept as they are.
std::string folder_path(std::string_view folder);

// The root of the working tree of the repository at or above `path`, when there is one.
std::optional<std::string> discover_workdir(std::string_view path);

// The refusal of every operation, and the failure of a load, on a repository whose HEAD is
// damaged, as git words it.
inline constexpr std::string_view kDamagedHead = "could not parse object HEAD";

// HEAD peeled to a commit, or nothing on an unborn branch (HEAD names a branch that does not
// exist yet). A HEAD that names a missing or unreadable commit, or anything else that is not a
// commit, fails with kDamagedHead around libgit2's reason.
Result<std::optional<Commit>> head_commit(git_repository* repository);

// Lower-case hexadecimal of an object id (40 digits).
std::string oid_hex(const git_oid& oid);

}  // namespace ordane::git
