// Commit and tag texts as git shows them. The loader's tests hold the same rules against git
// itself; these rows are the edges git's own formats decide.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "repo/commit_text.hpp"

namespace ordane::repo {
namespace {

TEST(SplitCommitMessage, SubjectIsTheFirstParagraph) {
  struct Case {
    const char* message;
    MessageParts parts;
  };
  const Case cases[] = {
      {"", {"", ""}},
      {"One line", {"One line", ""}},
      {"One line\n", {"One line", ""}},
      // No blank line: the second line joins the subject and is not repeated as a body.
      {"First\nsecond\n", {"First second", ""}},
      {"Subject\n\nBody\n", {"Subject", "Body"}},
      // A line of white space ends the paragraph; trailing white space goes, indentation stays.
      {"Subject  \n \t \n\n    indented\n  more  \n\n\n", {"Subject", "    indented\n  more"}},
      {"\n\n  Leading blank lines\n\nbody", {"  Leading blank lines", "body"}},
      {"a\r\nb\r\n\r\nc\r\n", {"a b", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_commit_message(c.message), c.parts) << c.message;
}

TEST(TagMessage, LosesItsSignatureBlock) {
  struct Case {
    const char* message;
    const char* shown;
  };
  const Case cases[] = {
      {"Release\n", "Release"},
      {"Release\n-----BEGIN PGP SIGNATURE-----\n\nabc\n-----END PGP SIGNATURE-----\n", "Release"},
      {"Notes\n\n-----BEGIN SSH SIGNATURE-----\nabc\n-----END SSH SIGNATURE-----\n", "Notes"},
      // The last block opens the signature; an earlier one quoted in the text stays.
      {"Quote:\n-----BEGIN PGP MESSAGE-----\nx\n-----END PGP MESSAGE-----\nend\n-----BEGIN PGP SIGNATURE-----\ny\n",
       "Quote:\n-----BEGIN PGP MESSAGE-----\nx\n-----END PGP MESSAGE-----\nend"},
      // Only at the start of a line.
      {"see -----BEGIN PGP SIGNATURE----- here\n", "see -----BEGIN PGP SIGNATURE----- here"},
      {"-----BEGIN PGP SIGNATURE-----\nonly a signature\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tag_message_without_signature(c.message), c.shown) << c.message;
}

TEST(VersionOrder, NewestVersionFirstAsGitTagSortsThem) {
  // `git tag --sort=-v:refname` of these names, with no version-sort suffixes configured.
  const std::vector<std::string> expected = {"v2.10.0", "v2.9.1", "v2.9.0-rc1", "v2.9.0", "v2.9", "v1.0", "v01.2",
                                             "release", "gitgui-0.10.2", "gitgui-0.9.3", "1.5"};
  std::vector<TagEntry> tags;
  for (auto name = expected.rbegin(); name != expected.rend(); ++name) tags.push_back(TagEntry{*name, "", {}});
  std::ranges::rotate(tags, tags.begin() + 4);
  sort_tags_newest_first(tags);
  std::vector<std::string> names;
  for (const TagEntry& tag : tags) names.push_back(tag.name);
  EXPECT_EQ(names, expected);
  EXPECT_LT(compare_versions("v1.9", "v1.10"), 0);
  EXPECT_EQ(compare_versions("v1.9", "v1.9"), 0);
}

}  // namespace
}  // namespace ordane::repo
