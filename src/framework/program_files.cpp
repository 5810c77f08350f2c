/*
 * Finds files shipped with the running program by reading /proc/self/exe for the program's folder
 * and checking paths under it. find looks beside the program first, then in each given folder in
 * order, and returns the first regular file found.
 */
#include "framework/program_files.hpp"

#include <system_error>

namespace norv_runtime::program_files {

std::optional<std::filesystem::path> program_folder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) return std::nullopt;
  return program.parent_path();
}

std::optional<std::filesystem::path> find(std::string_view name, std::span<const std::string_view> folders) {
  const auto home = program_folder();
  if (!home) return std::nullopt;
  const auto present = [](const std::filesystem::path& file) {
    std::error_code error;
    // The error_code overload reports false instead of throwing when the path is missing or cannot
    // be read, so a bad candidate is skipped.
    return std::filesystem::is_regular_file(file, error);
  };
  if (auto beside = *home / name; present(beside)) return beside;
  for (const std::string_view folder : folders) {
    // operator/ keeps an absolute folder as it is.
    auto file = (*home / folder / name).lexically_normal();
    if (present(file)) return file;
  }
  return std::nullopt;
}

}  // namespace norv_runtime::program_files
