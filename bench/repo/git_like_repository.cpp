// Sections: names and texts, file contents, the lines of development, the history, making it.
#include "repo/git_like_repository.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "repo/generated_repository.hpp"

namespace ordane::bench {

namespace {

// Part of the ready marker's name, so changing it regenerates every cached commit count.
constexpr int kVersion = 2;  // bump when the generated shape changes
// Within this unnamed namespace these are found before the header's kFiles, so this history has
// 3000 files of 40 lines.
constexpr int kFiles = 3000;
constexpr int kLines = 40;
// How many commits of master's line pass between two release tags, and topics in flight.
constexpr int kTagEvery = 12;
// New topics start only while fewer than this many are open, or when none is.
constexpr std::size_t kTopicsInFlight = 90;

// ---- names and texts -----------------------------------------------------------------------

constexpr std::array kFolders = {"builtin", "t", "Documentation", "compat", "contrib/completion", "refs", "xdiff",
                                 "reftable", "t/helper", "Documentation/RelNotes", "negotiator", "trace2",
                                 "sha1dc", "gitweb", "git-gui/lib", "po", "templates", "perl/Git", "ewah", "src"};
constexpr std::array kWords = {"log",    "diff",   "merge",  "rebase", "commit", "fetch",   "push",    "pack",
                               "index",  "config", "refs",   "object", "tree",   "blob",    "tag",     "remote",
                               "branch", "stash",  "bisect", "grep",   "status", "worktree", "submodule", "notes",
                               "reflog", "gc",     "prune",  "apply",  "am",     "blame",   "describe", "archive"};
constexpr std::array kVerbs = {"fix",      "teach",   "avoid",    "simplify", "document", "refactor",
                               "optimize", "clarify", "introduce", "drop",    "use",      "handle"};
constexpr std::array kObjects = {"handling of --follow with renames", "a leak in the error path",
                                 "the option parser", "an off-by-one in the range check",
                                 "quoting of paths with spaces", "the progress display",
                                 "a race with concurrent writers", "the usage string", "an unused variable",
                                 "the fast path for small inputs", "NULL dereference when empty",
                                 "the test for broken symlinks"};
constexpr std::array kSentences = {
    "When the list is empty we used to walk past its end and read whatever followed it.",
    "This was noticed while running the test suite under a memory checker.",
    "Instead of special casing the caller, teach the helper to stop at the end of the buffer.",
    "The old code predates the strbuf API and has been copied around since.",
    "No functional change is intended; this only makes the next step easier to review.",
    "Measured on a large repository this cuts the time spent here by half.",
    "The documentation claimed otherwise, which confused at least two users on the list.",
    "While at it, fix the indentation of the surrounding block.",
    "Helped-by: a reviewer who pointed out the corner case with an empty path."};
constexpr std::array kFirst = {"Junio", "Jeff", "Johannes", "Taylor", "Derrick", "Elijah", "Patrick", "Phillip",
                               "Ævar", "René", "Jonathan", "Eric", "Stefan", "Nguyễn", "Brian", "Christian",
                               "Calvin", "Emily", "Glen", "Karthik"};
constexpr std::array kLast = {"Hamano",  "King",     "Schindelin", "Blau",    "Stolee",     "Newren",
                              "Steinhardt", "Wood",  "Bjarmason",  "Scharfe", "Tan",        "Sunshine",
                              "Beller",  "Duy",      "Carlson",    "Couder",  "Jiang",      "Shaffer"};

// The fixed seed makes every run write the same stream, so a commit count always yields the same
// history. below(n) takes the engine's value modulo n, so n must not be zero.
struct Rng {
  std::mt19937_64 engine{20240601};
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(engine() % n); }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
  template <class Array>
  const char* pick(const Array& a) {
    return a[below(a.size())];
  }
};

// The folder cycles with the file number, the word changes every seven files, and the extension
// follows the folder: file 1 is t/log-0001.sh, file 7 is reftable/diff-0007.c.
std::string path_of(int file) {
  const char* folder = kFolders[static_cast<std::size_t>(file) % kFolders.size()];
  const char* word = kWords[static_cast<std::size_t>(file / 7) % kWords.size()];
  const std::string_view f(folder);
  const char* extension = f.starts_with("Documentation") ? ".txt" : f == "t" ? ".sh" : f == "po" ? ".po" : ".c";
  return fmt::format("{}/{}-{:04}{}", folder, word, file, extension);
}

// First name by who mod 20, last name by (who / 20) mod 18; the address holds who itself, so
// different numbers give different addresses.
std::string author(std::size_t who) {
  const char* first = kFirst[who % kFirst.size()];
  const char* last = kLast[(who / kFirst.size()) % kLast.size()];
  return fmt::format("{} {} <{}.{}{}@example.org>", first, last, who % 7, who, "dev");
}

// ---- file contents -------------------------------------------------------------------------

// Version `version` of a file: forty lines, two of which carry the version, so that any two
// versions differ in a handful of lines.
std::string content_of(int file, int version) {
  std::string text;
  text.reserve(kLines * 40);
  const int a = version % kLines;
  const int b = (version * 7 + 3) % kLines;
  for (int line = 0; line < kLines; ++line) {
    if (version > 0 && (line == a || line == b)) {
      fmt::format_to(std::back_inserter(text), "\tchanged({}, {}); /* revision {} */\n", file, line, version);
    } else {
      // The doubled braces print as single braces in the text.
      fmt::format_to(std::back_inserter(text), "static int part_{}_{}(void) {{ return {}; }}\n", file, line, line * 3);
    }
  }
  return text;
}

// ---- the lines of development --------------------------------------------------------------

struct Line {
  std::string name;
  // The fast-import mark of the line's latest commit.
  int tip = 0;                // mark
  // versions[f] is the version of file f as this line has it.
  std::vector<int> versions;  // of every file
};

struct Topic {
  Line line;
  std::vector<int> forked;  // the versions it started from
  std::vector<std::string> subjects;
  // How many commits the topic gets before it is merged into seen.
  int planned = 1;
  int stage = 0;  // 0 growing, 1 in seen, 2 in next, 3 in master
  // Calls to advance since the last stage change.
  int waited = 0;
};

class History {
 public:
  History(std::ofstream& out, int commits) : out_(out), target_(commits) {
    // Every file at version 0; the tip stays 0 until write makes the root commit.
    master_ = Line{"master", 0, std::vector<int>(kFiles, 0)};
  }

