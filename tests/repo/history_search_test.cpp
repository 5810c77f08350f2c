// Searching the whole history against `git log --grep`, `--author` and `-- path`, with and
// without the commit-graph's changed-path filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "repo/fast_import.hpp"
#include "repo/history_search.hpp"
#include "support/fixture.hpp"
#include "support/oracle.hpp"

namespace ordane::repo {
namespace {

using test::GitRepo;

constexpr std::int64_t kNow = 1'700'000'000;

// A path term must start with lower-case "path:"; its leading "/" and "./" and its trailing "/"
// are stripped, empty terms are dropped, and the remaining words are joined by single spaces. For
// example, "path:src/ parser path:./docs/x.md bug" gives the text "parser bug" and the paths
// {"src", "docs/x.md"}.
TEST(SearchQuery, PathTermsAndText) {
  struct Case {
    const char* typed;
    SearchQuery query;
  };
  const Case cases[] = {
      {"fix crash", {"fix crash", {}}},
      {"  path:src/a.c  ", {"", {"src/a.c"}}},
      {"path:src/ parser path:./docs/x.md bug", {"parser bug", {"src", "docs/x.md"}}},
      {"path: path:/// word", {"word", {}}},
      {"PATH:x", {"PATH:x", {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_search_query(c.typed), c.query) << c.typed;
}

// Collects hit ids in the order the batches arrive, optionally keeping the hits and the final
// summary; the empty braces pass a stop token that never asks to stop.
std::vector<std::string> search_ids(const GitRepo& repo, const std::string& typed, SearchSummary* summary = nullptr,
                                    std::vector<SearchHit>* hits_out = nullptr) {
  SearchRequest request;
  request.query = parse_search_query(typed);
  std::vector<std::string> ids;
  const auto done = search_history(
      repo.path().string(), request,
      [&](std::vector<SearchHit>&& batch) {
        for (SearchHit& hit : batch) {
          ids.push_back(hit.commit.id);
          if (hits_out != nullptr) hits_out->push_back(std::move(hit));
        }
      },
      {}, kNow);
  EXPECT_TRUE(done);
  // The summary is copied only when the search succeeded.
  if (done && summary != nullptr) *summary = *done;
  return ids;
}

std::vector<std::string> git_ids(const GitRepo& repo, std::vector<std::string> args) {
  // --all makes git search every ref, and %H prints one full id per line in git log's order.
  args.insert(args.begin(), {"log", "--all", "--format=%H"});
  return test::oracle::split_lines(repo.git(args));
}

// Commits with words in their subjects and bodies, authors of several names, branches merged
// back: every committer time its own.
void worded_history(const GitRepo& repo) {
  test::FastImport s;
  std::mt19937 random(3);
  // The words are placed so that "fix" shows up at the start of a word, inside a word ("prefix",
  // "Fixer"), in upper case in a body and in an email domain, and "suffix" shows up only in a
  // body.
  const char* subjects[] = {"Fix parser crash", "refactor fixture setup", "Add docs", "Speed up the walk", "prefix handling"};
  const char* bodies[] = {"", "\nLong explanation.\n  Indented FIX here.\n", "\nNothing to see.\n", "\nSee also: suffix\n"};
  const char* authors[] = {"Alice Fixer <alice@example.org>", "Bob <bob@fix.example>", "Carol <carol@example.org>"};
  std::vector<int> tips(4, 0);
  for (int i = 0; i < 300; ++i) {
    const std::size_t b = i < 3 ? 0 : random() % tips.size();
    std::vector<int> parents;
    // A topic with no commit yet starts from main's tip.
    if (tips[b] == 0) tips[b] = tips[0];
    if (tips[b] != 0) parents.push_back(tips[b]);
    // About one topic commit in five also merges main's current tip.
    if (b != 0 && random() % 5 == 0) parents.push_back(tips[0]);
    test::FastImport::Commit c;
    c.ref = b == 0 ? "refs/heads/main" : "refs/heads/topic" + std::to_string(b);
    c.parents = parents;
    c.time = 1'600'000'000 + i * 60;
    // The body, when not empty, starts with a newline, which puts a blank line between subject and
    // body.
    c.message = std::string(subjects[random() % 5]) + " " + std::to_string(i) + "\n" + bodies[random() % 4];
    c.author = authors[random() % 3];
    // Every commit rewrites one of five files, so none of them is empty.
    c.changes = {{"f" + std::to_string(i % 5), std::to_string(i) + "\n"}};
    tips[b] = s.commit(c);
  }
  s.load_into(repo);
}

void check_text_search(const GitRepo& repo);

TEST(HistorySearch, TextMatchesGitLogGrepAndAuthor) {
  GitRepo repo;
  worded_history(repo);
  // Without a commit-graph the walk reads every commit and matches it on the way; with one,
  // the commits are matched afterwards on several threads.
  for (const bool graph : {false, true}) {
    SCOPED_TRACE(graph ? "commit-graph" : "no commit-graph");
    if (graph) repo.git({"commit-graph", "write", "--reachable"});
    check_text_search(repo);
  }
}

// The rows of every commit as the loader reads them (all of them fit in one window).
std::map<std::string, CommitEntry> loaded_rows(const GitRepo& repo) {
  std::map<std::string, CommitEntry> rows;
  auto loaded = load_snapshot(repo.path().string(), kNow);
  EXPECT_TRUE(loaded);
  if (!loaded) return rows;
  // The whole history has to fit in one window, or a hit could have no row to compare with.
  EXPECT_LT(loaded->snapshot.commits.size(), kHistoryLimit);
  for (CommitEntry& commit : loaded->snapshot.commits) {
    commit.lane = 0;
    rows.emplace(commit.id, commit);
  }
  return rows;
}

void check_text_search(const GitRepo& repo) {
  const std::map<std::string, CommitEntry> rows = loaded_rows(repo);
  for (const std::string word : {"fix", "Speed up", "example.org", "xyzzy", "SUFFIX"}) {
    SCOPED_TRACE(word);
    std::vector<SearchHit> hits;
    const std::vector<std::string> ours = search_ids(repo, word, nullptr, &hits);
    std::set<std::string> expected;
    for (const char* how : {"--grep=", "--author="}) {
      // Ours must be the union of git's case-insensitive, fixed-string matches on the message and
      // on the author, whose name and email both count.
      for (const std::string& id : git_ids(repo, {"-i", "-F", how + word})) expected.insert(id);
    }
    EXPECT_EQ(std::set<std::string>(ours.begin(), ours.end()), expected);
    EXPECT_EQ(std::set<std::string>(ours.begin(), ours.end()).size(), ours.size()) << "each commit once";
    for (const SearchHit& hit : hits) {
      // The hit's row is the one the history shows for the commit.
      EXPECT_EQ(hit.commit, rows.at(hit.commit.id));
      ASSERT_FALSE(hit.matches.empty());
      for (const MatchRange& m : hit.matches) {
        const std::string& field = m.field == MatchField::Summary      ? hit.commit.summary
                                   : m.field == MatchField::Body       ? hit.commit.body
                                   : m.field == MatchField::AuthorName ? hit.commit.author_name
                                   : m.field == MatchField::AuthorEmail ? hit.commit.author_email
                                                                       : hit.commit.id;
        // Each range must lie inside its field and spell the word, ignoring ASCII case; for
        // example, "Fix" in "Fix parser crash" is begin 0, end 3.
        ASSERT_LE(m.end, field.size());
        EXPECT_EQ(text::ascii_lower(field.substr(m.begin, m.end - m.begin)), text::ascii_lower(word));
      }
    }
  }
  // Newest first, as git log walks.
  const auto ours = search_ids(repo, "fix");
  std::vector<std::string> expected_order;
  for (const std::string& id : git_ids(repo, {})) {
    // Git's newest-first list, narrowed to our hits, must be exactly our order.
    if (std::ranges::find(ours, id) != ours.end()) expected_order.push_back(id);
  }
  EXPECT_EQ(ours, expected_order);

  // An id prefix finds its commit, the match being the prefix.
  const std::string some = git_ids(repo, {"--skip=17", "-1"}).at(0);
  std::vector<SearchHit> hits;
  const auto found = search_ids(repo, some.substr(0, 9), nullptr, &hits);
  ASSERT_EQ(found, std::vector<std::string>{some});
  EXPECT_EQ(hits[0].matches, (std::vector<MatchRange>{{MatchField::Id, 0, 9}}));
  // An empty query finds nothing.
  EXPECT_TRUE(search_ids(repo, "").empty());
}

// Paths touched along branches and merges: a file changed on a side branch and merged, one
// taken unchanged from a side, one deleted and added again, a folder, a name outside ASCII.
void pathy_history(const GitRepo& repo) {
  test::FastImport s;
  std::mt19937 random(9);
  // The list covers files in a folder, a deeper folder and a name encoded in UTF-8.
  const std::vector<std::string> paths = {"src/a.c", "src/b.c", "src/deep/c.h", "docs/guide.md", "docs/\xc3\xa9t\xc3\xa9.md", "README"};
  std::vector<int> tips(5, 0);
  for (int i = 0; i < 400; ++i) {
    const std::size_t b = i < 3 ? 0 : random() % tips.size();
    std::vector<int> parents;
    if (tips[b] == 0) tips[b] = tips[0];
    if (tips[b] != 0) parents.push_back(tips[b]);
    const std::size_t other = random() % tips.size();
    // A merge takes another line's tip only when that line has a commit that differs from this
    // one's parent.
    if (random() % 4 == 0 && other != b && tips[other] != 0 && tips[other] != tips[b]) parents.push_back(tips[other]);
    test::FastImport::Commit c;
    c.ref = b == 0 ? "refs/heads/main" : "refs/heads/line" + std::to_string(b);
    c.parents = parents;
    c.time = 1'600'000'000 + i * 60;
    const std::string& path = paths[random() % paths.size()];
    // About one commit in nine after the tenth deletes its path; of the rest, six in seven write
    // new content.
    if (random() % 9 == 0 && i > 10) {
      c.changes = {{path, std::nullopt}};
    } else if (random() % 7 != 0) {
      c.changes = {{path, "content " + std::to_string(i) + "\n"}};
    }  // else: a commit that changes nothing
    tips[b] = s.commit(c);
  }
  s.load_into(repo);
}

TEST(HistorySearch, PathMatchesGitLogWithAndWithoutChangedPathFilters) {
  GitRepo repo;
  pathy_history(repo);
  // The list covers folder prefixes as well as whole files, and a path no commit touches, which
  // must find nothing.
  const std::vector<std::string> paths = {"src/a.c", "src", "src/deep", "docs/\xc3\xa9t\xc3\xa9.md", "README", "missing/file"};
  auto check = [&](const char* shape, bool filters) {
    SCOPED_TRACE(shape);
    std::size_t filtered = 0;
    for (const std::string& path : paths) {
      SCOPED_TRACE(path);
      SearchSummary summary;
      // The ids and their order must match git log --all -- path.
      EXPECT_EQ(search_ids(repo, "path:" + path, &summary), git_ids(repo, {"--", path}));
      filtered += summary.filtered_out;
    }
    // Only changed-path filters let the search rule commits out without reading their trees.
    EXPECT_EQ(filtered > 0, filters) << "the filters decide for most commits";
    // Text and path together: the commits of the path whose text matches.
    std::vector<std::string> both;
    const auto with_word = git_ids(repo, {"-i", "-F", "--grep=commit 1"});
    // The expected list keeps git's path order, narrowed to commits whose message also matches
    // "commit 1" ignoring case.
    for (const std::string& id : git_ids(repo, {"--", "src"})) {
      if (std::ranges::find(with_word, id) != with_word.end()) both.push_back(id);
    }
    EXPECT_EQ(search_ids(repo, "path:src commit 1"), both);
  };
  check("no commit-graph", false);
  // Each stage writes the graph again with more in it, so the three checks have to run in this
  // order.
  repo.git({"commit-graph", "write", "--reachable"});
  check("commit-graph without filters", false);
  repo.git({"commit-graph", "write", "--reachable", "--changed-paths"});
  check("commit-graph with changed-path filters", true);
}

void check_batches_and_stop(const GitRepo& repo);

TEST(HistorySearch, HandsOverInBatchesAndStopsWhenAsked) {
  GitRepo repo;
  worded_history(repo);
  for (const bool graph : {false, true}) {
    SCOPED_TRACE(graph ? "commit-graph" : "no commit-graph");
    if (graph) repo.git({"commit-graph", "write", "--reachable"});
    check_batches_and_stop(repo);
  }
}

void check_batches_and_stop(const GitRepo& repo) {
  SearchRequest request;
  request.query = parse_search_query("example");
  // No batch handed over may hold more than seven hits.
  request.batch = 7;
  std::vector<std::size_t> sizes;
  auto done = search_history(repo.path().string(), request,
                             [&](std::vector<SearchHit>&& batch) { sizes.push_back(batch.size()); }, {}, kNow);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->end, SearchEnd::Finished);
  ASSERT_GT(sizes.size(), 10u);
  for (const std::size_t size : sizes) EXPECT_LE(size, 7u);
  // Every author's email contains "example", so every commit is a hit, and the hit count equals
  // git's author match count.
  EXPECT_EQ(done->hits, git_ids(repo, {"-i", "-F", "--author=example"}).size());
  // Examined counts every commit on every ref.
  EXPECT_EQ(done->examined, git_ids(repo, {}).size());

  std::stop_source stop;
  std::size_t delivered = 0;
  done = search_history(repo.path().string(), request,
                        [&](std::vector<SearchHit>&& batch) {
                          delivered += batch.size();
                          // Asking to stop on the first batch must end the search early, reported
                          // as Cancelled.
                          stop.request_stop();
                        },
                        stop.get_token(), kNow);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->end, SearchEnd::Cancelled);
  // Every commit would be a hit, so delivering fewer than 30 shows that the search stopped soon
  // after the request.
  EXPECT_LT(delivered, 30u);
  EXPECT_FALSE(search_history((repo.path() / "missing").string(), request, [](auto&&) {}, {}, kNow));
}

}  // namespace
}  // namespace ordane::repo
