/*
 * Checks how view settings are read from and written to a durable JSON document. Each test opens a
 * DocOwner over a scratch folder through the Document helper, then inspects document.json
 * directly. Reading is lenient: the wrong text case, the wrong type or a non-map settings entry
 * falls back to kDefaults. peek_settings never writes, while load_settings repairs a non-map
 * entry. attach_document, apply_action and applied must agree with what load_settings reads back.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "framework/doc_writer.hpp"
#include "framework/durable_store.hpp"
#include "settings/view_settings.hpp"
#include "support/fixture.hpp"

namespace {

using app_state::doc_writer::DocOwner;
using nlohmann::json;
using namespace ordane::settings;
using ordane::test::read_file;
using ordane::test::TempDir;
using ordane::test::write_file;

// A durable document in a scratch folder, optionally starting from `initial` on disk.
class Document {
 public:
  // The file is written before open() so the new owner sees `initial` from its first read.
  explicit Document(const std::optional<json>& initial = std::nullopt) {
    if (initial) write_file(dir_ / "document.json", initial->dump());
    owner_ = open();
  }
  DocOwner& owner() { return *owner_; }
  // A second instance on the same file, as another running window would have.
  std::shared_ptr<DocOwner> open() const {
    // Each call builds a new store and owner over dir_, separate from owner_.
    auto store = durable_store::DurableStore::open(dir_.path());
    EXPECT_TRUE(store.has_value());
    auto owner = DocOwner::open(std::move(*store));
    EXPECT_TRUE(owner.has_value());
    return *owner;
  }
  json on_disk() const { return json::parse(read_file(dir_ / "document.json")); }

 private:
  TempDir dir_;
  std::shared_ptr<DocOwner> owner_;
};

// The fields are in the order diff_layout, show_whitespace, syntax_highlight, wrap_lines: a
// unified layout with syntax highlighting on and the other two off.
constexpr ViewSettings kDefaults{DiffLayout::Unified, false, true, false};

// The window's earlier values are discarded. Attaching to a document with no settings yields
// kDefaults and writes every key, with history_scope written as "all".
TEST(ViewSettings, FreshDocumentGivesDefaultsAndFirstAttachWritesAllFour) {
  Document doc;
  AttachedSettings window;
  window.settings = {DiffLayout::Split, true, false, true};  // whatever the window held
  ASSERT_TRUE(attach_document(window, doc.owner()));
  EXPECT_EQ(window.settings, kDefaults);
  EXPECT_TRUE(window.settings_attached);
  EXPECT_EQ(doc.on_disk()["settings"], (json{{"diff_layout", "unified"},
                                             {"show_whitespace", false},
                                             {"syntax_highlight", true},
                                             {"wrap_lines", false},
                                             {"history_scope", "all"}}));
}

TEST(ViewSettings, ReadsLeniently) {
  struct Case {
    const char* name;
    json document;
    ViewSettings expected;
  };
  const Case cases[] = {
      {"no settings at all", json::object(), kDefaults},
      {"every entry set",
       {{"settings",
         {{"diff_layout", "split"}, {"show_whitespace", true}, {"syntax_highlight", false},
          {"wrap_lines", true}}}},
       {DiffLayout::Split, true, false, true}},
      // Only the exact text is side by side.
      {"layout in another case", {{"settings", {{"diff_layout", "Split"}}}}, kDefaults},
      {"layout as a boolean", {{"settings", {{"diff_layout", true}}}}, kDefaults},
      {"booleans of other types",
       {{"settings",
         {{"syntax_highlight", "off"}, {"wrap_lines", 1}, {"show_whitespace", json::array({true})}}}},
       kDefaults},
      {"settings not a map", {{"settings", "split"}}, kDefaults},
  };
  // Peek and load each get their own Document, so anything load writes back cannot affect what
  // peek reads.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document peeked(c.document);
    EXPECT_EQ(peek_settings(peeked.owner()), c.expected);
    Document loaded(c.document);
    EXPECT_EQ(load_settings(loaded.owner()), c.expected);
  }
}

// A settings value of 7 is not a map. Peek reads defaults and leaves the parsed document equal to
// start, while load swaps the 7 for an empty object and keeps "other".
TEST(ViewSettings, PeekCreatesNothingWhileLoadReplacesANonMapWithAnEmptyMap) {
  const json start = {{"settings", 7}, {"other", "kept"}};
  Document doc(start);
  (void)peek_settings(doc.owner());
  EXPECT_EQ(doc.on_disk(), start);

  (void)load_settings(doc.owner());
  EXPECT_EQ(doc.on_disk(), (json{{"settings", json::object()}, {"other", "kept"}}));
}

// Only the exact string "current" selects CurrentBranch; a different case or a non-string falls
// back to AllBranches.
TEST(ViewSettings, HistoryScopeReadsOnlyCurrentAsTheCurrentBranch) {
  for (const auto& [stored, scope] : {std::pair{json("current"), HistoryScope::CurrentBranch},
                                      std::pair{json("Current"), HistoryScope::AllBranches},
                                      std::pair{json(true), HistoryScope::AllBranches}}) {
    Document doc(json{{"settings", {{"history_scope", stored}}}});
    EXPECT_EQ(load_settings(doc.owner()).history_scope, scope) << stored.dump();
  }
  Document doc;
  ASSERT_TRUE(apply_action(SetHistoryScope{"current"}, doc.owner()));
  EXPECT_EQ(doc.on_disk()["settings"]["history_scope"], "current");
  EXPECT_EQ(load_settings(doc.owner()).history_scope, HistoryScope::CurrentBranch);
}

// With launch_override set, the window's Split replaces the stored layout. Every other field comes
// from the document or, when absent, from kDefaults. For example, the first case stores unified
// with wrap_lines true and shows Split, false, true, true.
TEST(ViewSettings, LaunchOverrideChoosesTheLayoutAndKeepsTheRest) {
  struct Case {
    json stored;         // the document's settings before the first attach
    ViewSettings shown;  // the window's settings after it
  };
  const Case cases[] = {
      {{{"diff_layout", "unified"}, {"wrap_lines", true}},
       {DiffLayout::Split, /*show_whitespace=*/false, /*syntax_highlight=*/true, /*wrap_lines=*/true}},
      {{{"diff_layout", "unified"}, {"show_whitespace", true}, {"syntax_highlight", false}, {"wrap_lines", true}},
       {DiffLayout::Split, true, false, true}},
      {json::object(), {DiffLayout::Split, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    Document doc(json{{"settings", c.stored}, {"other", "kept"}});
    AttachedSettings window;
    window.launch_override = true;
    window.settings.diff_layout = DiffLayout::Split;
    ASSERT_TRUE(attach_document(window, doc.owner()));
    EXPECT_EQ(window.settings, c.shown);
    // The layout is written through; every other entry keeps what the user chose.
    json expected = c.stored;
    // Keys missing from the stored settings are filled in with the values shown, and history_scope
    // is written as "all" because none was stored.
    expected["diff_layout"] = "split";
    expected["show_whitespace"] = c.shown.show_whitespace;
    expected["syntax_highlight"] = c.shown.syntax_highlight;
    expected["wrap_lines"] = c.shown.wrap_lines;
    expected["history_scope"] = "all";
    EXPECT_EQ(doc.on_disk(), (json{{"settings", expected}, {"other", "kept"}}));

    // Afterwards the document is the source of truth, whoever changes it.
    ASSERT_TRUE(apply_action(SetDiffLayout{"unified"}, *doc.open()));
    // launch_override is still true on this second attach, yet the window takes Unified from the
    // document, as written by the separate owner from doc.open().
    ASSERT_TRUE(attach_document(window, doc.owner()));
    EXPECT_EQ(window.settings.diff_layout, DiffLayout::Unified);
  }
}