  void write() {
    // The first commit holds every file.
    std::string changes;
    for (int f = 0; f < kFiles; ++f) add_blob(changes, f, 0);
    // No parents, so this is the root; next, seen and maint then copy master and start from the
    // same commit and versions.
    master_.tip = commit("refs/heads/master", {}, "Initial revision of \"git\", the information manager from hell\n", author(0),
                         changes);
    next_ = seen_ = maint_ = master_;
    next_.name = "next";
    seen_.name = "seen";
    maint_.name = "maint";
    while (made_ < target_) step();
    finish();
  }

 private:
  void step() {
    // Each check draws anew, so the rates are conditional: 30% a new topic, then 3% a commit on
    // master, 2% on maint, 1% maint merged into master, 2% master merged into next, otherwise one
    // open topic moves on.
    if (topics_.size() < kTopicsInFlight && rng_.chance(30)) return start_topic();
    if (rng_.chance(3)) return direct_commit(master_, "refs/heads/master");
    if (rng_.chance(2)) return direct_commit(maint_, "refs/heads/maint");
    if (rng_.chance(1)) return merge_into(maint_, master_, "refs/heads/master", "Merge branch 'maint'\n");
    if (rng_.chance(2)) return merge_into(master_, next_, "refs/heads/next", "Sync with master\n");
    if (topics_.empty()) return start_topic();
    // advance may erase this element; nothing uses the reference after it returns.
    Topic& topic = topics_[rng_.below(topics_.size())];
    advance(topic);
  }

