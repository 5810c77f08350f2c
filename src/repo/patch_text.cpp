#include "repo/patch_text.hpp"

#include <string_view>

#include "core/text.hpp"

namespace ordane::repo::detail {

void append_patch_line(std::string& text, const git_diff_line& line) {
  switch (line.origin) {
    case GIT_DIFF_LINE_ADDITION:
      text += '+';
      break;
    case GIT_DIFF_LINE_DELETION:
      text += '-';
      break;
    case GIT_DIFF_LINE_FILE_HDR:
    case GIT_DIFF_LINE_HUNK_HDR:
    case GIT_DIFF_LINE_BINARY:
    case GIT_DIFF_LINE_CONTEXT_EOFNL:
    case GIT_DIFF_LINE_ADD_EOFNL:
    case GIT_DIFF_LINE_DEL_EOFNL:
      break;
    default:
      text += ' ';
      break;
  }
  // Content that is not UTF-8 (a Latin-1 source file, a non-UTF-8 file name in a header) is
  // kept with replacement characters: dropping it would also drop the line's own line feed and
  // glue the next line onto this one.
  const std::string_view content(line.content, line.content_len);
  if (text::is_utf8(content)) {
    text += content;
  } else {
    text += text::lossy_utf8(content);
  }
}

}  // namespace ordane::repo::detail
