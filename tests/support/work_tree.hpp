// What a work tree holds, links included, and a folder outside every repository for links to
// point at: the checks that an operation writes only inside the work tree.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.hpp"

namespace ordane::test {

// A folder outside the repository with files of its own.
struct Outside {
  TempDir dir;
  Outside() {
    write_file(dir / "f.txt", "precious\n");
    write_file(dir / "sub/x.txt", "precious too\n");
  }
  const fs::path& path() const { return dir.path(); }
  fs::path operator/(std::string_view child) const { return dir / child; }
  // Every name and every byte in it.
  std::string bytes() const {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      all += entry.path().string() + "\n";
      if (entry.is_regular_file()) all += read_file(entry.path());
    }
    return all;
  }
};

// The status and every file and link of the work tree: links by their target, with `outside`
// written as "OUTSIDE", and no object ids, so that two twin set-ups compare equal; files by
// their bytes.
inline std::string work_tree_view(const GitRepo& repo, const fs::path& outside = {}) {
  std::string view = repo.git({"status", "--porcelain", "--untracked-files=all"});
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(repo.path()); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().lexically_relative(repo.path()).string();
    if (path == ".git") {
      it.disable_recursion_pending();
    } else if (it->is_symlink()) {
      std::string target = fs::read_symlink(it->path()).string();
      if (const std::string far = outside.string(); !far.empty() && target.starts_with(far)) {
        target = "OUTSIDE" + target.substr(far.size());
      }
      lines.push_back(path + " -> " + target);
    } else if (it->is_regular_file()) {
      lines.push_back(path + ": " + read_file(it->path()));
    } else {
      lines.push_back(path + "/");
    }
  }
  std::ranges::sort(lines);
  for (const std::string& line : lines) view += line + "\n";
  return view;
}

}  // namespace ordane::test