  void start_topic() {
    Topic topic;
    const std::size_t who = rng_.below(240);
    // A copy of master: the topic's first commit has master's tip as parent and starts from
    // master's versions.
    topic.line = master_;
    // Two letters from the author number and a running count, e.g. "ab/log-12"; the count keeps
    // every name unique.
    topic.line.name = fmt::format("{}{}/{}-{}", static_cast<char>('a' + who % 26), static_cast<char>('a' + (who / 26) % 26),
                                  rng_.pick(kWords), topics_made_++);
    topic.forked = master_.versions;
    // One to five commits, or with 20% chance one to fifteen.
    topic.planned = 1 + static_cast<int>(rng_.below(rng_.chance(20) ? 15 : 5));
    author_of_[topic.line.name] = who;
    topics_.push_back(std::move(topic));
  }

  void advance(Topic& topic) {
    if (topic.stage == 0) {
      // Growing topics get commits until they have `planned` subjects; the next call merges them
      // into seen.
      if (static_cast<int>(topic.subjects.size()) < topic.planned) return topic_commit(topic);
      merge_topic(topic, seen_, "refs/heads/seen", "seen");
      topic.stage = 1;
      return;
    }
    // Topics cook a while in seen, then in next, before master takes them.
    if (++topic.waited < 3) return;
    topic.waited = 0;
    if (topic.stage == 1) {
      merge_topic(topic, next_, "refs/heads/next", "next");
      topic.stage = 2;
      return;
    }
    merge_topic(topic, master_, "refs/heads/master", "");
    // A topic merged into master counts as a master commit toward the tags.
    ++master_commits_;
    maybe_tag();
    finished_.emplace_back(topic.line.name, topic.line.tip);
    // The index comes from the reference's distance to the start; `topic` is gone after this,
    // which is why the function ends here.
    topics_.erase(topics_.begin() + (&topic - topics_.data()));
  }

  void topic_commit(Topic& topic) {
    const std::size_t who = author_of_[topic.line.name];
    // A topic stays in a few files of one area.
    const int area = static_cast<int>(std::hash<std::string>{}(topic.line.name) % kFiles);
    std::string changes;
    const int files = 1 + static_cast<int>(rng_.below(3));
    for (int i = 0; i < files; ++i) {
      const int f = (area + static_cast<int>(rng_.below(12)) * 20) % kFiles;
      // file_versions_ counts per file over all lines, so each new version number is fresh
      // everywhere and a merge can take the higher number as the newer.
      topic.line.versions[static_cast<std::size_t>(f)] = ++file_versions_[static_cast<std::size_t>(f)];
      add_blob(changes, f, topic.line.versions[static_cast<std::size_t>(f)]);
    }
    // The subject starts with the area's path up to its first '-', e.g. "t/log" for t/log-0001.sh.
    const std::string subject = fmt::format("{}: {} {}", path_of(area).substr(0, path_of(area).find('-')),
                                            rng_.pick(kVerbs), rng_.pick(kObjects));
    topic.subjects.push_back(subject);
    // Every topic commit goes to one scratch ref; the parent comes from the `from` mark, so the
    // topics stay apart. The ref is deleted after the import.
    topic.line.tip = commit("refs/heads/ordane-bench-scratch", {topic.line.tip}, message(subject, who), author(who), changes);
  }

  void direct_commit(Line& line, const std::string& ref) {
    const std::size_t who = rng_.below(240);
    const int f = static_cast<int>(rng_.below(kFiles));
    line.versions[static_cast<std::size_t>(f)] = ++file_versions_[static_cast<std::size_t>(f)];
    std::string changes;
    add_blob(changes, f, line.versions[static_cast<std::size_t>(f)]);
    const std::string subject = fmt::format("{}: {} {}", path_of(f).substr(0, path_of(f).find('-')), rng_.pick(kVerbs),
                                            rng_.pick(kObjects));
    line.tip = commit(ref, {line.tip}, message(subject, who), author(who), changes);
    // Compared by address: only direct commits on master itself count toward tags.
    if (&line == &master_) {
      ++master_commits_;
      maybe_tag();
    }
  }

  // A merge takes, file by file, the newer version of the two sides.
  void merge_into(const Line& from, Line& into, const std::string& ref, const std::string& text) {
    // Only files newer on `from` are written, so a merge with nothing new changes no file;
    // fast-import starts the tree from the first parent, into's tip.
    std::string changes;
    for (int f = 0; f < kFiles; ++f) {
      const auto i = static_cast<std::size_t>(f);
      if (from.versions[i] > into.versions[i]) {
        into.versions[i] = from.versions[i];
        add_blob(changes, f, into.versions[i]);
      }
    }
    into.tip = commit(ref, {into.tip, from.tip}, text, author(0), changes);
  }

