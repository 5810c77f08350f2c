// Ahead/behind counts over generated histories, checked pair by pair against libgit2's
// git_graph_ahead_behind on the same repository (and against git rev-list where the two
// agree), whatever way the commits are stored; and the commit reader on damaged files.
#include <gtest/gtest.h>
#include <git2.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/git.hpp"
#include "repo/ahead_behind.hpp"
#include "repo/commit_store.hpp"
#include "support/fixture.hpp"

namespace ordane::repo {
namespace {

namespace fs = std::filesystem;
using test::GitRepo;

// ---- generated histories -----------------------------------------------------------------------

struct Dag {
  std::vector<std::vector<int>> parents;  // per commit, indices of earlier commits
  std::vector<std::int64_t> times;
};

enum class Dates : std::uint8_t {
  InOrder,  // every commit later than its parents
  Skewed,   // few distinct times, in any order: ties and clocks running backwards
};

// Random history with merges, octopus merges, side lines and several roots.
Dag random_dag(std::mt19937& rng, int count, Dates dates) {
  Dag dag;
  std::uniform_int_distribution<int> percent(0, 99);
  std::vector<int> heads;  // tips of the lines of work so far
  for (int i = 0; i < count; ++i) {
    std::vector<int> parents;
    const int roll = percent(rng);
    if (i > 0 && roll >= 3) {
      const auto pick = [&] {
        if (!heads.empty() && percent(rng) < 70) return heads[std::uniform_int_distribution<std::size_t>(0, heads.size() - 1)(rng)];
        return std::uniform_int_distribution<int>(std::max(0, i - 40), i - 1)(rng);
      };
      const int wanted = roll < 80 ? 1 : roll < 94 ? 2 : std::uniform_int_distribution<int>(3, 5)(rng);
      for (int k = 0; k < wanted; ++k) {
        const int parent = pick();
        if (std::find(parents.begin(), parents.end(), parent) == parents.end()) parents.push_back(parent);
      }
    }
    for (int parent : parents) std::erase(heads, parent);
    heads.push_back(i);
    if (heads.size() > 8) heads.erase(heads.begin());
    dag.parents.push_back(std::move(parents));
    dag.times.push_back(dates == Dates::InOrder ? 1'600'000'000 + std::int64_t{i} * 60
                                                : 1'600'000'000 + std::uniform_int_distribution<int>(0, 12)(rng) * 60);
  }
  return dag;
}

// A fast-import stream for commits [from, to) of `dag`; marks are commit index + 1. Messages
// share a long text so that a repack finds commit deltas worth making.
std::string import_stream(const Dag& dag, int from, int to) {
  static const std::string shared(600, 'x');
  std::string text;
  for (int i = from; i < to; ++i) {
    const std::string message = "Change " + std::to_string(i) + "\n\n" + shared + "\n";
    text += "reset refs/generated/walk\n";
    text += "commit refs/generated/walk\nmark :" + std::to_string(i + 1) + "\n";
    text += "author Gen <gen@example.com> " + std::to_string(dag.times[i]) + " +0100\n";
    text += "committer Gen <gen@example.com> " + std::to_string(dag.times[i]) + " +0100\n";
    text += "data " + std::to_string(message.size()) + "\n" + message;
    const auto& parents = dag.parents[i];
    for (std::size_t k = 0; k < parents.size(); ++k) {
      text += (k == 0 ? "from :" : "merge :") + std::to_string(parents[k] + 1) + "\n";
    }
    text += "\n";
  }
  return text + "done\n";
}

// Runs fast-import over commits [from, to), carrying the marks file between runs; every run
// writes a pack of its own.
void import(const GitRepo& repo, const Dag& dag, int from, int to, const fs::path& marks) {
  test::RunOptions options;
  options.input = import_stream(dag, from, to);
  std::vector<std::string> args{"fast-import", "--quiet", "--done", "--force", "--export-marks=" + marks.string()};
  if (fs::exists(marks)) args.push_back("--import-marks=" + marks.string());
  repo.git(args, options);
}

std::vector<git_oid> read_marks(const fs::path& marks, std::size_t count) {
  std::vector<git_oid> ids(count);
  std::ifstream in(marks);
  std::string mark;
  std::string hex;
  while (in >> mark >> hex) {
    const std::size_t index = std::stoul(mark.substr(1)) - 1;
    if (index < count) git_oid_fromstr(&ids[index], hex.c_str());
  }
  return ids;
}

std::vector<fs::path> packs_of(const fs::path& objects) {
  std::vector<fs::path> packs;
  for (const auto& entry : fs::directory_iterator(objects / "pack")) {
    if (entry.path().extension() == ".pack") packs.push_back(entry.path());
  }
  std::sort(packs.begin(), packs.end());
  return packs;
}

// Turns one pack into loose objects.
void unpack(const GitRepo& repo, const fs::path& pack) {
  const fs::path moved = repo.path() / "unpacked.pack";
  fs::rename(pack, moved);
  fs::path index = pack;
  fs::remove(index.replace_extension(".idx"));
  test::RunOptions options;
  options.input = test::read_file(moved);
  repo.git({"unpack-objects", "-q"}, options);
  fs::remove(moved);
}

// ---- comparing with the oracles ------------------------------------------------------------------

struct Opened {
  git::Repository repo;
};

Opened open(const fs::path& path) {
  git::ensure_initialized();
  git_repository* raw = nullptr;
  EXPECT_EQ(git_repository_open(&raw, path.c_str()), 0);
  return Opened{git::Repository(raw)};
}

std::optional<AheadBehind> libgit2_counts(git_repository* repo, const git_oid& local, const git_oid& upstream) {
  AheadBehind counts;
  if (git_graph_ahead_behind(&counts.ahead, &counts.behind, repo, &local, &upstream) < 0) return std::nullopt;
  return counts;
}

std::string show(const std::optional<AheadBehind>& counts) {
  return counts ? std::to_string(counts->ahead) + "/" + std::to_string(counts->behind) : "failure";
}

std::vector<std::pair<int, int>> random_pairs(std::mt19937& rng, int commits, int count) {
  std::vector<std::pair<int, int>> pairs{{0, 0}, {commits - 1, commits - 1}, {commits - 1, 0}, {0, commits - 1}};
  std::uniform_int_distribution<int> any(0, commits - 1);
  while (static_cast<int>(pairs.size()) < count) pairs.emplace_back(any(rng), any(rng));
  return pairs;
}

struct Compared {
  AheadBehindCounter::Counters counters;
  std::size_t diverged = 0;  // pairs both ahead and behind
  std::size_t farthest = 0;  // the largest count seen
};

// Counts every pair with one counter (so the pairs share its store) and checks each against
// libgit2 on the same repository.
Compared expect_same_as_libgit2(const fs::path& path, const std::vector<git_oid>& ids,
                                const std::vector<std::pair<int, int>>& pairs) {
  const Opened opened = open(path);
  AheadBehindCounter counter(opened.repo.get());
  Compared compared;
  for (const auto& [local, upstream] : pairs) {
    const auto ours = counter.count(ids[local], ids[upstream]);
    const auto theirs = libgit2_counts(opened.repo.get(), ids[local], ids[upstream]);
    EXPECT_EQ(show(ours), show(theirs)) << "commits " << local << " and " << upstream;
    if (!theirs) continue;
    compared.diverged += theirs->ahead > 0 && theirs->behind > 0;
    compared.farthest = std::max({compared.farthest, theirs->ahead, theirs->behind});
  }
  compared.counters = counter.counters();
  return compared;
}

class GeneratedHistory : public ::testing::Test {
 protected:
  static constexpr int kCommits = 400;
  static constexpr int kPairs = 250;

  void make(std::uint32_t seed, Dates dates) {
    std::mt19937 rng(seed);
    dag_ = random_dag(rng, kCommits, dates);
    pairs_ = random_pairs(rng, kCommits, kPairs);
  }

  // Imports the history in `chunks` runs of fast-import, one pack each.
  void import_into(const GitRepo& repo, int chunks) {
    const fs::path marks = repo.path() / "marks";
    for (int c = 0; c < chunks; ++c) import(repo, dag_, kCommits * c / chunks, kCommits * (c + 1) / chunks, marks);
    ids_ = read_marks(marks, kCommits);
  }

  Dag dag_;
  std::vector<std::pair<int, int>> pairs_;
  std::vector<git_oid> ids_;
};

// ---- counts against libgit2 and git ---------------------------------------------------------------

TEST_F(GeneratedHistory, InOrderDatesMatchLibgit2AndGit) {
  make(11, Dates::InOrder);
  GitRepo repo(GitRepo::Kind::Bare);
  import_into(repo, 1);
  const auto [counters, diverged, farthest] = expect_same_as_libgit2(repo.path(), ids_, pairs_);
  EXPECT_EQ(counters.walked, pairs_.size());
  EXPECT_EQ(counters.delegated, 0u);
  EXPECT_GT(counters.from_packs, 0u);
  EXPECT_EQ(counters.from_libgit2, 0u);
  EXPECT_GT(diverged, 50u);
  EXPECT_GT(farthest, 200u);

  // git rev-list counts what each side alone reaches; libgit2 agrees with it on most pairs of a
  // history with ordered dates, and there we must agree too.
  const Opened opened = open(repo.path());
  AheadBehindCounter counter(opened.repo.get());
  std::size_t agreed = 0;
  for (std::size_t i = 0; i < 40; ++i) {
    const auto [local, upstream] = pairs_[i];
    const std::string range = git::oid_hex(ids_[local]) + "..." + git::oid_hex(ids_[upstream]);
    const std::string git_counts = repo.git({"rev-list", "--left-right", "--count", range});
    const auto theirs = libgit2_counts(opened.repo.get(), ids_[local], ids_[upstream]);
    ASSERT_TRUE(theirs);
    if (git_counts != std::to_string(theirs->ahead) + "\t" + std::to_string(theirs->behind) + "\n") continue;
    ++agreed;
    const auto ours = counter.count(ids_[local], ids_[upstream]);
    ASSERT_TRUE(ours);
    EXPECT_EQ(std::to_string(ours->ahead) + "\t" + std::to_string(ours->behind) + "\n", git_counts) << range;
  }
  EXPECT_GE(agreed, 20u);
}

// With skewed clocks the walk order decides what is marked before the walk stops, so counts
// can differ from git's; they must still be libgit2's to the commit.
TEST_F(GeneratedHistory, SkewedDatesMatchLibgit2) {
  for (const std::uint32_t seed : {21u, 22u, 23u}) {
    make(seed, Dates::Skewed);
    GitRepo repo(GitRepo::Kind::Bare);
    import_into(repo, 1);
    const auto [counters, diverged, farthest] = expect_same_as_libgit2(repo.path(), ids_, pairs_);
    EXPECT_EQ(counters.walked, pairs_.size()) << "seed " << seed;
    EXPECT_GT(diverged, 50u) << "seed " << seed;
    EXPECT_GT(farthest, 200u) << "seed " << seed;
  }
}

// Commits in several packs and loose, in one repository.
TEST_F(GeneratedHistory, PacksAndLooseObjectsTogetherMatchLibgit2) {
  make(31, Dates::Skewed);
  GitRepo repo(GitRepo::Kind::Bare);
  import_into(repo, 3);
  const auto packs = packs_of(repo.path() / "objects");
  ASSERT_EQ(packs.size(), 3u);
  unpack(repo, packs[1]);
  const auto counters = expect_same_as_libgit2(repo.path(), ids_, pairs_).counters;
  EXPECT_EQ(counters.walked, pairs_.size());
  EXPECT_GT(counters.from_packs, 0u);
  EXPECT_GT(counters.from_libgit2, 0u);  // the loose ones
}

TEST_F(GeneratedHistory, DeltifiedCommitsMatchLibgit2) {
  make(41, Dates::InOrder);
  GitRepo repo(GitRepo::Kind::Bare);
  import_into(repo, 2);
  // A repack keeps only what references reach.
  test::RunOptions refs;
  for (int i = 0; i < kCommits; ++i) refs.input += "create refs/kept/" + std::to_string(i) + " " + git::oid_hex(ids_[i]) + "\n";
  repo.git({"update-ref", "--stdin"}, refs);
  repo.git({"repack", "-adfq", "--window=250", "--depth=50"});
  const auto packs = packs_of(repo.path() / "objects");
  ASSERT_EQ(packs.size(), 1u);
  fs::path index = packs[0];
  const std::string listing = repo.git({"verify-pack", "-v", index.replace_extension(".idx").string()});
  // verify-pack lists a delta with two more fields than a whole object: its depth and base.
  std::size_t delta_commits = 0;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (words.size() == 7 && words[1] == "commit") ++delta_commits;
  }
  ASSERT_GT(delta_commits, 0u) << "the repack made no commit deltas";
  const auto counters = expect_same_as_libgit2(repo.path(), ids_, pairs_).counters;
  EXPECT_EQ(counters.walked, pairs_.size());
  EXPECT_GT(counters.from_libgit2, 0u);  // the deltas, resolved by libgit2
}

// Part of the history in another repository's object store, named by alternates.
TEST_F(GeneratedHistory, AlternateObjectStoreMatchesLibgit2) {
  make(51, Dates::Skewed);
  GitRepo shared(GitRepo::Kind::Bare);
  const fs::path marks = shared.path() / "marks";
  import(shared, dag_, 0, kCommits / 2, marks);
  GitRepo repo(GitRepo::Kind::Bare);
  test::write_file(repo.path() / "objects/info/alternates", (shared.path() / "objects").string() + "\n");
  import(repo, dag_, kCommits / 2, kCommits, marks);
  ids_ = read_marks(marks, kCommits);
  const auto counters = expect_same_as_libgit2(repo.path(), ids_, pairs_).counters;
  EXPECT_EQ(counters.walked, pairs_.size());
  EXPECT_GT(counters.from_packs, 0u);
  EXPECT_GT(counters.from_libgit2, 0u);  // the commits behind the alternates
}

// Writes a commit-graph holding `ids` the way `how` says: as current git writes it (with
// generation data libgit2 does not read), as older git wrote it (which libgit2 reads and then
// walks by), or as a chain of two layers.
enum class GraphKind : std::uint8_t { Current, Version1, Chain };

void write_commit_graph(const GitRepo& repo, const std::vector<git_oid>& ids, GraphKind how) {
  auto input = [&](std::size_t count) {
    test::RunOptions options;
    for (std::size_t i = 0; i < count; ++i) options.input += git::oid_hex(ids[i]) + "\n";
    return options;
  };
  switch (how) {
    case GraphKind::Current:
      repo.git({"commit-graph", "write", "--stdin-commits"}, input(ids.size()));
      break;
    case GraphKind::Version1:
      repo.git({"-c", "commitGraph.generationVersion=1", "commit-graph", "write", "--stdin-commits"}, input(ids.size()));
      break;
    case GraphKind::Chain:
      repo.git({"commit-graph", "write", "--split", "--stdin-commits"}, input(ids.size() / 2));
      repo.git({"commit-graph", "write", "--split=no-merge", "--stdin-commits"}, input(ids.size()));
      break;
  }
}

// With a commit-graph the counter takes every commit from it, and still counts exactly what
// libgit2 counts, including where libgit2 itself walks by the graph's generations.
TEST_F(GeneratedHistory, CommitGraphGivesLibgit2sCounts) {
  const std::pair<GraphKind, const char*> kinds[] = {
      {GraphKind::Current, "current"}, {GraphKind::Version1, "version 1"}, {GraphKind::Chain, "chain"}};
  for (const auto& [kind, name] : kinds) {
    SCOPED_TRACE(name);
    make(61, Dates::Skewed);
    GitRepo repo(GitRepo::Kind::Bare);
    import_into(repo, 1);
    write_commit_graph(repo, ids_, kind);
    if (kind == GraphKind::Chain) {
      ASSERT_TRUE(fs::exists(repo.path() / "objects/info/commit-graphs/commit-graph-chain"));
    }
    const auto counters = expect_same_as_libgit2(repo.path(), ids_, pairs_).counters;
    EXPECT_EQ(counters.walked, pairs_.size());
    EXPECT_EQ(counters.delegated, 0u);
    EXPECT_GT(counters.from_graph, 0u);
    EXPECT_EQ(counters.from_packs, 0u);
  }
}

// ---- damaged and unusual repositories -----------------------------------------------------------

TEST_F(GeneratedHistory, MissingCommitGivesLibgit2sAnswer) {
  make(71, Dates::Skewed);
  GitRepo repo(GitRepo::Kind::Bare);
  import_into(repo, 1);
  unpack(repo, packs_of(repo.path() / "objects").at(0));
  for (const int gone : {kCommits / 2, kCommits / 3}) {
    const std::string hex = git::oid_hex(ids_[gone]);
    fs::remove(repo.path() / "objects" / hex.substr(0, 2) / hex.substr(2));
  }
  // libgit2 1.5 leaks a commit-list node when its walk meets a missing object.
#if defined(__SANITIZE_ADDRESS__)
  const __lsan::ScopedDisabler libgit2_leaks_here;
#endif
  const auto counters = expect_same_as_libgit2(repo.path(), ids_, pairs_).counters;
  EXPECT_GT(counters.delegated, 0u);
  EXPECT_GT(counters.walked, 0u);
  EXPECT_GT(counters.unusable, 0u);
}

// Overwrites `bytes` at `offset` of a file.
void patch_file(const fs::path& path, std::size_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Each damage leaves the reader to libgit2, which then finds what it finds; no read may leave
// the files' bounds (the sanitizer builds check that).
TEST_F(GeneratedHistory, DamagedPackFilesGiveLibgit2sAnswer) {
  make(81, Dates::InOrder);
  struct Damage {
    const char* what;
    void (*apply)(const fs::path& index, const fs::path& pack);
  };
  const Damage damages[] = {
      {"index cut short", [](const fs::path& index, const fs::path&) { fs::resize_file(index, fs::file_size(index) / 2); }},
      {"index cut inside the fan-out", [](const fs::path& index, const fs::path&) { fs::resize_file(index, 600); }},
      {"pack cut short", [](const fs::path&, const fs::path& pack) { fs::resize_file(pack, fs::file_size(pack) / 2); }},
      {"offsets past the end",
       [](const fs::path& index, const fs::path&) {
         // The 32-bit offset table follows 256 fan-out words, the ids and the CRCs.
         const std::size_t count = (fs::file_size(index) - 8 - 1024 - 40) / 28;
         const std::size_t offsets = 8 + 1024 + count * 24;
         for (std::size_t i = 0; i < count; i += 3) patch_file(index, offsets + i * 4, std::string("\x7f\xff\xff\xf0", 4));
       }},
      {"large offsets that are not there",
       [](const fs::path& index, const fs::path&) {
         const std::size_t count = (fs::file_size(index) - 8 - 1024 - 40) / 28;
         const std::size_t offsets = 8 + 1024 + count * 24;
         for (std::size_t i = 1; i < count; i += 3) patch_file(index, offsets + i * 4, std::string("\x80\x00\x00\x05", 4));
       }},
      {"object bodies overwritten",
       [](const fs::path&, const fs::path& pack) {
         const std::size_t size = fs::file_size(pack);
         for (std::size_t at = 40; at + 40 < size; at += 997) patch_file(pack, at, std::string(8, '\xff'));
       }},
  };
  for (const Damage& damage : damages) {
    GitRepo repo(GitRepo::Kind::Bare);
    import_into(repo, 1);
    const fs::path pack = packs_of(repo.path() / "objects").at(0);
    fs::path index = pack;
    index.replace_extension(".idx");
    fs::permissions(index, fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(pack, fs::perms::owner_write, fs::perm_options::add);
    damage.apply(index, pack);
    SCOPED_TRACE(damage.what);
#if defined(__SANITIZE_ADDRESS__)
    const __lsan::ScopedDisabler libgit2_leaks_here;
#endif
    std::vector<std::pair<int, int>> some(pairs_.begin(), pairs_.begin() + 60);
    expect_same_as_libgit2(repo.path(), ids_, some);
  }
}

// Commits git would not write go to libgit2, whose reading of them is the one that counts.
TEST(AheadBehindCounter, UnusualCommitsGoToLibgit2) {
  GitRepo repo;
  const std::string base = repo.commit_all("base");
  const std::string tree = test::git(repo.path(), {"rev-parse", "HEAD^{tree}"}).substr(0, 40);
  auto raw_commit = [&](const std::string& parent, const std::string& committer) {
    test::RunOptions options;
    options.input = "tree " + tree + "\nparent " + parent + "\nauthor A <a@x> 1700000000 +0000\n" + committer + "\n\nodd\n";
    return repo.git({"hash-object", "-t", "commit", "-w", "--literally", "--stdin"}, options).substr(0, 40);
  };
  const std::string odd = raw_commit(base, "committer C <c@x> 1700000100");            // no zone
  const std::string odder = raw_commit(odd, "committer C <c@x>  +1700000200 +0000");   // sign, extra space
  const std::string upper = raw_commit(base, "committer C <c@x> 1700000300 +0000");
  std::string shouting = upper;
  std::transform(shouting.begin(), shouting.end(), shouting.begin(), ::toupper);
  const std::string child_of_shouting = [&] {
    test::RunOptions options;
    options.input = "tree " + tree + "\nparent " + shouting + "\nauthor A <a@x> 1700000000 +0000\ncommitter C <c@x> 1700000400 +0000\n\nx\n";
    return repo.git({"hash-object", "-t", "commit", "-w", "--literally", "--stdin"}, options).substr(0, 40);
  }();

  const Opened opened = open(repo.path());
  AheadBehindCounter counter(opened.repo.get());
  const std::vector<std::pair<std::string, std::string>> pairs{
      {odder, base}, {base, odder}, {odd, upper}, {child_of_shouting, odder}, {child_of_shouting, base}};
  for (const auto& [a, b] : pairs) {
    git_oid local{};
    git_oid upstream{};
    git_oid_fromstr(&local, a.c_str());
    git_oid_fromstr(&upstream, b.c_str());
    EXPECT_EQ(show(counter.count(local, upstream)), show(libgit2_counts(opened.repo.get(), local, upstream))) << a << " " << b;
  }
  EXPECT_EQ(counter.counters().delegated, pairs.size());
}

// ---- reading commit headers ----------------------------------------------------------------------

TEST(ParseCommitHeader, TakesParentsAndCommitterTimeOfWhatGitWrites) {
  const std::string tree = "tree " + std::string(40, 'a') + "\n";
  const std::string p1 = "parent " + std::string(40, 'b') + "\n";
  const std::string p2 = "parent 0123456789abcdef0123456789abcdef01234567\n";
  const std::string author = "author A U <a@x> 1500000000 +0200\n";
  struct Case {
    std::string raw;
    std::optional<std::int64_t> time;  // nullopt: not for the fast path
    std::size_t parents = 0;
  };
  const std::vector<Case> cases{
      // As git writes them.
      {tree + author + "committer C <c@x> 1700000000 -0130\n\nmsg\n", 1700000000, 0},
      {tree + p1 + p2 + author + "committer C <c@x> 1 +0000\n", 1, 2},
      {tree + p1 + author + "committer C <c@x> 1700000000 +0000\ngpgsig -----BEGIN-----\n more\n\nmsg", 1700000000, 1},
      {tree + p1 + author + "committer Ann <x> <c@x> 42 +0000\n", 42, 1},  // the last '<' starts the e-mail
      // Left to libgit2.
      {tree + p1 + author + "committer C <c@x> 1700000000\n", std::nullopt},
      {tree + p1 + author + "committer C <c@x> -5 +0000\n", std::nullopt},
      {tree + p1 + author + "committer C <c@x> 1234567890123456789 +0000\n", std::nullopt},
      // Far more digits than any time holds: refused without overflowing on the way.
      {tree + p1 + author + "committer C <c@x> " + std::string(40, '9') + " +0000\n", std::nullopt},
      {tree + p1 + "author A <a@x> " + std::string(40, '7') + " +0000\ncommitter C <c@x> 1 +0000\n", std::nullopt},
      {tree + p1 + author + "committer C <c@x>  17 +0000\n", std::nullopt},
      {tree + p1 + author + "committer C c@x 17 +0000\n", std::nullopt},
      {tree + p1 + author + "committer C <c@x> 17 +0000", std::nullopt},  // no newline
      {tree + p1 + author + author + "committer C <c@x> 17 +0000\n", std::nullopt},
      {tree + p1 + "committer C <c@x> 17 +0000\n", std::nullopt},
      {tree + "parent " + std::string(40, 'B') + "\n" + author + "committer C <c@x> 17 +0000\n", std::nullopt},
      {tree + "parent " + std::string(39, 'b') + "\n" + author + "committer C <c@x> 17 +0000\n", std::nullopt},
      {p1 + tree + author + "committer C <c@x> 17 +0000\n", std::nullopt},
      {tree + p1 + "author A <a@x> x +0000\ncommitter C <c@x> 17 +0000\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto header = detail::parse_commit_header(
        std::span(reinterpret_cast<const unsigned char*>(c.raw.data()), c.raw.size()));
    ASSERT_EQ(header.has_value(), c.time.has_value()) << c.raw;
    if (!header) continue;
    EXPECT_EQ(header->time, *c.time) << c.raw;
    EXPECT_EQ(header->parents.size(), c.parents) << c.raw;
  }
}

}  // namespace
}  // namespace ordane::repo
