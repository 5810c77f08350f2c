// Field-by-field comparison of two loaded snapshots, naming the first field that differs, so a
// failing comparison says where rather than only that.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "repo/snapshot.hpp"

namespace ordane::repo::compare {

// One line per change entry: path, area name, kind letter and counts. old_path is not part of the
// text, so the whole-snapshot check in difference() is what catches a difference there.
inline std::string entry_text(const ChangeEntry& e) {
  return fmt::format("{} {}{} +{} -{}", e.path, change_area_name(e.area), change_kind_letter(e.kind), e.additions,
                     e.deletions);
}

// Prints the id, lane, summary, date label, each ref as its numeric kind and label, and the
// parents joined by commas. Body, author and files are left out of this text.
inline std::string commit_text(const CommitEntry& c) {
  std::string refs;
  for (const RefLabel& label : c.refs) refs += fmt::format("{}:{} ", static_cast<int>(label.kind), label.label);
  return fmt::format("{} lane {} '{}' {} [{}] parents {}", c.id, c.lane, c.summary, c.date_label, refs,
                     fmt::join(c.parents, ","));
}

// An absent tip or upstream prints as "-", so an absent value and a present one still produce
// different texts.
inline std::string branch_text(const BranchEntry& b) {
  return fmt::format("{} tip {} upstream {} +{} -{} current {} remote {}", b.name, b.tip.value_or("-"),
                     b.upstream.value_or("-"), b.ahead, b.behind, b.is_current, b.is_remote);
}

inline std::string tag_text(const TagEntry& t) { return t.name + " " + t.target + " " + t.message.value_or("-"); }
inline std::string stash_text(const StashEntry& s) { return fmt::format("{} {} {}", s.index, s.branch, s.message); }
inline std::string remote_text(const RemoteEntry& r) { return r.name + " " + r.url; }

// Compares two lists element by element through their texts, up to the longer list's length,
// printing "(none)" past the end of the shorter list. Returns the first mismatch, for example
// "commits[2]: got (none), want ...", or an empty string when every element matches.
template <class T, class Text>
std::string list_difference(const char* field, const std::vector<T>& got, const std::vector<T>& want, Text text) {
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    const std::string g = i < got.size() ? text(got[i]) : "(none)";
    const std::string w = i < want.size() ? text(want[i]) : "(none)";
    if (g != w) return fmt::format("{}[{}]: got {}, want {}", field, i, g, w);
  }
  return {};
}

// Empty when `got` equals `want`, else the first difference.
inline std::string difference(const LoadedSnapshot& got, const LoadedSnapshot& want) {
  const RepositorySnapshot& g = got.snapshot;
  const RepositorySnapshot& w = want.snapshot;
  // Each scalar field is paired with pointers into both snapshots so that one loop can compare
  // them all. The first mismatch returns at once.
  for (auto [field, a, b] : {std::tuple{"name", &g.name, &w.name}, std::tuple{"head_label", &g.head_label, &w.head_label},
                             std::tuple{"path", &g.path, &w.path}, std::tuple{"user_name", &g.user_name, &w.user_name},
                             std::tuple{"user_email", &g.user_email, &w.user_email}}) {
    if (*a != *b) return fmt::format("{}: got '{}', want '{}'", field, *a, *b);
  }
  std::string found;
  // check keeps only the first non-empty message, so the report names the earliest list, in the
  // order below, that differs.
  auto check = [&found](std::string text) {
    if (found.empty()) found = std::move(text);
  };
  check(list_difference("staged", g.staged, w.staged, entry_text));
  check(list_difference("unstaged", g.unstaged, w.unstaged, entry_text));
  check(list_difference("untracked", g.untracked, w.untracked, entry_text));
  check(list_difference("commits", g.commits, w.commits, commit_text));
  check(list_difference("branches", g.branches, w.branches, branch_text));
  check(list_difference("tags", g.tags, w.tags, tag_text));
  check(list_difference("stashes", g.stashes, w.stashes, stash_text));
  check(list_difference("remotes", g.remotes, w.remotes, remote_text));
  // graph_width is reported only if no list has differed.
  if (g.graph_width != w.graph_width) check(fmt::format("graph_width: got {}, want {}", g.graph_width, w.graph_width));
  if (!found.empty()) return found;
  // Whatever the texts above leave out (bodies, author, a commit's files) still counts.
  if (g != w) return "snapshots differ outside the listed texts";

  // Diffs are compared only once the snapshots themselves match. Every diff in want must exist in
  // got and be equal to it, and then got may not hold any key that want lacks.
  for (const auto& [key, diff] : want.diffs) {
    auto other = got.diffs.find(key);
    if (other == got.diffs.end()) return fmt::format("diff {} ({}): missing", key.path, key.staged ? "staged" : "unstaged");
    if (!(other->second == diff)) return fmt::format("diff {} ({}): differs", key.path, key.staged ? "staged" : "unstaged");
  }
  for (const auto& [key, diff] : got.diffs) {
    // The message reads want as the result of a full load.
    if (!want.diffs.contains(key)) return fmt::format("diff {} ({}): not in a full load", key.path, key.staged ? "staged" : "unstaged");
  }
  return {};
}

}  // namespace ordane::repo::compare