  void merge_topic(const Topic& topic, Line& into, const std::string& ref, const std::string& target) {
    // E.g. "Merge branch 'ab/log-3' into seen", then each subject of the topic; an empty target
    // writes no "into".
    std::string text = fmt::format("Merge branch '{}'{}\n\n* {}:\n", topic.line.name,
                                   target.empty() ? "" : " into " + target, topic.line.name);
    for (const std::string& subject : topic.subjects) text += "  " + subject + "\n";
    merge_into(topic.line, into, ref, text);
  }

  void maybe_tag() {
    // Every twelfth master commit is tagged. Release k gives v2.(k/4).0 when k mod 4 is 0, else
    // v2.(k/4).0-rc(k mod 4 − 1): release 5 is v2.1.0-rc0, release 8 is v2.2.0.
    if (master_commits_ % kTagEvery != 0) return;
    const int release = master_commits_ / kTagEvery;
    // After a feature release maint starts again from it, as git's own maint does: its fixes
    // are merged up first, then it fast-forwards.
    if (release % 4 == 0) {
      // Merging maint first gives master every newer version maint had; setting maint to master
      // afterwards is a fast-forward without a commit.
      if (maint_.tip != master_.tip) merge_into(maint_, master_, "refs/heads/master", "Merge branch 'maint'\n");
      maint_.tip = master_.tip;
      maint_.versions = master_.versions;
    }
    const std::string name = release % 4 == 0 ? fmt::format("v2.{}.0", release / 4)
                                              : fmt::format("v2.{}.0-rc{}", release / 4, release % 4 - 1);
    const std::string text = fmt::format(
        "Git {}\n-----BEGIN PGP SIGNATURE-----\n\niQIzBAABCAAdFiEEBenchmarkSignatureBlockOnly{}\n=abcd\n"
        "-----END PGP SIGNATURE-----\n",
        name, release);
    // An annotated tag on master's tip at the current time; it takes no mark and does not count in
    // made_.
    out_ << fmt::format("tag {}\nfrom :{}\ntagger {} {} +0000\ndata {}\n{}\n", name, master_.tip, author(0), time_,
                        text.size(), text);
    ++tags_;
  }

  std::string message(const std::string& subject, std::size_t who) {
    std::string text = subject + "\n\n";
    // One to three paragraphs of one to four sentences each, then the author's sign-off.
    const std::size_t paragraphs = 1 + rng_.below(3);
    for (std::size_t p = 0; p < paragraphs; ++p) {
      const std::size_t sentences = 1 + rng_.below(4);
      for (std::size_t s = 0; s < sentences; ++s) text += std::string(rng_.pick(kSentences)) + (s + 1 < sentences ? " " : "\n");
      text += "\n";
    }
    text += "Signed-off-by: " + author(who) + "\n";
    return text;
  }

  void add_blob(std::string& changes, int file, int version) {
    const std::string content = content_of(file, version);
    changes += fmt::format("M 100644 inline {}\ndata {}\n{}\n", path_of(file), content.size(), content);
  }

  int commit(const std::string& ref, const std::vector<int>& parents, const std::string& text, const std::string& who,
             const std::string& changes) {
    // Committer times rise 300 to 3599 s per commit; the author time is up to a day earlier.
    time_ += 300 + static_cast<std::int64_t>(rng_.below(3300));
    const int mark = ++made_;
    out_ << fmt::format("commit {}\nmark :{}\nauthor {} {} +0000\ncommitter {} {} +0000\ndata {}\n{}", ref, mark, who,
                        time_ - static_cast<std::int64_t>(rng_.below(86400)), who, time_, text.size(), text);
    // The first parent is written as `from`, any others as `merge`; an empty list writes neither,
    // which makes a root commit.
    for (std::size_t i = 0; i < parents.size(); ++i) out_ << (i == 0 ? "from :" : "merge :") << parents[i] << "\n";
    out_ << changes << "\n";
    return mark;
  }