TEST(ViewSettings, ActionsWriteOnlyTheEntryTheyName) {
  struct Case {
    OrdaneAction action;
    const char* key;
    json stored;
  };
  // "Split" and "" are not the exact text, so SetDiffLayout stores "unified" for both.
  const Case cases[] = {
      {SetDiffLayout{"split"}, "diff_layout", "split"},
      {SetDiffLayout{"Split"}, "diff_layout", "unified"},
      {SetDiffLayout{""}, "diff_layout", "unified"},
      {SetShowWhitespace{true}, "show_whitespace", true},
      {SetSyntaxHighlight{false}, "syntax_highlight", false},
      {SetWrapLines{true}, "wrap_lines", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Starting with only an unrelated key means load_settings reads kDefaults except for the entry
    // the action writes. That is why applied(kDefaults, action) must match it, and why "unrelated"
    // must survive each write.
    Document doc(json{{"settings", {{"unrelated", "x"}}}});
    ASSERT_TRUE(apply_action(c.action, doc.owner()));
    EXPECT_EQ(doc.on_disk()["settings"], (json{{"unrelated", "x"}, {c.key, c.stored}}));
    // The record the window computes agrees with what the document reads back.
    EXPECT_EQ(applied(kDefaults, c.action), load_settings(doc.owner()));
  }
}

}  // namespace
