/*
 * Turns a repository snapshot into the oracle's plain forms. Each change list becomes sorted
 * (path, text) pairs, and a file diff becomes the patch text of its hunks, one line per DiffLine.
 */
#include "repo/snapshot_view.hpp"

#include <algorithm>

namespace ordane::test::oracle {

StatusLists lists_of(const repo::RepositorySnapshot& snapshot) {
  StatusLists lists;
  // Pairs each path with its change-kind letter, then sorts so the result does not depend on the
  // order of entries in the snapshot.
  auto copy = [](const std::vector<repo::ChangeEntry>& from, ChangeSet& to) {
    for (const repo::ChangeEntry& entry : from) to.emplace_back(entry.path, std::string(repo::change_kind_letter(entry.kind)));
    std::ranges::sort(to);
  };
  copy(snapshot.staged, lists.staged);
  copy(snapshot.unstaged, lists.unstaged);
  copy(snapshot.untracked, lists.untracked);
  // Conflicted entries carry their conflict kind's text instead of a change letter.
  for (const repo::ChangeEntry& entry : snapshot.conflicted) {
    lists.conflicted.emplace_back(entry.path, std::string(repo::conflict_kind_text(entry.conflict)));
  }
  std::ranges::sort(lists.conflicted);
  return lists;
}

std::string hunks_text(const repo::FileDiff& diff) {
  std::string out;
  for (const repo::DiffLine& line : diff.lines) {
    switch (line.kind) {
      case repo::DiffLineKind::FileHeader:
        // The continue skips the newline append below, so file headers leave no trace in the
        // output.
        continue;
      case repo::DiffLineKind::Added:
        out += "+" + line.text;
        break;
      case repo::DiffLineKind::Removed:
        out += "-" + line.text;
        break;
      case repo::DiffLineKind::Context:
        // A context line gets the leading space only when old_number tests true; otherwise its
        // text is copied without a prefix.
        out += (line.old_number ? " " : "") + line.text;
        break;
      case repo::DiffLineKind::HunkHeader:
        out += line.text;
        break;
    }
    out += '\n';
  }
  return out;
}

}  // namespace ordane::test::oracle
