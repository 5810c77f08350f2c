// Reading what git left in the middle of an operation: which operation (from the files in the
// repository's folder) and the conflicted files (from the index's stages and the work tree).
#include <git2.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/git.hpp"
#include "core/text.hpp"
#include "repo/loader_parts.hpp"

namespace ordane::repo::detail {

namespace {

// The file's content; empty when it cannot be read.
std::string read_file(const std::string& path) {
  // A stream that did not open yields no bytes, so the result is the empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Existence is judged by whether the file opens for reading, so a file that exists but cannot be
// opened counts as absent.
bool exists(const std::string& path) {
  std::ifstream in(path);
  return in.good();
}

// Trimmed first so the line feed after the id does not reach text::short_id.
std::string short_id_in(const std::string& file) { return text::short_id(std::string(text::trim(read_file(file)))); }

// The prepared message without git's comment lines and without the blank lines around it.
std::string message_without_comments(const std::string& text) {
  std::string kept;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Only '#' is taken as the start of a comment line.
    if (line.starts_with('#')) continue;
    kept += line;
    kept += '\n';
  }
  return std::string(text::trim(kept));
}

// The name a merge message quotes first ("Merge branch 'feature' into main" names feature).
std::string quoted_name(const std::string& message) {
  const std::size_t open = message.find('\'');
  if (open == std::string::npos) return {};
  const std::size_t close = message.find('\'', open + 1);
  // Both quotes must sit on the first line: in "Merge 'a\nb'" the line feed comes before the
  // closing quote, so no name is returned.
  if (close == std::string::npos || message.find('\n') < close) return {};
  return message.substr(open + 1, close - open - 1);
}

ConflictKind kind_of(const git_index_entry* base, const git_index_entry* ours, const git_index_entry* theirs) {
  // Worked: base and theirs with no ours is DeletedByUs; only base, or no stage at all, falls
  // through to DeletedByBoth.
  if (ours != nullptr && theirs != nullptr) return base != nullptr ? ConflictKind::BothModified : ConflictKind::AddedByBoth;
  if (base != nullptr && theirs != nullptr) return ConflictKind::DeletedByUs;
  if (base != nullptr && ours != nullptr) return ConflictKind::DeletedByThem;
  if (ours != nullptr) return ConflictKind::AddedByUs;
  if (theirs != nullptr) return ConflictKind::AddedByThem;
  return ConflictKind::DeletedByBoth;
}

}  // namespace

RepositoryState read_state(git_repository* repo) {
  RepositoryState state;
  // libgit2 gives this path with a trailing '/', so file names are appended directly.
  const std::string dir = git_repository_path(repo);
  const std::string merge_message = read_file(dir + "MERGE_MSG");
  // The message is read before the operation is known and cleared at the end when none is in
  // progress.
  state.message = message_without_comments(merge_message);
  if (exists(dir + "MERGE_HEAD")) {
    state.operation = OperationInProgress::Merge;
    state.other = quoted_name(merge_message);
    // When MERGE_MSG quotes no name, the short id of the merged commit names the other side.
    if (state.other.empty()) state.other = short_id_in(dir + "MERGE_HEAD");
  } else if (exists(dir + "CHERRY_PICK_HEAD")) {
    state.operation = OperationInProgress::CherryPick;
    state.other = short_id_in(dir + "CHERRY_PICK_HEAD");
  } else if (exists(dir + "REVERT_HEAD")) {
    state.operation = OperationInProgress::Revert;
    state.other = short_id_in(dir + "REVERT_HEAD");
  } else {
    // rebase-merge/ is tried first; either file marks its folder as a rebase, and `other` comes
    // from its onto file, empty when that file is absent.
    for (const char* folder : {"rebase-merge/", "rebase-apply/"}) {
      if (!exists(dir + folder + "head-name") && !exists(dir + folder + "onto")) continue;
      state.operation = OperationInProgress::Rebase;
      const std::string onto = short_id_in(dir + folder + "onto");
      state.other = onto;
      break;
    }
  }
  if (!state.in_progress()) state.message.clear();
  return state;
}

void read_conflicts(git_repository* repo, git_index* index, LoadedSnapshot& out) {
  out.snapshot.conflict_views.clear();
  // The views are rebuilt on each call, so paths that are no longer conflicted lose theirs; with
  // no index, none are made.
  if (out.snapshot.conflicted.empty() || index == nullptr) return;
  const char* workdir_raw = git_repository_workdir(repo);
  const std::string workdir = workdir_raw != nullptr ? workdir_raw : "";
  for (ChangeEntry& entry : out.snapshot.conflicted) {
    const git_index_entry* base = nullptr;
    const git_index_entry* ours = nullptr;
    const git_index_entry* theirs = nullptr;
    // If the lookup fails, entry.conflict keeps the value it already had.
    if (git_index_conflict_get(&base, &ours, &theirs, index, entry.path.c_str()) == 0) {
      entry.conflict = kind_of(base, ours, theirs);
    }
    ConflictView view;
    // Without a work tree, as in a bare repository, or with the file gone, the view is marked
    // missing instead of parsed.
    if (workdir_raw != nullptr && exists(workdir + entry.path)) {
      view = parse_conflict_view(read_file(workdir + entry.path));
    } else {
      view.missing = true;
    }
    out.snapshot.conflict_views.insert_or_assign(entry.path, std::move(view));
  }
}

}  // namespace ordane::repo::detail
