// Reading conflict regions out of a work-tree file, and the marker check that guards staging it.
#include "repo/conflict_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ordane::repo {
namespace {

using K = ConflictLineKind;

// Lists each parsed line's kind in file order, for comparing with a case's expected kinds.
std::vector<K> kinds(const ConflictView& view) {
  std::vector<K> out;
  for (const ConflictLine& line : view.lines) out.push_back(line.kind);
  return out;
}

TEST(ConflictView, RegionsAreReadAsGitWritesThem) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<K> kinds;
    std::size_t regions;
  };
  // Each case gives the text, one expected kind per line, and the number of closed regions.
  const Case cases[] = {
      {"merge style", "a\n<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> topic\nz\n",
       {K::Common, K::OursMarker, K::Ours, K::Separator, K::Theirs, K::TheirsMarker, K::Common}, 1},
      {"diff3 style", "<<<<<<< HEAD\nours\n||||||| base\nold\n=======\ntheirs\n>>>>>>> topic\n",
       {K::OursMarker, K::Ours, K::BaseMarker, K::Base, K::Separator, K::Theirs, K::TheirsMarker}, 1},
      {"two regions, empty sides", "<<<<<<< a\n=======\nx\n>>>>>>> b\n<<<<<<< a\ny\n=======\n>>>>>>> b",
       {K::OursMarker, K::Separator, K::Theirs, K::TheirsMarker, K::OursMarker, K::Ours, K::Separator,
        K::TheirsMarker},
       2},
      // A region that never closes, or lines that only look like markers, are plain text.
      {"unclosed", "<<<<<<< HEAD\nours\n=======\ntheirs\n", {K::Common, K::Common, K::Common, K::Common}, 0},
      {"not markers", "<<<<<<<< eight\n======= \n>>>>>>>x\n", {K::Common, K::Common, K::Common}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConflictView view = parse_conflict_view(c.text);
    EXPECT_EQ(kinds(view), c.kinds);
    EXPECT_EQ(view.regions, c.regions);
    EXPECT_FALSE(view.binary);
    // With lines numbered from 1, the last line's number equals the line count.
    if (!view.lines.empty()) {
      EXPECT_EQ(view.lines.back().number, view.lines.size());
    }
  }
  // The NUL byte makes the text binary; the length is given because a plain literal would end at
  // the NUL.
  EXPECT_TRUE(parse_conflict_view(std::string("a\0b\n", 4)).binary);
}

// A single marker line counts even without the rest of its region, and a carriage return before
// the feed is allowed; longer runs and markers not at the start of a line are not markers.
TEST(ConflictView, MarkerCheckFindsAnyMarkerLine) {
  EXPECT_TRUE(has_conflict_markers("x\n<<<<<<< HEAD\n"));
  EXPECT_TRUE(has_conflict_markers("=======\n"));
  EXPECT_TRUE(has_conflict_markers(">>>>>>> topic"));
  EXPECT_TRUE(has_conflict_markers("=======\r\n"));
  EXPECT_FALSE(has_conflict_markers("settled\n"));
  EXPECT_FALSE(has_conflict_markers("==========\n<<<<<<<<\n a <<<<<<< b\n"));
}

}  // namespace
}  // namespace ordane::repo
