// Files a program ships beside itself: helper programs and modules it starts or loads on
// demand. They are found from where the running program is, never from PATH or the current
// folder, so that no outside setting can choose what runs.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace norv_runtime::program_files {

// The folder of the running program (/proc/self/exe), or nothing when it cannot be read.
std::optional<std::filesystem::path> program_folder();

// The first existing file `name` in the program's folder, then in each of `folders` taken
// relative to it (an absolute folder is taken as it is); nothing when there is none.
std::optional<std::filesystem::path> find(std::string_view name, std::span<const std::string_view> folders);

}  // namespace norv_runtime::program_files
