// `ordane --actions` and `ordane --invoke` end to end: the real binary, real repositories made
// by the git CLI and read back with it, and real SSH and HTTP servers for the remote
// operations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "peers/lighttpd_git_server.hpp"
#include "peers/sshd.hpp"
#include "support/fixture.hpp"

namespace ordane::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Encodes each byte as two lowercase hex digits, as resource ids do; "origin" becomes
// 6f726967696e.
std::string hex(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) out += fmt::format("{:02x}", c);
  return out;
}

// Backed by bool, but call sites read Sample::Yes instead of a bare true.
enum class Sample : bool { No, Yes };

// Runs the binary with no display and no repository in the environment; with Sample::Yes on
// the demonstration repository.
CommandResult ordane(std::vector<std::string> args, const std::optional<fs::path>& cwd = std::nullopt,
                     Sample sample = Sample::No) {
  // The built binary becomes argv[0]; args is taken by value, so the caller's vector is not
  // changed.
  args.insert(args.begin(), (build_dir() / "src/app/ordane").string());
  RunOptions options;
  options.cwd = cwd;
  // Entries set to nullopt clear those variables for the child, so no display or repository leaks
  // in from the test host. ORDANE_SAMPLE is "1" only for Sample::Yes.
  options.env = {{"DISPLAY", std::nullopt},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"ORDANE_REPO", std::nullopt},
                 {"ORDANE_SAMPLE", sample == Sample::Yes ? std::optional<std::string>("1") : std::nullopt},
                 {"ORDANE_SPLIT", std::nullopt}};
  return run(args, options);
}

// Runs the binary and expects it to succeed quietly.
void invoke(const GitRepo& repo, const std::string& target, std::optional<std::string> value = std::nullopt) {
  // --value and its text come before the repository path, the order the other calls also use.
  std::vector<std::string> args{"--invoke", target};
  if (value) {
    args.push_back("--value");
    args.push_back(*value);
  }
  args.push_back(repo.path().string());
  const CommandResult result = ordane(args);
  // Success means exit 0 and nothing on either stream. The target is added to each failure message
  // to tell the calls apart.
  EXPECT_EQ(result.exit_code, 0) << target << "\n" << result.err;
  EXPECT_EQ(result.err, "") << target;
  EXPECT_EQ(result.out, "") << target;
}

// The id is the hex of the full path string, so repositories at different paths get distinct ids.
std::string repo_id(const GitRepo& repo) { return "ordane.repo:" + hex(repo.path().string()); }
// E.g. ("unstaged", "a.txt") gives ordane.diff:unstaged:612e747874.
std::string diff_id(std::string_view area, std::string_view path) {
  return fmt::format("ordane.diff:{}:{}", area, hex(path));
}

// Standard output is parsed as JSON; json::parse throws if the output is not JSON, which fails the
// test.
json actions_of(const std::vector<std::string>& args, const std::optional<fs::path>& cwd = std::nullopt) {
  const CommandResult result = ordane(args, cwd);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return json::parse(result.out);
}

// The object with `id` anywhere in a listed tree.
const json* find(const json& resources, std::string_view id) {
  for (const json& r : resources) {
    if (r["id"] == id) return &r;
    if (const json* found = find(r["children"], id)) return found;
  }
  return nullptr;
}

