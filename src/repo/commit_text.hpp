// The texts of commits and tags as git shows them: a commit message split into subject and
// body, a tag message without its signature, tag names in version order.
#pragma once

#include <git2.h>

#include <string>
#include <string_view>
#include <vector>

#include "repo/snapshot.hpp"

namespace ordane::repo {

struct MessageParts {
  // The first paragraph, its lines joined by single spaces, each without trailing white space.
  std::string subject;
  // Everything after the first paragraph and the blank lines that follow it, indentation kept,
  // trailing white space removed.
  std::string body;

  friend bool operator==(const MessageParts&, const MessageParts&) = default;
};

// Splits a commit message the way git's own formats do (%s and %b): a line holding nothing but
// white space ends a paragraph, and blank lines before the subject are skipped.
MessageParts split_commit_message(std::string_view message);

// A tag message without the signature git appends to a signed tag: everything from the last line
// that opens a PGP, X.509 or SSH signature block on, then trimmed.
std::string_view tag_message_without_signature(std::string_view message);

// git's version order of names (`git tag --sort=v:refname` with no version-sort suffixes
// configured): runs of digits compare as numbers, the rest byte by byte. Negative, zero or
// positive as a sorts before, with or after b.
int compare_versions(std::string_view a, std::string_view b);

// Newest version first, as `git tag --sort=-v:refname` lists them.
void sort_tags_newest_first(std::vector<TagEntry>& tags);

namespace detail {

// The object a tag reference leads to once every tag object on the way is peeled (the commit
// an annotated tag names), or its direct target when that cannot be read.
git_oid peeled_tag_target(git_repository* repo, git_reference* reference);

}  // namespace detail

}  // namespace ordane::repo
