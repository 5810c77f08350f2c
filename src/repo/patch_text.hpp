// The one way a libgit2 diff line becomes a line of our unified patch text, shared by every diff
// the window shows (the working tree's and a commit's). No promise beyond the repository model.
#pragma once

#include <git2.h>

#include <string>

namespace ordane::repo::detail {

// Appends `line` to a file's patch text: "+" before an addition, "-" before a deletion, nothing
// before file and hunk headers, binary notes and end-of-file markers, " " before anything else;
// then the content, with replacement characters where it is not UTF-8.
void append_patch_line(std::string& text, const git_diff_line& line);

}  // namespace ordane::repo::detail
