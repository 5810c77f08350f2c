// Trees read straight out of the packs, deltas resolved, against `git cat-file`.
#include <gtest/gtest.h>
#include <git2.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/git.hpp"
#include "repo/pack_reader.hpp"
#include "support/fixture.hpp"
#include "support/oracle.hpp"

namespace ordane::repo::detail {
namespace {

using test::GitRepo;

// A folder of files edited commit after commit, so that its trees are deltas of one another.
void edited_folder(const GitRepo& repo) {
  for (int i = 0; i < 60; ++i) {
    repo.write("src/f" + std::to_string(i % 9) + ".txt", std::to_string(i) + "\n");
    repo.write("top" + std::to_string(i % 4), std::to_string(i) + "\n");
    repo.commit_all("edit " + std::to_string(i));
  }
}

TEST(PackReader, ReadsEveryTreeAsGitStoresIt) {
  GitRepo repo;
  edited_folder(repo);
  // Offset deltas (git's default) and deltas naming their base by id.
  for (const bool by_offset : {true, false}) {
    SCOPED_TRACE(by_offset ? "offset deltas" : "reference deltas");
    repo.git({"-c", std::string("repack.useDeltaBaseOffset=") + (by_offset ? "true" : "false"), "repack", "-a", "-d", "-f", "-q",
              "--depth=50", "--window=50"});
    std::size_t deltas = 0;
    PackReader reader((repo.path() / ".git/objects").string());
    ASSERT_EQ(reader.pack_count(), 1u);
    // Every object with its type and delta base, then the contents of every tree in one go.
    std::string tree_ids;
    std::size_t trees = 0;
    for (const std::string& line : test::oracle::split_lines(
             repo.git({"cat-file", "--batch-all-objects", "--batch-check=%(objectname) %(objecttype) %(deltabase)"}))) {
      git_oid id{};
      ASSERT_EQ(git_oid_fromstr(&id, line.substr(0, 40).c_str()), 0);
      std::vector<unsigned char> bytes;
      if (line.substr(41, 4) != "tree") {
        EXPECT_EQ(reader.read_tree(id, bytes), PackReader::Outcome::NotHere) << line;
        continue;
      }
      ++trees;
      if (line.substr(line.rfind(' ') + 1) != std::string(40, '0')) ++deltas;
      tree_ids += line.substr(0, 40) + "\n";
    }
    test::RunOptions batch;
    batch.input = tree_ids;
    const std::string contents = repo.git({"cat-file", "--batch"}, batch);
    // "<id> tree <size>\n<bytes>\n" per tree.
    for (std::size_t at = 0; at < contents.size();) {
      const std::size_t header_end = contents.find('\n', at);
      const std::string header = contents.substr(at, header_end - at);
      const std::size_t size = std::stoul(header.substr(header.rfind(' ') + 1));
      git_oid id{};
      ASSERT_EQ(git_oid_fromstr(&id, header.substr(0, 40).c_str()), 0);
      std::vector<unsigned char> bytes;
      ASSERT_EQ(reader.read_tree(id, bytes), PackReader::Outcome::Inflated) << header;
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), contents.substr(header_end + 1, size)) << header;
      at = header_end + 1 + size + 1;
    }
    EXPECT_GT(trees, 100u);
    EXPECT_GT(deltas, trees / 2) << "most trees are deltas";
  }
  // An id no pack holds.
  git_oid missing{};
  std::vector<unsigned char> bytes;
  EXPECT_EQ(PackReader((repo.path() / ".git/objects").string()).read_tree(missing, bytes), PackReader::Outcome::NotHere);
}

}  // namespace
}  // namespace ordane::repo::detail
