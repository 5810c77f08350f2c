// The commit-graph reader on files written by git (single, version 1, chains) read back against
// git log, and on damaged ones: each either read exactly or treated as absent.
#include <gtest/gtest.h>
#include <git2.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/git.hpp"
#include "repo/commit_graph.hpp"
#include "repo/commit_store.hpp"
#include "support/fixture.hpp"

namespace ordane::repo::detail {
namespace {

namespace fs = std::filesystem;
using test::GitRepo;

// Parents keep the order of git's %P field, first parent first, and time is the committer time in
// seconds from %ct.
struct Logged {
  std::vector<std::string> parents;
  std::int64_t time = 0;
};

// Every commit: its parents and committer time, as git reads them.
std::map<std::string, Logged> git_log(const GitRepo& repo) {
  std::map<std::string, Logged> commits;
  // Prints one line per commit reachable from any ref, so a root commit's line ends after its time
  // and gets no parent words.
  std::istringstream lines(repo.git({"log", "--all", "--format=%H %ct %P"}));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string id;
    Logged logged;
    words >> id >> logged.time;
    for (std::string parent; words >> parent;) logged.parents.push_back(parent);
    // Keyed by full hex id, so the checks below visit commits in id order rather than history
    // order.
    commits[id] = logged;
  }
  return commits;
}

// A history with merges, an octopus merge (three parents: the extra-edge list) and two roots.
void make_history(const GitRepo& repo) {
  test::RunOptions options;
  std::string& s = options.input;
  int mark = 0;
  // Each call appends one commit and returns its mark, counted from 1; the first parent goes on a
  // from line and the rest on merge lines. The file f is set to the mark's digits, so every commit
  // changes the tree; for mark 12 the tail is "data 2\n12\n".
  auto commit = [&](const std::string& ref, std::vector<int> parents, std::int64_t time) {
    s += "commit " + ref + "\nmark :" + std::to_string(++mark) + "\ncommitter C <c@x> " + std::to_string(time) +
         " +0000\ndata 2\nc\n";
    for (std::size_t i = 0; i < parents.size(); ++i) s += (i == 0 ? "from :" : "merge :") + std::to_string(parents[i]) + "\n";
    s += "M 100644 inline f\ndata " + std::to_string(std::to_string(mark).size()) + "\n" + std::to_string(mark) + "\n";
    return mark;
  };
  // Main gets 60 first-parent commits a minute apart; at i = 15, 30 and 45, branches a and b fork
  // from the tip and a three-parent merge joins them, giving 69 commits on main.
  int main_tip = commit("refs/heads/main", {}, 1'600'000'000);
  for (int i = 1; i < 60; ++i) {
    main_tip = commit("refs/heads/main", {main_tip}, 1'600'000'000 + i * 60);
    if (i % 15 == 0) {
      const int a = commit("refs/heads/a", {main_tip}, 1'600'000'000 + i * 60 + 10);
      const int b = commit("refs/heads/b", {main_tip}, 1'600'000'000 + i * 60 + 20);
      main_tip = commit("refs/heads/main", {main_tip, a, b}, 1'600'000'000 + i * 60 + 30);
    }
  }
  // The reset leaves refs/heads/other without a parent, so its first commit is a second root,
  // older than every main commit.
  s += "reset refs/heads/other\n";
  commit("refs/heads/other", {}, 1'500'000'000);
  // The braced mark is read before the call, so it is the mark of the other root just made; this
  // commit is newer than all of main, for 71 commits in all.
  commit("refs/heads/other", {mark}, 1'700'000'000);
  s += "done\n";
  repo.git({"fast-import", "--quiet", "--done"}, options);
}

// Checks every commit git logs: found by id, same id back, same time, same parents in order, and a
// generation of one more than its highest parent's, so a root, with highest still 0, must have
// generation 1.
void expect_matches_git_log(const CommitGraph& graph, const std::map<std::string, Logged>& logged) {
  ASSERT_TRUE(graph.present());
  EXPECT_EQ(graph.size(), logged.size());
  std::vector<CommitGraph::Position> parents;
  std::size_t octopus = 0;
  for (const auto& [hex, commit] : logged) {
    git_oid id{};
    git_oid_fromstr(&id, hex.c_str());
    const auto position = graph.find(id);
    ASSERT_TRUE(position) << hex;
    EXPECT_EQ(git::oid_hex(graph.id(*position)), hex);
    EXPECT_EQ(graph.time(*position), commit.time) << hex;
    ASSERT_TRUE(graph.parents(*position, parents)) << hex;
    ASSERT_EQ(parents.size(), commit.parents.size()) << hex;
    // Counts the three-parent merges, so the check after the loop fails if the history never put a
    // commit with more than two parents in the graph.
    octopus += parents.size() > 2;
    std::uint32_t highest = 0;
    for (std::size_t i = 0; i < parents.size(); ++i) {
      EXPECT_EQ(git::oid_hex(graph.id(parents[i])), commit.parents[i]) << hex;
      highest = std::max(highest, graph.generation(parents[i]));
    }
    EXPECT_EQ(graph.generation(*position), highest + 1) << hex;
  }
  EXPECT_GT(octopus, 0u);
  // An id that no commit in the history has; find must report nothing for it.
  git_oid absent{};
  git_oid_fromstr(&absent, "0123456789012345678901234567890123456789");
  EXPECT_FALSE(graph.find(absent));
}

TEST(CommitGraph, ReadsWhatGitWrites) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> writes;
    bool read_by_libgit2;
  };
  const Case cases[] = {
      {"current git, with generation data", {{"commit-graph", "write", "--reachable"}}, false},
      {"version 1", {{"-c", "commitGraph.generationVersion=1", "commit-graph", "write", "--reachable"}}, true},
      {"with changed-path filters",
       {{"-c", "commitGraph.generationVersion=1", "commit-graph", "write", "--reachable", "--changed-paths"}}, true},
      {"chain of three layers",
       {{"commit-graph", "write", "--split", "--stdin-commits"},
        {"commit-graph", "write", "--split=no-merge", "--stdin-commits"},
        {"commit-graph", "write", "--split=no-merge", "--reachable"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo repo(GitRepo::Kind::Bare);
    make_history(repo);
    // The layers of the chain: main's older commits, then the rest of main, then everything.
    const std::vector<std::string> stdin_commits{repo.git({"rev-list", "main~40"}), repo.git({"rev-list", "main"})};
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
      test::RunOptions options;
      // Only the first two writes take commits on stdin; the third uses --reachable and gets no
      // input.
      if (i < stdin_commits.size()) options.input = stdin_commits[i];
      repo.git(c.writes[i], options);
    }
    const CommitGraph graph = CommitGraph::open((repo.path() / "objects").string());
    expect_matches_git_log(graph, git_log(repo));
    EXPECT_EQ(graph.read_by_libgit2(), c.read_by_libgit2);
  }
}

// ---- damaged files -------------------------------------------------------------------------

std::string read_bytes(const fs::path& path) { return test::read_file(path); }

void write_bytes(const fs::path& path, const std::string& bytes) {
  // The graph file may lack owner write permission, and the truncating write below would then
  // fail.
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Recomputes the trailing checksum, so that only the check under test can catch the damage.
void reseal(std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size() - 20, digest, &length, EVP_sha1(), nullptr);
  bytes.replace(bytes.size() - 20, 20, reinterpret_cast<const char*>(digest), 20);
}

// Reads four bytes at the given position as a big-endian unsigned value.
std::uint32_t be32_at(const std::string& bytes, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) | static_cast<unsigned char>(bytes[at + 3]);
}

// The offset of a chunk, from the table after the 8-byte header.
std::size_t chunk_offset(const std::string& bytes, const char* id) {
  // Steps through 12-byte entries (4-byte id, 8-byte offset) from byte 8 and returns the offset's
  // low four bytes; 0 means no entry matched.
  for (std::size_t entry = 8; entry + 12 <= bytes.size(); entry += 12) {
    if (bytes.compare(entry, 4, id) == 0) return be32_at(bytes, entry + 8);
  }
  return 0;
}

TEST(CommitGraph, DamagedFilesAreAbsent) {
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  };
  const Damage damages[] = {
      {"cut short", [](std::string& b) { b.resize(b.size() / 2); }},
      {"cut inside the header", [](std::string& b) { b.resize(6); }},
      {"wrong checksum", [](std::string& b) { b[b.size() / 2] ^= 0x01; }},
      {"unknown version", [](std::string& b) { b[4] = 2; reseal(b); }},
      {"unknown hash version", [](std::string& b) { b[5] = 2; reseal(b); }},
      {"fan-out counts more commits than the ids",
       [](std::string& b) {
         // Fan-out entry 255 holds the total commit count; raising its lowest byte makes it claim
         // one more commit than the id list holds, for example 72 against 71 ids.
         const std::size_t last = chunk_offset(b, "OIDF") + 255 * 4;
         b[last + 3] = static_cast<char>(b[last + 3] + 1);
         reseal(b);
       }},
      {"fan-out not monotonic",
       [](std::string& b) {
         const std::size_t fanout = chunk_offset(b, "OIDF");
         // Entry 100 becomes 0x7f000000, far above entry 101 and later ones, so the counts stop
         // rising.
         b.replace(fanout + 100 * 4, 4, std::string("\x7f\x00\x00\x00", 4));
         reseal(b);
       }},
      {"ids out of order",
       [](std::string& b) {
         // Swaps the first two 20-byte ids, so the list is no longer in ascending order.
         const std::size_t ids = chunk_offset(b, "OIDL");
         std::swap_ranges(b.begin() + static_cast<long>(ids), b.begin() + static_cast<long>(ids + 20),
                          b.begin() + static_cast<long>(ids + 20));
         reseal(b);
       }},
      {"chunk offset past the end",
       [](std::string& b) {
         // Byte 20 starts the second table entry; 8 bytes further are the low four bytes of its
         // offset, set beyond the end of the file.
         b.replace(8 + 12 + 8, 4, std::string("\x7f\xff\xff\xff", 4));
         reseal(b);
       }},
      {"no commit data",
       [](std::string& b) {
         // Renames the commit-data chunk's id in the table, so the file has ids but no commit
         // data.
         for (std::size_t entry = 8; entry + 12 <= b.size(); entry += 12) {
           if (b.compare(entry, 4, "CDAT") == 0) b.replace(entry, 4, "XDAT");
         }
         reseal(b);
       }},
  };
  GitRepo source(GitRepo::Kind::Bare);
  make_history(source);
  source.git({"commit-graph", "write", "--reachable"});
  const std::string good = read_bytes(source.path() / "objects/info/commit-graph");
  const auto logged = git_log(source);
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::string bytes = good;
    damage.apply(bytes);
    // Parses from memory, with no repository, so only the bytes decide the result.
    const auto span = std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EXPECT_FALSE(CommitGraph::from_bytes(span).present());
    // In a repository, the store then reads every commit from the packs instead.
    write_bytes(source.path() / "objects/info/commit-graph", bytes);
    git::ensure_initialized();
    git_repository* raw = nullptr;
    ASSERT_EQ(git_repository_open(&raw, source.path().c_str()), 0);
    const git::Repository repo(raw);
    CommitStore store(repo.get());
    // Each commit must still give git's time and parent count.
    EXPECT_FALSE(store.has_commit_graph());
    for (const auto& [hex, commit] : logged) {
      git_oid id{};
      git_oid_fromstr(&id, hex.c_str());
      const auto node = store.node(id);
      ASSERT_TRUE(store.parse(node));
      EXPECT_EQ(store.time(node), commit.time);
      EXPECT_EQ(store.parent_count(node), commit.parents.size());
    }
    // No commit may come from the damaged graph, and packs plus libgit2 together must cover each
    // logged commit once.
    EXPECT_EQ(store.counters().from_graph, 0u);
    EXPECT_EQ(store.counters().from_packs + store.counters().from_libgit2, logged.size());
  }
  // The undamaged file, for contrast, is read.
  write_bytes(source.path() / "objects/info/commit-graph", good);
  EXPECT_TRUE(CommitGraph::open((source.path() / "objects").string()).present());
}

TEST(CommitGraph, BrokenChainsAreAbsent) {
  struct Damage {
    const char* what;
    // Receives the chain directory and the chain file's lines, each a layer's checksum with the
    // base layer first; the lines are written back after the damage.
    std::function<void(const fs::path& dir, std::vector<std::string>& chain)> apply;
  };
  const Damage damages[] = {
      {"a layer missing", [](const fs::path& dir, std::vector<std::string>& chain) {
         // Deletes the file of the first-listed layer while the chain still names it.
         fs::remove(dir / ("graph-" + chain[0] + ".graph"));
       }},
      {"layers in the wrong order", [](const fs::path&, std::vector<std::string>& chain) { std::swap(chain[0], chain[1]); }},
      {"a layer named after another checksum",
       [](const fs::path& dir, std::vector<std::string>& chain) {
         // A name of 40 'a' characters, which the layer's own trailing checksum does not match.
         const std::string wrong(40, 'a');
         fs::rename(dir / ("graph-" + chain[1] + ".graph"), dir / ("graph-" + wrong + ".graph"));
         chain[1] = wrong;
       }},
      {"a line that is not an id", [](const fs::path&, std::vector<std::string>& chain) { chain.push_back("not an id"); }},
      {"the top layer alone", [](const fs::path&, std::vector<std::string>& chain) { chain.erase(chain.begin()); }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    GitRepo repo(GitRepo::Kind::Bare);
    make_history(repo);
    test::RunOptions older;
    older.input = repo.git({"rev-list", "main~40"});
    // Older commits form the base layer; --split=no-merge keeps the rest as a separate top layer,
    // so the chain has exactly two lines.
    repo.git({"commit-graph", "write", "--split", "--stdin-commits"}, older);
    repo.git({"commit-graph", "write", "--split=no-merge", "--reachable"});
    const fs::path dir = repo.path() / "objects/info/commit-graphs";
    std::vector<std::string> chain;
    std::istringstream lines(test::read_file(dir / "commit-graph-chain"));
    for (std::string line; std::getline(lines, line);) chain.push_back(line);
    ASSERT_EQ(chain.size(), 2u);
    // The chain opens before the damage, so a failure afterwards comes from the damage alone.
    ASSERT_TRUE(CommitGraph::open((repo.path() / "objects").string()).present());
    damage.apply(dir, chain);
    std::string text;
    // Rewrites the chain file from the changed lines, one per line with a trailing newline.
    for (const std::string& line : chain) text += line + "\n";
    write_bytes(dir / "commit-graph-chain", text);
    EXPECT_FALSE(CommitGraph::open((repo.path() / "objects").string()).present());
  }
}

}  // namespace
}  // namespace ordane::repo::detail
