// Histories of any shape for tests, written as a git fast-import stream. Marks are commit
// numbers from 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/fixture.hpp"

namespace ordane::test {

class FastImport {
 public:
  struct Change {
    std::string path;
    std::optional<std::string> content;  // absent: the file is deleted
  };
  struct Commit {
    std::string ref;
    std::vector<int> parents;  // marks, first parent first
    std::int64_t time = 0;     // committer (and author) time
    std::vector<Change> changes;
    std::string message;  // "commit <mark>\n" when empty
    std::string author = "Gen <gen@example.com>";
  };

  // Adds a commit; returns its mark. A commit without parents starts from an empty tree.
  int commit(const Commit& c) {
    const int mark = ++marks_;
    const std::string message = c.message.empty() ? "commit " + std::to_string(mark) + "\n" : c.message;
    text_ += "commit " + c.ref + "\nmark :" + std::to_string(mark) + "\n";
    text_ += "author " + c.author + " " + std::to_string(c.time) + " +0000\n";
    text_ += "committer Gen <gen@example.com> " + std::to_string(c.time) + " +0000\n";
    text_ += "data " + std::to_string(message.size()) + "\n" + message;
    for (std::size_t i = 0; i < c.parents.size(); ++i) {
      text_ += (i == 0 ? "from :" : "merge :") + std::to_string(c.parents[i]) + "\n";
    }
    if (c.parents.empty()) text_ += "deleteall\n";
    for (const Change& change : c.changes) {
      if (!change.content) {
        text_ += "D " + change.path + "\n";
        continue;
      }
      text_ += "M 100644 inline " + change.path + "\ndata " + std::to_string(change.content->size()) + "\n" +
               *change.content + "\n";
    }
    text_ += "\n";
    return mark;
  }

  // A commit that changes one of seven files, "f0" to "f6", by its mark.
  int commit(const std::string& ref, const std::vector<int>& parents, std::int64_t time) {
    const int mark = marks_ + 1;
    return commit(Commit{ref, parents, time, {{"f" + std::to_string(mark % 7), std::to_string(mark) + "\n"}}, {}, "Gen <gen@example.com>"});
  }

  void point(const std::string& ref, int mark) { text_ += "reset " + ref + "\nfrom :" + std::to_string(mark) + "\n\n"; }

  void load_into(const GitRepo& repo) {
    RunOptions options;
    options.input = text_ + "done\n";
    repo.git({"fast-import", "--quiet", "--done", "--active-branches=64"}, options);
  }

 private:
  std::string text_;
  int marks_ = 0;
};

}  // namespace ordane::test