TEST(ShellActions, ListsTheTreeOfARepositoryAsJson) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("base");
  repo.write("a.txt", "two\n");

  // Lists the tree of a repository with one unstaged change.
  const json tree = actions_of({"--actions", repo.path().string()});
  ASSERT_TRUE(tree.is_array());
  ASSERT_EQ(tree.size(), 1U);
  EXPECT_EQ(tree[0]["id"], repo_id(repo));
  EXPECT_EQ(tree[0]["kind"], "ordane.repo");
  std::vector<std::string> collections;
  // The repository's children are the six collections, in this order.
  for (const json& c : tree[0]["children"]) collections.push_back(c["id"]);
  EXPECT_EQ(collections, (std::vector<std::string>{"ordane.changes", "ordane.history", "ordane.branches",
                                                   "ordane.tags", "ordane.stashes", "ordane.remotes"}));
  // parameter is null for actions that take no value.
  EXPECT_EQ(tree[0]["actions"][0], json::parse(R"({"id":"diff-layout","label":"Diff layout: side-by-side",
      "kind":"view-setting","destructive":false,"parameter":null})"));
  // Index 10 is commit, after the five toggles, three navigation and two staging actions.
  EXPECT_EQ(tree[0]["actions"][10], json::parse(R"({"id":"commit","label":"Commit staged changes",
      "kind":"change","destructive":false,"parameter":{"label":"Commit message","placeholder":"summary"}})"));

  const json* change = find(tree, diff_id("unstaged", "a.txt"));
  ASSERT_NE(change, nullptr);
  // Both sides go through nlohmann::json before dump, so key order does not affect the comparison.
  EXPECT_EQ(change->dump(), json::parse(R"({"id":"ordane.diff:unstaged:612e747874","kind":"ordane.diff",
      "label":"a.txt \u2014 unstaged","actions":[
      {"id":"open","label":"Open diff","kind":"navigation","destructive":false,"parameter":null},
      {"id":"stage","label":"Stage file","kind":"change","destructive":false,"parameter":null},
      {"id":"discard","label":"Discard file changes","kind":"change","destructive":true,"parameter":null}],
      "children":[]})").dump());

  // A folder outside any repository is the start page: nothing to offer, named or current.
  TempDir elsewhere;
  // A path argument outside any repository and a current folder outside one both give an empty
  // array with exit 0.
  EXPECT_EQ(actions_of({"--actions", elsewhere.path().string()}), json::array());
  EXPECT_EQ(actions_of({"--actions"}, elsewhere.path()), json::array());
}

TEST(ShellActions, FindTheirRepositoryAsACommitFromTheCommandLineDoes) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("base");
  repo.write("a.txt", "two\n");
  fs::create_directories(repo.path() / "sub");

  // Without a path: the repository at or above the current folder, never the demonstration one.
  const CommandResult staged =
      ordane({"--invoke", diff_id("unstaged", "a.txt") + "/stage"}, repo.path() / "sub");
  EXPECT_EQ(staged.exit_code, 0) << staged.err;
  // "M  a.txt" means staged and not changed again since.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "M  a.txt\n");
  const json here = actions_of({"--actions"}, repo.path() / "sub");
  ASSERT_EQ(here.size(), 1U);
  EXPECT_EQ(here[0]["id"], repo_id(repo));

  // ORDANE_REPO names it when no argument does; ORDANE_SAMPLE asks for the demonstration.
  TempDir elsewhere;
  // Built by hand because ordane() always clears ORDANE_REPO.
  RunOptions options;
  options.cwd = elsewhere.path();
  options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                 {"ORDANE_REPO", repo.path().string()}, {"ORDANE_SAMPLE", std::nullopt}};
  // No path argument and a current folder outside the repository, so only ORDANE_REPO can lead to
  // it.
  const CommandResult named = run({(build_dir() / "src/app/ordane").string(), "--actions"}, options);
  ASSERT_EQ(named.exit_code, 0) << named.err;
  EXPECT_EQ(json::parse(named.out)[0]["id"], repo_id(repo));
  options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"ORDANE_REPO", std::nullopt},
                 {"ORDANE_SAMPLE", "1"}};
  const CommandResult sample = run({(build_dir() / "src/app/ordane").string(), "--actions"}, options);
  ASSERT_EQ(sample.exit_code, 0) << sample.err;
  // The demonstration repository is labelled "renderer".
  EXPECT_EQ(json::parse(sample.out)[0]["label"], "renderer");
}

