#include <gtest/gtest.h>

#include "core/text.hpp"

namespace ordane::text {
namespace {

TEST(Text, LossyUtf8ReplacesEachIllFormedSubpart) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},                          // truncated
      {"\xE2\x82", "\xEF\xBF\xBD"},                      // maximal subpart counts once
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(lossy_utf8(row.in), row.out) << hex_of(row.in);
    EXPECT_EQ(is_utf8(row.in), row.in == row.out) << hex_of(row.in);
  }
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim("  a b \t\n"), "a b");
  EXPECT_EQ(trim("\xE3\x80\x80x\xC2\xA0"), "x");  // ideographic space, no-break space
  EXPECT_EQ(trim("\xE2\x80\x83\xE2\x80\xA8"), "");  // em space, line separator
  EXPECT_EQ(trim("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");  // zero-width space is not white space
  EXPECT_TRUE(is_blank(" \t\r\n"));
  EXPECT_FALSE(is_blank(" x "));
  EXPECT_EQ(trim(" \xFF "), "\xFF");
}

TEST(Text, AsciiCaseFoldingLeavesOtherBytesAlone) {
  EXPECT_TRUE(ascii_iequal("Content-Type", "content-TYPE"));
  EXPECT_TRUE(ascii_iequal("", ""));
  EXPECT_FALSE(ascii_iequal("basic", "basics"));
  EXPECT_FALSE(ascii_iequal("[", "{"));  // '[' is 'A' - 'a' away from '{'
  EXPECT_FALSE(ascii_iequal("\xC3\x89", "\xC3\xA9"));  // É and é: not ASCII, not folded
  EXPECT_EQ(ascii_lower("AbC-\xC3\x89"), "abc-\xC3\x89");
}

TEST(Text, HexOfBytesAndShortIdsOfAnyLength) {
  EXPECT_EQ(hex_of(std::string_view("a:\xC3\xA9", 4)), "613ac3a9");
  EXPECT_EQ(short_id("0123456789abcdef"), "0123456");
  EXPECT_EQ(short_id("abc"), "abc");
}

}  // namespace
}  // namespace ordane::text
