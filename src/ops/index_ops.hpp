// Index operations: moving changes between the working tree, the index and HEAD.
//
// Every operation takes the path the repository was loaded from, finds the repository at or
// above it afresh, does its work and releases every libgit2 object before it returns. Paths
// of files are repository-relative with "/" separators, exactly as the snapshot lists them.
// Failures carry a context text naming the Git step ("git add src/a.c"); the window shows only
// that outermost text.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/error.hpp"
#include "repo/diff.hpp"

namespace ordane::ops {

// Which way a single hunk moves between the working tree and the index.
enum class HunkDirection {
  Stage,    // from the working tree into the index
  Unstage,  // from the index back to HEAD's version
};

// Stages the whole file: adds it from the working tree, or records its deletion when the file
// is gone.
Status stage_path(std::string_view repository_path, std::string_view path);

// Makes the index entry of `path` equal to HEAD again (removes it on an unborn branch).
Status unstage_path(std::string_view repository_path, std::string_view path);

// Stages every change, new files and deletions included.
Status stage_all(std::string_view repository_path);

// Makes the whole index equal to HEAD (empties it on an unborn branch).
Status unstage_all(std::string_view repository_path);

// Drops the working-tree change of one file: deletes an untracked file, restores a tracked
// one from the index (a staged version survives).
Status discard_path(std::string_view repository_path, std::string_view path);

// Stages or unstages the hunk of `path` whose id is `hunk`, as the diff view shows it with three
// lines of context (the staged diff for unstaging, the working-tree diff for staging). When no
// hunk of the file reads like that any more the operation is refused and nothing changes.
// Staging any hunk of an untracked file stages the whole file.
Status apply_hunk(std::string_view repository_path, std::string_view path, const repo::HunkId& hunk,
                  HunkDirection direction);

// Drops the hunk `hunk` of the working-tree change of `path`; the index is left alone. Refused,
// changing nothing, when no hunk of the file's working-tree diff reads like that any more.
Status discard_hunk(std::string_view repository_path, std::string_view path, const repo::HunkId& hunk);

}  // namespace ordane::ops
