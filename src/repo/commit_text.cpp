#include "repo/commit_text.hpp"

#include <string.h>

#include <algorithm>
#include <array>

#include "core/git.hpp"
#include "core/text.hpp"

namespace ordane::repo {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The line at `at` without its line feed, and where the next one starts.
std::string_view line_at(std::string_view text, std::size_t at, std::size_t& next) {
  const std::size_t feed = text.find('\n', at);
  next = feed == std::string_view::npos ? text.size() : feed + 1;
  return text.substr(at, (feed == std::string_view::npos ? text.size() : feed) - at);
}

std::string_view trim_end(std::string_view line) {
  while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
  return line;
}

// Past every line that holds nothing but white space.
std::size_t skip_blank_lines(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    std::size_t next = 0;
    if (!trim_end(line_at(text, at, next)).empty()) break;
    at = next;
  }
  return at;
}

}  // namespace

MessageParts split_commit_message(std::string_view message) {
  MessageParts parts;
  std::size_t at = skip_blank_lines(message, 0);
  while (at < message.size()) {
    std::size_t next = 0;
    const std::string_view line = trim_end(line_at(message, at, next));
    if (line.empty()) break;
    if (!parts.subject.empty()) parts.subject += ' ';
    parts.subject += line;
    at = next;
  }
  at = skip_blank_lines(message, at);
  parts.body = std::string(trim_end(message.substr(std::min(at, message.size()))));
  return parts;
}

std::string_view tag_message_without_signature(std::string_view message) {
  constexpr std::array<std::string_view, 4> kSignatureStarts = {
      "-----BEGIN PGP SIGNATURE-----", "-----BEGIN PGP MESSAGE-----", "-----BEGIN SIGNED MESSAGE-----",
      "-----BEGIN SSH SIGNATURE-----"};
  std::size_t signature = message.size();
  for (std::size_t at = 0; at < message.size();) {
    std::size_t next = 0;
    const std::string_view line = line_at(message, at, next);
    if (std::ranges::any_of(kSignatureStarts, [line](std::string_view start) { return line.starts_with(start); })) {
      signature = at;
    }
    at = next;
  }
  return text::trim(message.substr(0, signature));
}

// git's version order is glibc's strverscmp, which git carries a copy of for other C libraries.
int compare_versions(std::string_view a, std::string_view b) {
  return ::strverscmp(std::string(a).c_str(), std::string(b).c_str());
}

void sort_tags_newest_first(std::vector<TagEntry>& tags) {
  std::ranges::stable_sort(tags, [](const TagEntry& a, const TagEntry& b) {
    return ::strverscmp(a.name.c_str(), b.name.c_str()) > 0;
  });
}

namespace detail {

git_oid peeled_tag_target(git_repository* repo, git_reference* reference) {
  const git_oid* direct = git_reference_target(reference);
  git_oid id = direct != nullptr ? *direct : git_oid{};
  // A packed reference may carry its peeled id already; nothing needs reading then.
  if (const git_oid* peeled = git_reference_target_peel(reference)) return *peeled;
  // Tags of tags are rare; a loop of them is impossible in a sound repository but is bounded.
  for (int depth = 0; depth < 16; ++depth) {
    git_tag* raw = nullptr;
    if (git_tag_lookup(&raw, repo, &id) < 0) break;
    const git::Tag tag(raw);
    id = *git_tag_target_id(tag.get());
    if (git_tag_target_type(tag.get()) != GIT_OBJECT_TAG) break;
  }
  return id;
}

}  // namespace detail

}  // namespace ordane::repo