  // Moves a ref to a mark without a commit; a later reset of the same ref wins.
  void point(const std::string& ref, int mark) { out_ << fmt::format("reset {}\nfrom :{}\n\n", ref, mark); }

  // Where the refs end up: the four lines locally and on the remote, the local master a little
  // behind; topics still cooking as local branches, recently merged ones on the remote.
  void finish() {
    for (const Line* line : {&master_, &next_, &seen_, &maint_}) {
      point("refs/remotes/origin/" + line->name, line->tip);
      point("refs/heads/" + line->name, line->tip);
    }
    // Local master goes back to the commit whose mark is 40 below master's tip, never below mark
    // 1.
    point("refs/heads/master", std::max(1, master_.tip - 40));
    // At most 24 open topics become local branches, and at most the 30 most recently merged ones
    // remote branches, newest first.
    for (std::size_t i = 0; i < topics_.size() && i < 24; ++i) point("refs/heads/" + topics_[i].line.name, topics_[i].line.tip);
    for (std::size_t i = 0; i < finished_.size() && i < 30; ++i) {
      const auto& [name, tip] = finished_[finished_.size() - 1 - i];
      point("refs/remotes/origin/" + name, tip);
    }
    out_ << "done\n";
  }

  // Only a reference: the stream must outlive the History.
  std::ofstream& out_;
  int target_;
  int made_ = 0;
  int tags_ = 0;
  int topics_made_ = 0;
  int master_commits_ = 0;
  std::int64_t time_ = 1'300'000'000;
  Rng rng_;
  Line master_, next_, seen_, maint_;
  std::vector<Topic> topics_;
  std::vector<std::pair<std::string, int>> finished_;  // merged topics: name and tip
  // The highest version number handed out so far for each file.
  std::vector<int> file_versions_ = std::vector<int>(kFiles, 0);
  std::unordered_map<std::string, std::size_t> author_of_;
};

}  // namespace

// ---- making it -----------------------------------------------------------------------------

std::filesystem::path git_like_repository(const std::filesystem::path& cache, int commits) {
  // Each commit count has its own folder and marker.
  const fs::path repo = cache / fmt::format("git-like-{}", commits);
  const fs::path ready = cache / fmt::format("git-like-{}.ready.{}", commits, kVersion);
  if (fs::exists(ready)) return repo;
  fs::remove_all(repo);
  fs::create_directories(repo);
  fmt::print("generating a git-like history of about {} commits in {} (once)...\n", commits, repo.string());
  const auto start = Clock::now();
  const fs::path stream = cache / "git-like.stream";
  {
    // The stream goes to a file and is closed at the end of this block, before fast-import reads
    // it.
    std::ofstream out(stream, std::ios::binary);
    History(out, commits).write();
  }
  must({"git", "init", "-q", "-b", "master"}, repo);
  // The shell redirects the file into fast-import; the path arrives as $0, so it is never parsed
  // as shell text.
  must({"sh", "-c", "git fast-import --quiet --done --active-branches=64 < \"$0\"", stream.string()}, repo);
  fs::remove(stream);
  must({"git", "update-ref", "-d", "refs/heads/ordane-bench-scratch"}, repo);
  must({"git", "checkout", "-q", "-f", "master"}, repo);
  must({"git", "config", "user.name", "Bench"}, repo);
  must({"git", "config", "user.email", "bench@example.com"}, repo);
  must({"git", "remote", "add", "origin", "https://example.org/git.git"}, repo);
  for (const char* branch : {"master", "next", "seen", "maint"}) {
    must({"git", "config", fmt::format("branch.{}.remote", branch), "origin"}, repo);
    must({"git", "config", fmt::format("branch.{}.merge", branch), fmt::format("refs/heads/{}", branch)}, repo);
  }
  // As a clone has it: one pack, packed refs (with their peeled tags).
  must({"git", "repack", "-a", "-d", "-q"}, repo);
  must({"git", "pack-refs", "--all"}, repo);
  fmt::print("generated in {:.1f} s\n", std::chrono::duration<double>(Clock::now() - start).count());
  std::ofstream(ready) << "ok\n";
  return repo;
}

}  // namespace ordane::bench
