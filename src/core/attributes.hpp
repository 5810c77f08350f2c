// Where git attributes and content settings can reach a file's content. A file that none of
// them reaches is stored as it is on disk and diffed by its bytes, so the places that read many
// files (staging everything, the working-tree diffs of a load) can skip libgit2's attribute
// look-ups, which cost several file-system calls per file, for every such file.
#pragma once

#include <git2.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace ordane::git {

inline constexpr std::string_view kAttributesName = ".gitattributes";

// Whether `path` names an attribute file (".gitattributes" in any folder).
bool is_attributes_path(std::string_view path);

// Whether settings that reach every file of the repository apply: line-ending settings
// (core.autocrlf, core.eol), core.attributesfile, or an attribute file outside the working tree
// (the repository's info/attributes, the user's and the system's, in libgit2's search paths).
// An unreadable setting counts as present, so that libgit2 decides what it means.
bool content_settings_apply(git_repository* repository, git_config* config);

// Answers, once per folder, whether an attribute file governs the paths in it: one in the
// working tree (whatever it is) or one in the index, which libgit2 reads when the working tree
// has none.
class AttributeFolders {
 public:
  // `workdir` ends with a slash, as libgit2 gives it.
  AttributeFolders(std::string workdir, git_index* index);

  // Whether any folder from the top of the working tree down to the one holding `path` has
  // an attribute file.
  bool govern(std::string_view path);

 private:
  bool has_attributes(std::string_view folder);

  std::string workdir_;
  std::unordered_set<std::string> indexed_;
  std::unordered_map<std::string, bool> checked_;
};

}  // namespace ordane::git
