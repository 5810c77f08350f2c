#include <gtest/gtest.h>

#include "core/text.hpp"
#include "core/words.hpp"
#include "support/fixture.hpp"

namespace ordane::text {
namespace {

using Words = std::vector<std::string>;

struct Row {
  std::string line;
  Words words;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> kTable = {
      // Blanks
      {"", {}},
      {" \t\n ", {}},
      {"store  --file\t/x\n", {"store", "--file", "/x"}},
      // Single quotes keep everything, backslashes included
      {"'a b' c", {"a b", "c"}},
      {"'a\\b' '\"'", {"a\\b", "\""}},
      {"'it'\\''s'", {"it's"}},
      // Double quotes: a backslash escapes only $ ` \" \\ and newline
      {"\"a b\"", {"a b"}},
      {"\"\\$HOME \\` \\\" \\\\\"", {"$HOME ` \" \\"}},
      {"\"\\n\\'\\a\"", {"\\n\\'\\a"}},
      {"\"a'b\"", {"a'b"}},
      // Unquoted backslashes
      {"a\\ b", {"a b"}},
      {"\\'x\\\" \\\\", {"'x\"", "\\"}},
      // Backslash-newline joins lines, inside double quotes too
      {"a\\\nb", {"ab"}},
      {"\"a\\\nb\"", {"ab"}},
      {"a \\\n b", {"a", "b"}},
      // Quotes join with what surrounds them
      {"a\"b c\"d'e f'", {"ab cde f"}},
      // Empty quotes make an empty word, but only where they stand alone
      {"\"\"", {""}},
      {"''", {""}},
      {"a '' \"\" b", {"a", "", "", "b"}},
      {"x''", {"x"}},
      // Nothing is expanded, and no character other than blanks separates words
      {"~/bin/helper $USER *.txt a;b|c", {"~/bin/helper", "$USER", "*.txt", "a;b|c"}},
      // UTF-8 passes through
      {"\xC3\xA9t\xC3\xA9 '\xE2\x80\x94'", {"\xC3\xA9t\xC3\xA9", "\xE2\x80\x94"}},
  };
  return kTable;
}

TEST(SplitPosixWords, SplitsAsTheShellDoes) {
  for (const Row& row : rows()) {
    const auto words = split_posix_words(row.line);
    ASSERT_TRUE(words.has_value()) << hex_of(row.line);
    EXPECT_EQ(*words, row.words) << row.line;
  }
}

const std::vector<std::string> kUnbalanced = {"'", "'a", "a 'b c", "\"", "\"a", "\"a\\\"",
                                               "'a'\"b'"};

TEST(SplitPosixWords, RefusesUnbalancedQuotingAndATrailingBackslash) {
  for (const std::string& line : kUnbalanced) {
    EXPECT_FALSE(split_posix_words(line).has_value()) << line;
  }
  // The shell itself would keep a lone trailing backslash; a helper text ending in one is
  // more likely cut short than meant, so it is refused.
  EXPECT_FALSE(split_posix_words("a\\").has_value());
  EXPECT_FALSE(split_posix_words("\"a\"\\").has_value());
}

// The system shell is the oracle: it prints the words it made of each line, NUL-separated.
// Lines whose characters the shell would expand or treat as operators are left to the table.
TEST(SplitPosixWords, AgreesWithTheSystemShell) {
  for (const Row& row : rows()) {
    if (row.line.find_first_of("$`;|&*?[~<>()#") != std::string::npos) continue;
    const auto shell = test::run({"sh", "-c", "printf '%s\\0' X " + row.line});
    ASSERT_EQ(shell.exit_code, 0) << row.line << shell.err;
    Words words;
    for (std::size_t start = 0; start < shell.out.size();) {
      const std::size_t end = shell.out.find('\0', start);
      words.push_back(shell.out.substr(start, end - start));
      start = end + 1;
    }
    words.erase(words.begin());
    EXPECT_EQ(words, row.words) << row.line;
  }
  for (const std::string& line : kUnbalanced) {
    EXPECT_NE(test::run({"sh", "-c", "printf '%s\\0' X " + line}).exit_code, 0) << line;
  }
}

}  // namespace
}  // namespace ordane::text
