// Splitting a command line into words the way a POSIX shell does, without any expansion.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ordane::text {

// Splits `command_line` into words as sh(1) would before expansion: unquoted blanks (space,
// tab, newline) separate words; single quotes keep everything up to the next single quote;
// inside double quotes a backslash escapes only $ ` " \ and newline (and is kept before any
// other character); outside quotes a backslash escapes the next character, and a backslash
// before a newline joins the lines. "" and '' make an empty word. Nothing on unbalanced quotes
// or a lone backslash at the end.
std::optional<std::vector<std::string>> split_posix_words(std::string_view command_line);

}  // namespace ordane::text