TEST(ShellActions, InvokedChangesReachTheRepository) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.write("b.txt", "two\n");
  repo.commit_all("base");
  repo.git({"branch", "side"});
  repo.write("a.txt", "changed\n");
  repo.write("b.txt", "stashed\n");
  // Only b.txt is stashed, so a.txt stays modified for the staging steps.
  repo.git({"stash", "push", "-q", "--", "b.txt"});

  invoke(repo, diff_id("unstaged", "a.txt") + "/stage");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "M  a.txt\n");
  invoke(repo, diff_id("staged", "a.txt") + "/unstage");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), " M a.txt\n");
  invoke(repo, repo_id(repo) + "/stage-all");
  // A value with a blank line and a body becomes the commit message verbatim.
  invoke(repo, repo_id(repo) + "/commit", "Change a\n\nwith a body");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Change a\n\nwith a body\n");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");

  // The new branch is also checked out: HEAD becomes topic.
  invoke(repo, repo_id(repo) + "/create-branch", "topic");
  EXPECT_EQ(repo.git({"symbolic-ref", "--short", "HEAD"}), "topic\n");
  // Branch ids use the hex of the branch name.
  invoke(repo, "ordane.branch:" + hex("side") + "/checkout");
  EXPECT_EQ(repo.git({"symbolic-ref", "--short", "HEAD"}), "side\n");
  // Stash 0 lands on side, bringing back b.txt as a modified file.
  invoke(repo, "ordane.stash:0/apply");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), " M b.txt\n");
  EXPECT_EQ(repo.read("b.txt"), "stashed\n");
  // topic holds a commit side does not: deleting it is refused as git refuses it, and the
  // forced deletion takes it.
  const CommandResult refused = ordane({"--invoke", "ordane.branch:" + hex("topic") + "/delete", repo.path().string()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.err, HasSubstr("Branch topic is not fully merged"));
  EXPECT_EQ(repo.git({"branch", "--list"}), "  main\n* side\n  topic\n");
  invoke(repo, "ordane.branch:" + hex("topic") + "/force-delete");
  EXPECT_EQ(repo.git({"branch", "--list"}), "  main\n* side\n");
}

TEST(ShellActions, ARepositoryThatCannotBeReadIsAFailureWithItsReason) {
  GitRepo config;
  config.write("a.txt", "one\n");
  config.commit_all("base");
  const std::string settings = read_file(config.path() / ".git/config");
  // Appends a section header with no closing bracket.
  write_file(config.path() / ".git/config", settings + "[core\n");
  // The reason names the file and the line of the broken section.
  const auto config_lines = std::ranges::count(settings, '\n') + 1;
  GitRepo head;
  head.write("a.txt", "one\n");
  head.commit_all("base");
  // main now holds an id of forty '1' digits that names no object, so HEAD cannot be resolved.
  write_file(head.path() / ".git/refs/heads/main", std::string(40, '1') + "\n");
  // Row holds a reference; config and head outlive the loop.
  struct Row {
    const GitRepo& repo;
    std::string err;
  };
  for (const Row& row :
       {Row{config, fmt::format("ordane: failed to parse config file: missing ']' in section header (in {}:{})\n",
                                (config.path() / ".git/config").string(), config_lines)},
        Row{head, "ordane: could not parse object HEAD\n"}}) {
    // Listing and invoking fail alike: the repository is read before any action is dispatched.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--actions", row.repo.path().string()},
          std::vector<std::string>{"--invoke", repo_id(row.repo) + "/stage-all", row.repo.path().string()}}) {
      SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
      const CommandResult result = ordane(args);
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.err, row.err);
      // Nothing is written to standard output on failure.
      EXPECT_EQ(result.out, "");
    }
  }
}

TEST(ShellActions, AFileNameThatIsNotUtf8IsActedOnAsItsOwnBytes) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("base");
  // Two names that read the same once the stray byte is shown as U+FFFD.
  const std::string raw = "bad\xff.txt";
  const std::string twin = "bad\xef\xbf\xbd.txt";
  // Both files exist side by side, so the listing must tell them apart.
  repo.write(raw, "raw\n");
  repo.write(twin, "twin\n");

  const json tree = actions_of({"--actions", repo.path().string()});
  // Their ids differ because they hex the raw bytes, not the shown label.
  const json* listed = find(tree, diff_id("untracked", raw));
  const json* listed_twin = find(tree, diff_id("untracked", twin));
  ASSERT_NE(listed, nullptr);
  ASSERT_NE(listed_twin, nullptr);
  // The label shows the stray byte as U+FFFD.
  EXPECT_EQ((*listed)["label"], "bad\ufffd.txt \u2014 untracked");
  // Index 1 of an untracked diff's actions is stage, after open.
  EXPECT_EQ((*listed)["actions"][1]["id"], "stage");

  invoke(repo, diff_id("untracked", raw) + "/stage");
  // core.quotepath=false makes git print names as bytes instead of escaping them; only raw was
  // staged.
  EXPECT_EQ(repo.git({"-c", "core.quotepath=false", "status", "--porcelain"}), "A  " + raw + "\n?? " + twin + "\n");
  // Discarding an untracked file deletes it from disk, and raw is left alone.
  invoke(repo, diff_id("untracked", twin) + "/discard");
  EXPECT_TRUE(fs::exists(repo.path() / raw));
  EXPECT_FALSE(fs::exists(repo.path() / twin));
}

