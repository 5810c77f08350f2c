/*
 * Tests the JSON settings store end to end. DurableStore keeps document.json in a folder, and
 * DocOwner hands out map views (root, open_map) whose puts show up in the file at once, as on_disk
 * checks after each one. Their reads pick up changes made on disk by others. The open_in and
 * on_disk helpers let each test open an owner over a temporary folder and compare the parsed file
 * with what the views report. ConfigHome points XDG_CONFIG_HOME at a temporary folder so that
 * persist::open and config_folder resolve there. The tests cover folder choice, type mismatches,
 * atomic replacement, moving damaged files aside, links and modes, unwritable changes, parser
 * limits, and merging between owners and forked processes.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/doc_writer.hpp"
#include "framework/durable_store.hpp"
#include "framework/persist.hpp"
#include "support/fixture.hpp"

namespace {

using app_state::doc_writer::DocOwner;
using app_state::doc_writer::ReadError;
using durable_store::DurableStore;
using nlohmann::json;
using ordane::test::read_file;
using ordane::test::TempDir;
using ordane::test::write_file;
namespace fs = std::filesystem;

// Opens a store and then an owner over it, turning either failure into a runtime_error that
// carries the outermost message. A test, or a forked child, then fails by exception instead of
// checking two expected values.
std::shared_ptr<DocOwner> open_in(const fs::path& folder) {
  auto store = DurableStore::open(folder);
  if (!store) throw std::runtime_error(store.error().outermost());
  auto owner = DocOwner::open(std::move(*store));
  if (!owner) throw std::runtime_error(owner.error().outermost());
  return *owner;
}

// Reads document.json straight from disk, bypassing any owner, so a test sees what a fresh reader
// would see. json::parse throws if the text is not JSON.
json on_disk(const fs::path& folder) { return json::parse(read_file(folder / "document.json")); }

// Sets XDG_CONFIG_HOME for one scope.
class ConfigHome {
 public:
  // Saves any current value before changing it. A null value unsets the variable instead of
  // setting it empty, which lets the folder test tell unset apart from empty.
  explicit ConfigHome(const char* value) {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
    if (value) {
      setenv("XDG_CONFIG_HOME", value, 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  ConfigHome(const ConfigHome&) = delete;
  ConfigHome& operator=(const ConfigHome&) = delete;
  // Puts back the saved value, or unsets the variable if there was none, so later tests see the
  // environment as it was.
  ~ConfigHome() {
    if (saved_) {
      setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

 private:
  // Empty when the variable was unset at construction.
  std::optional<std::string> saved_;
};

// The first owner lives in an inner block and is destroyed before the second open. This shows the
// values reached disk and a new owner reads them back. It also shows get_bool reporting Missing
// for an absent key and AnotherType for a string.
TEST(PersistOpen, KeepsTheDocumentInTheApplicationsConfigFolder) {
  TempDir config;
  ConfigHome env(config.path().c_str());
  {
    auto owner = norv_ui::persist::open("so.norv.ordane");
    ASSERT_TRUE(owner.has_value()) << owner.error().outermost();
    auto settings = (*owner)->root().open_map("settings");
    ASSERT_TRUE(settings.put_string("diff_layout", "split").has_value());
    ASSERT_TRUE(settings.put_bool("wrap_lines", true).has_value());
  }
  // The document lives under XDG_CONFIG_HOME/<app id>, here <temp>/so.norv.ordane/document.json.
  const fs::path folder = config / "so.norv.ordane";
  EXPECT_EQ(on_disk(folder), json::parse(R"({"settings":{"diff_layout":"split","wrap_lines":true}})"));

  auto again = norv_ui::persist::open("so.norv.ordane");
  ASSERT_TRUE(again.has_value());
  const auto settings = (*again)->root().peek_map("settings");
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->get_string("diff_layout"), "split");
  EXPECT_EQ(settings->get_bool("wrap_lines"), true);
  EXPECT_EQ(settings->get_bool("show_whitespace"), std::unexpected(ReadError::Missing));
  EXPECT_EQ(settings->get_bool("diff_layout"), std::unexpected(ReadError::AnotherType));
}

// config_folder uses XDG_CONFIG_HOME only when it is an absolute path. Unset, empty or relative
// values fall back to $HOME/.config. An app id that is empty, a dot entry or holds a slash is
// refused, so it can only name a single folder under the config root.
TEST(PersistOpen, ChoosesTheFolderFromTheEnvironment) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  {
    ConfigHome env("/somewhere/absolute");
    EXPECT_EQ(DurableStore::config_folder("app.id").value(), fs::path("/somewhere/absolute/app.id"));
  }
  for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/config"}) {
    ConfigHome env(ignored);
    EXPECT_EQ(DurableStore::config_folder("app.id").value(), fs::path(home) / ".config" / "app.id");
  }
  for (const char* bad : {"", ".", "..", "a/b"}) {
    EXPECT_FALSE(DurableStore::config_folder(bad).has_value()) << bad;
  }
}

// A regular file stands where the config root should be, so the app folder beneath it cannot be
// made. The error must name the full path that was tried.
TEST(PersistOpen, AFolderThatCannotBeMadeIsAnError) {
  TempDir dir;
  write_file(dir / "a-file", "not a folder\n");
  ConfigHome env((dir / "a-file").c_str());
  const auto owner = norv_ui::persist::open("so.norv.ordane");
  ASSERT_FALSE(owner.has_value());
  EXPECT_NE(owner.error().outermost().find((dir / "a-file" / "so.norv.ordane").string()),
            std::string::npos)
      << owner.error().outermost();
}

// A key holding a non-map makes peek_map return nothing and leaves the file alone. open_map
// replaces it with an empty map and writes that at once. A nested map is written through its
// parent, and remove on the parent drops it from the file.
TEST(DocWriter, OpensPeeksAndReplacesMaps) {
  TempDir dir;
  write_file(dir / "document.json", R"({"settings": "not a map", "kept": {"n": 5}})");
  auto owner = open_in(dir.path());
  auto root = owner->root();
  EXPECT_FALSE(root.peek_map("settings").has_value());
  EXPECT_FALSE(root.peek_map("absent").has_value());
  EXPECT_FALSE(root.contains("absent"));
  EXPECT_EQ(on_disk(dir.path())["settings"], "not a map");  // peeking wrote nothing

  auto settings = root.open_map("settings");
  EXPECT_TRUE(settings.keys().empty());
  // path() is the chain of keys from the root down to this map.
  EXPECT_EQ(settings.path(), std::vector<std::string>{"settings"});
  EXPECT_TRUE(on_disk(dir.path())["settings"].is_object());
  auto nested = settings.open_map("inner");
  ASSERT_TRUE(nested.put_string("k", "v").has_value());
  EXPECT_EQ(on_disk(dir.path())["settings"]["inner"]["k"], "v");
  EXPECT_EQ(root.keys(), (std::vector<std::string>{"kept", "settings"}));
  ASSERT_TRUE(settings.remove("inner").has_value());
  EXPECT_FALSE(on_disk(dir.path())["settings"].contains("inner"));
}

// Values of types the accessors do not ask for are reported as AnotherType but left as they are. A
// put to one key rewrites only that key, so the number, the string, the array holding a null and
// the top-level float all survive.
TEST(DocWriter, KeepsValuesOfOtherTypes) {
  TempDir dir;
  write_file(dir / "document.json",
             R"({"settings": {"wrap_lines": 3, "syntax_highlight": "yes", "list": [1, {"a": null}],
                 "diff_layout": "unified"}, "other": 1.5})");
  auto owner = open_in(dir.path());
  auto settings = owner->root().open_map("settings");
  EXPECT_EQ(settings.get_bool("wrap_lines"), std::unexpected(ReadError::AnotherType));
  EXPECT_EQ(settings.get_bool("syntax_highlight"), std::unexpected(ReadError::AnotherType));
  EXPECT_EQ(settings.get_string("list"), std::unexpected(ReadError::AnotherType));
  ASSERT_TRUE(settings.put_string("diff_layout", "split").has_value());
  EXPECT_EQ(on_disk(dir.path()),
            json::parse(R"({"settings": {"wrap_lines": 3, "syntax_highlight": "yes",
                           "list": [1, {"a": null}], "diff_layout": "split"}, "other": 1.5})"));
  // A string holding a byte the writer refuses makes put_string fail.
  EXPECT_FALSE(settings.put_string("bad", "\xFF").has_value());
}

TEST(DurableStore, ReplacesTheFileAtomically) {
  TempDir dir;
  auto owner = open_in(dir.path());
  ASSERT_TRUE(owner->root().put_string("step", "one").has_value());
  // A reader holding the old file keeps reading the old, whole document: the new one is a new
  // file renamed over it, never the old file rewritten in place.
  std::ifstream old_reader(dir / "document.json");
  // stat before and after the second write. Different inode numbers show the path now names a new
  // file; an in-place rewrite would keep the same inode.
  struct stat before {};
  ASSERT_EQ(stat((dir / "document.json").c_str(), &before), 0);
  ASSERT_TRUE(owner->root().put_string("step", "two").has_value());
  struct stat after {};
  ASSERT_EQ(stat((dir / "document.json").c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
  // The stream opened before the second write still reads the first version, whole.
  std::string old_text((std::istreambuf_iterator<char>(old_reader)), {});
  EXPECT_EQ(json::parse(old_text)["step"], "one");
  EXPECT_EQ(on_disk(dir.path())["step"], "two");
  // Nothing but the document and its lock file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no set order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  // No temporary file from the replacement is left; the lock file stays.
  EXPECT_EQ(names, (std::vector<std::string>{"document.json", "document.json.lock"}));
}

// A cut-short document is renamed to document.json.corrupt when opened. The owner then starts
// empty and writes no new file. Damage found later goes to document.json.corrupt.1, so the first
// copy is kept. The next put writes a fresh document holding only its own key.
TEST(DurableStore, MovesADamagedFileAsideWithoutOverwritingEarlierOnes) {
  TempDir dir;
  const std::string first = "{\"settings\": {\"diff_layout\": \"split\"";  // cut short
  write_file(dir / "document.json", first);
  auto owner = open_in(dir.path());
  EXPECT_EQ(owner->moved_aside(), dir / "document.json.corrupt");
  EXPECT_EQ(read_file(dir / "document.json.corrupt"), first);
  EXPECT_TRUE(owner->root().keys().empty());
  EXPECT_FALSE(fs::exists(dir / "document.json"));

  // Damage that appears while running is noticed at the next read.
  ASSERT_TRUE(owner->root().put_bool("flag", true).has_value());
  write_file(dir / "document.json", "[1, 2, 3]\n");
  // This read finds the array, moves it aside and reports Missing, so the flag written before the
  // damage is lost.
  EXPECT_EQ(owner->root().get_bool("flag"), std::unexpected(ReadError::Missing));
  EXPECT_EQ(read_file(dir / "document.json.corrupt.1"), "[1, 2, 3]\n");
  EXPECT_EQ(read_file(dir / "document.json.corrupt"), first);
  ASSERT_TRUE(owner->root().put_bool("flag", false).has_value());
  EXPECT_EQ(on_disk(dir.path()), json::parse(R"({"flag": false})"));
}

// A settings document kept elsewhere and linked into place, and documents whose mode the user
// chose: a write replaces the file the link leads to and keeps its mode; a damaged one moves
// aside with its mode.
TEST(DurableStore, WritesThroughALinkAndKeepsTheMode) {
  struct Case {
    const char* name;
    bool linked;           // the document's name is a link to a file in another folder
    const char* contents;  // the file's text before the write; nothing: no file yet
    // Permission bits applied to the file when it exists.
    mode_t mode;
  };
  const Case cases[] = {
      {"a plain document", false, "{\"kept\": 1}\n", 0600},
      {"a plain document the user made readable", false, "{\"kept\": 1}\n", 0644},
      {"a linked document", true, "{\"kept\": 1}\n", 0600},
      {"a link to a document not made yet", true, nullptr, 0600},
      {"a damaged document", false, "{\"cut short", 0600},
      {"a damaged linked document", true, "[1, 2", 0640},
  };
  // Each case gets fresh folders, so links and .corrupt files from one case cannot affect the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, elsewhere;
    const fs::path file = c.linked ? elsewhere / "settings.json" : dir / "document.json";
    // The link is made before its target exists, so the "not made yet" case starts with a dangling
    // link.
    if (c.linked) fs::create_symlink(file, dir / "document.json");
    if (c.contents != nullptr) {
      write_file(file, c.contents);
      ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    }
    auto store = DurableStore::open(dir.path());
    ASSERT_TRUE(store);
    auto written = store->update([](json& document) { document["written"] = true; });
    ASSERT_TRUE(written) << written.error().chain();

    // The write must leave the link in place instead of replacing it with a regular file.
    EXPECT_EQ(fs::is_symlink(dir / "document.json"), c.linked);
    json expected = json::parse(R"({"written": true})");
    // json::accept tells damaged text apart without throwing. A damaged file's old keys are not
    // carried into the new document.
    const bool damaged = c.contents != nullptr && !json::accept(c.contents);
    if (c.contents != nullptr && !damaged) expected["kept"] = 1;
    EXPECT_EQ(json::parse(read_file(file)), expected);
    // A document made again after a damaged one is a first one.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // A document made after damage gets 0600. For example, the 0640 damaged linked case ends at
    // 0600, while intact files keep 0644 or whatever mode was set.
    EXPECT_EQ(st.st_mode & 07777, damaged ? 0600 : c.mode);
    if (damaged) {
      // The damaged copy is moved aside next to the link's target, not next to the link, and keeps
      // its old mode.
      const fs::path aside = file.string() + ".corrupt";
      EXPECT_EQ(read_file(aside), c.contents);
      ASSERT_EQ(::stat(aside.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
  }
}

// A put that fails because the folder is gone still changes the owner's in-memory document, so
// get_bool sees it. flush keeps failing until the folder exists again. After that, the pending
// change and later puts reach disk. The earlier "kept" key is not in the file, having gone with
// the removed folder.
TEST(DocOwner, AChangeThatCannotBeWrittenIsKeptForTheNextWrite) {
  TempDir dir;
  const fs::path folder = dir / "config";
  auto owner = open_in(folder);
  auto root = owner->root();
  ASSERT_TRUE(root.put_string("kept", "yes").has_value());

  fs::remove_all(folder);  // the folder vanishes under the running program
  EXPECT_FALSE(root.put_bool("pending", true).has_value());
  EXPECT_EQ(root.get_bool("pending"), true);  // this instance still sees its change
  EXPECT_FALSE(owner->flush().has_value());

  fs::create_directories(folder);
  ASSERT_TRUE(owner->flush().has_value());
  EXPECT_EQ(on_disk(folder), json::parse(R"({"pending": true})"));
  ASSERT_TRUE(root.put_bool("later", false).has_value());
  EXPECT_EQ(on_disk(folder), json::parse(R"({"pending": true, "later": false})"));
}

// parse_document rejects anything but a JSON object: invalid text, nesting past a limit (65
// brackets fail), and text beyond kMaxDocumentBytes. The brackets inside a string in the second
// accepted case must not count as nesting.
TEST(ParseDocument, AcceptsOnlyShallowJsonObjects) {
  EXPECT_TRUE(durable_store::parse_document("{}").has_value());
  EXPECT_TRUE(durable_store::parse_document(R"({"a": {"b": [1, "]]]]"]}})").has_value());
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"", "the document is not valid JSON"},
      {"{\"a\": 1,}", "the document is not valid JSON"},
      {"{\"a\": \"\xFF\"}", "the document is not valid JSON"},
      {"[]", "the document is not a JSON object"},
      {"\"text\"", "the document is not a JSON object"},
      {std::string(65, '[') + std::string(65, ']'), "the document is nested too deeply"},
      {std::string(100000, '{'), "the document is nested too deeply"},
      {"{\"a\": \"" + std::string(durable_store::kMaxDocumentBytes, 'x') + "\"}",
       "the document is larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    // 100000 unclosed braces report the depth error, not invalid JSON, so depth is caught before
    // the text ends. The string case holds kMaxDocumentBytes of x alone, so the whole text is a
    // few bytes over the limit.
    const auto result = durable_store::parse_document(c.text);
    ASSERT_FALSE(result.has_value()) << c.text.substr(0, 40);
    EXPECT_EQ(result.error().outermost(), c.error) << c.text.substr(0, 40);
  }
}

// Two owners on one folder. Each put merges into the file per key instead of overwriting it with
// its own whole document, so both keys survive. For the same key, the later write wins.
TEST(DocOwner, TwoInstancesMergeTheirChangesPerKey) {
  TempDir dir;
  auto first = open_in(dir.path());
  auto second = open_in(dir.path());
  auto first_settings = first->root().open_map("settings");
  auto second_settings = second->root().open_map("settings");
  ASSERT_TRUE(first_settings.put_string("diff_layout", "split").has_value());
  ASSERT_TRUE(second_settings.put_bool("wrap_lines", true).has_value());
  EXPECT_EQ(on_disk(dir.path())["settings"],
            json::parse(R"({"diff_layout": "split", "wrap_lines": true})"));
  // Each instance sees the other's change at its next read.
  EXPECT_EQ(first_settings.get_bool("wrap_lines"), true);
  EXPECT_EQ(second_settings.get_string("diff_layout"), "split");
  // The same key: the later write wins, and both instances see it.
  ASSERT_TRUE(first_settings.put_bool("wrap_lines", false).has_value());
  EXPECT_EQ(second_settings.get_bool("wrap_lines"), false);
}

// Each forked child opens its own owner and writes 20 distinct keys, and the parent expects all 60
// in the file. That holds only if no process's read, merge and write interleaves with another's.
TEST(DocOwner, ConcurrentProcessesLoseNoKey) {
  TempDir dir;
  constexpr int kProcesses = 3;
  constexpr int kKeys = 20;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      try {
        auto owner = open_in(dir.path());
        auto map = owner->root().open_map("shared");
        for (int k = 0; k < kKeys; ++k) {
          // A failed put counts as a failure, and so does any exception from open_in.
          if (!map.put_bool("p" + std::to_string(p) + "-k" + std::to_string(k), true)) ++failures;
        }
      } catch (...) {
        failures = 1;
      }
      // _exit skips atexit handlers and static destructors in the child, so only the parent
      // reports test results.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(on_disk(dir.path())["shared"].size(), static_cast<std::size_t>(kProcesses * kKeys));
  auto reader = open_in(dir.path());
  EXPECT_EQ(reader->root().open_map("shared").keys().size(),
            static_cast<std::size_t>(kProcesses * kKeys));
}

}  // namespace
