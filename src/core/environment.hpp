// Reading the process environment through a function, so that code which depends on variables
// can be tested with a table of them instead of the real environment.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ordane {

// Reads an environment variable; nothing when it is unset (an empty value is a value).
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment as it is now.
std::optional<std::string> process_environment(const char* name);

}  // namespace ordane