TEST(ShellActions, ViewSettingsGoToTheSettingsDocument) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("base");
  // Without a value each toggle flips its setting; from the defaults wrap-lines turns on and
  // diff-layout turns to split.
  invoke(repo, repo_id(repo) + "/wrap-lines");
  invoke(repo, repo_id(repo) + "/diff-layout");
  // The settings document is read from under XDG_CONFIG_HOME, which the test environment sets.
  const json document = json::parse(read_file(fs::path(std::getenv("XDG_CONFIG_HOME")) / "so.norv.ordane/document.json"));
  EXPECT_EQ(document["settings"]["wrap_lines"], true);
  EXPECT_EQ(document["settings"]["diff_layout"], "split");
  // The next listing offers the way back.
  const json tree = actions_of({"--actions", repo.path().string()});
  // Index 0 is diff-layout and index 3 is wrap-lines, as in kRepositoryActions.
  EXPECT_EQ(tree[0]["actions"][0]["label"], "Diff layout: unified");
  EXPECT_EQ(tree[0]["actions"][3]["label"], "Stop wrapping long lines");
  // A second invocation flips wrap-lines back off.
  invoke(repo, repo_id(repo) + "/wrap-lines");
  EXPECT_EQ(json::parse(read_file(fs::path(std::getenv("XDG_CONFIG_HOME")) / "so.norv.ordane/document.json"))
                ["settings"]["wrap_lines"],
            false);
}

TEST(ShellActions, RefusalsAndUsageErrors) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("base");
  repo.write("a.txt", "two\n");
  const std::string path = repo.path().string();
  // The demonstration repository's id, built from its path as any other.
  const std::string sample_repo = "ordane.repo:" + hex("/var/workspace/renderer");
  struct Row {
    std::vector<std::string> args;
    int exit_code;
    std::string err;  // exact, or the start of the line for usage errors
    Sample sample = Sample::No;
  };
  // The rows share one repository and run in order: commit fails while nothing is staged, then the
  // stage row changes that, so the later commit rows fail only on their messages.
  const Row rows[] = {
      // Refusals of the dispatcher: exit 1 with the exact text.
      {{"--invoke", diff_id("unstaged", "src/app.rs") + "/discard"},
       1,
       "ordane: discard is unavailable in the demonstration repository\n",
       Sample::Yes},
      {{"--invoke", repo_id(repo) + "/commit", "--value", "anything", path},
       1,
       "ordane: there are no staged changes to commit\n"},
      {{"--invoke", diff_id("unstaged", "a.txt") + "/stage", path}, 0, ""},
      {{"--invoke", repo_id(repo) + "/commit", "--value", "  \t", path}, 1, "ordane: commit message cannot be empty\n"},
      {{"--invoke", repo_id(repo) + "/commit", path}, 1, "ordane: commit message cannot be empty\n"},
      {{"--invoke", sample_repo + "/create-branch", "--value", "x"},
       1,
       "ordane: branch creation requires a real repository\n",
       Sample::Yes},
      // Usage errors: exit 2, naming what is wrong.
      {{"--invoke", "ordane.repo:00/commit", path}, 2, "ordane: unknown resource 'ordane.repo:00'"},
      {{"--invoke", repo_id(repo) + "/launch", path}, 2, fmt::format("ordane: resource '{}' has no action 'launch'", repo_id(repo))},
      {{"--invoke", "stage", path}, 2, "ordane: 'stage' is not RESOURCE_ID/ACTION_ID"},
      {{"--invoke", repo_id(repo) + "/stage-all", "--value", "x", path}, 2, "ordane: action 'stage-all' takes no value"},
      {{"--value", "x", path}, 2, "ordane: --value needs --invoke"},
      {{"--invoke"}, 2, "ordane: option '--invoke' needs a value"},
  };
  // Each row runs on its own, with the row's arguments in the failure trace.
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(row.args, " ")));
    const CommandResult result = ordane(row.args, std::nullopt, row.sample);
    EXPECT_EQ(result.exit_code, row.exit_code);
    // Usage errors exit 2 and are matched by their start, since the rest of the line points to
    // --help.
    if (row.exit_code == 2) {
      EXPECT_THAT(result.err, ::testing::StartsWith(row.err));
      EXPECT_THAT(result.err, HasSubstr("--help"));
    } else {
      EXPECT_EQ(result.err, row.err);
    }
    EXPECT_EQ(result.out, "");
  }
  // Of all the rows, only the stage row changed the repository.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "M  a.txt\n");
}

// ---- Remote operations through the lifecycle, against real servers ----------------------

// A clone of `url` (made by the git CLI from the server's bare repository), and a second one
// standing for someone else who pushes.
struct Clones {
  GitRepo mine;
  GitRepo theirs;
  // Each clone fetches from the bare repository's folder, then switches origin to the server's URL
  // so the binary talks to the server.
  Clones(const fs::path& bare, const std::string& url) {
    // Pointers let one loop set up both clones the same way.
    for (const GitRepo* clone : {&mine, &theirs}) {
      clone->git({"remote", "add", "origin", bare.string()});
      clone->git({"fetch", "-q", "origin"});
      // -B creates main at origin/main, or resets it there if it already exists.
      clone->git({"checkout", "-q", "-B", "main", "origin/main"});
      clone->git({"branch", "-q", "--set-upstream-to=origin/main"});
      clone->git({"remote", "set-url", "origin", url});
    }
  }
};

// rev-parse output keeps its trailing newline, hence the "\n" added in the comparisons.
std::string id_of(const fs::path& repo, std::string_view ref) {
  return git(repo, {"rev-parse", std::string(ref)});
}

// The same lifecycle runs over SSH and over HTTP; only the bare repository and its URL differ.
void fetch_pull_push(const fs::path& bare, const std::string& url) {
  Clones clones(bare, url);
  const std::string remote = "ordane.remote:" + hex("origin");

  // Someone else publishes through the server's file system; fetch, then pull.
  clones.theirs.git({"remote", "set-url", "origin", bare.string()});
  clones.theirs.write("theirs.txt", "theirs\n");
  const std::string published = clones.theirs.commit_all("theirs");
  clones.theirs.git({"push", "-q", "origin", "main"});
  invoke(clones.mine, remote + "/fetch");
  EXPECT_EQ(id_of(clones.mine.path(), "refs/remotes/origin/main"), published + "\n");
  // Fetch moves only the remote-tracking ref; HEAD stays behind.
  EXPECT_NE(clones.mine.head_id(), published);
  // Pull fast-forwards HEAD to the published commit.
  invoke(clones.mine, remote + "/pull");
  EXPECT_EQ(clones.mine.head_id(), published);

  clones.mine.write("mine.txt", "mine\n");
  const std::string mine = clones.mine.commit_all("mine");
  // The push goes through the server and moves the bare repository's main.
  invoke(clones.mine, remote + "/push");
  EXPECT_EQ(id_of(bare, "refs/heads/main"), mine + "\n");

  // A push the server must refuse (someone else pushed first) fails with the whole chain.
  clones.theirs.git({"pull", "-q", "--ff-only", "origin", "main"});
  clones.theirs.write("theirs.txt", "again\n");
  clones.theirs.commit_all("again");
  clones.theirs.git({"push", "-q", "origin", "main"});
  clones.mine.write("mine.txt", "again\n");
  clones.mine.commit_all("mine again");
  const CommandResult refused =
      ordane({"--invoke", remote + "/push", clones.mine.path().string()});
  EXPECT_EQ(refused.exit_code, 1);
  // The error names the git command that failed, then its output.
  EXPECT_THAT(refused.err, ::testing::StartsWith("ordane: git push origin main"));
}

TEST(ShellActions, FetchPullAndPushOverSsh) {
  SshPeer peer;
  // Serves the bare repository over SSH.
  fetch_pull_push(peer.bare().path(), peer.url());
}

TEST(ShellActions, FetchPullAndPushOverHttp) {
  http::LighttpdGitServer server;
  // Creates an empty bare repository served over HTTP.
  const fs::path bare = server.create_repository("shared.git");
  {
    // The seed pushes a first main before cloning, since Clones checks out origin/main.
    GitRepo seed;
    seed.write("a.txt", "one\n");
    seed.commit_all("first");
    seed.git({"push", "-q", bare.string(), "main"});
  }
  // Runs the same lifecycle through the HTTP URL.
  fetch_pull_push(bare, server.url("shared.git"));
}

}  // namespace
}  // namespace ordane::test
