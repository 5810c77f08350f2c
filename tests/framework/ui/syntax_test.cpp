/*
 * Tests the syntax highlighter. `for_token_or_plain` maps a file token (an extension or a file
 * name) to a language and falls back to plain. `start()` returns a `SyntaxState`, and each
 * `highlight_line` call on it returns spans that tile the line in order. A span with a kind is
 * coloured; a span without one is plain text. One state fed successive lines carries open
 * constructs such as block comments and triple-quoted strings from one line to the next.
 * `coloured` flattens every coloured span of a line sequence into (text, kind) pairs.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/ui/syntax.hpp"

namespace norv_ui::widget::code_editor::syntax {
namespace {

using K = TokenKind;
using Tokens = std::vector<std::pair<std::string, K>>;

// The coloured spans of each line, in order, as (text, kind); plain text is left out.
Tokens coloured(std::string_view token, const std::vector<std::string>& lines) {
  // One state serves every line, so a construct left open on one line continues on the next.
  SyntaxState state = SyntaxHighlighter::for_token_or_plain(token).start();
  Tokens out;
  for (const std::string& line : lines) {
    const auto spans = state.highlight_line(line);
    std::size_t at = 0;
    for (const Span& span : spans) {
      // Each span must start where the previous one ended, and the first must start at 0.
      EXPECT_EQ(span.start, at) << "spans cover the line in order: " << line;
      at = span.end;
      // Spans without a kind are plain text and are dropped, so the expected lists name only
      // coloured text.
      if (span.kind) out.emplace_back(line.substr(span.start, span.end - span.start), *span.kind);
    }
    // The last span must end at the line's length, leaving no uncovered tail. An empty line with
    // no spans passes, since 0 equals 0.
    EXPECT_EQ(at, line.size()) << line;
  }
  return out;
}

// Token matching ignores case ("CPP" gives c). Related extensions share one language: tsx gives
// javascript, ini gives toml and frag gives wgsl. The file name "Makefile" gives make. Unknown and
// empty tokens give plain.
TEST(Syntax, TokensChooseLanguages) {
  struct Row {
    const char* token;
    const char* language;
  } rows[] = {
      {"rs", "rust"}, {"CPP", "c"}, {"h", "c"}, {"py", "python"}, {"tsx", "javascript"},
      {"go", "go"}, {"java", "java"}, {"sh", "shell"}, {"toml", "toml"}, {"ini", "toml"},
      {"json", "json"}, {"yml", "yaml"}, {"md", "markdown"}, {"wgsl", "wgsl"}, {"frag", "wgsl"},
      {"Makefile", "make"}, {"text", "plain"}, {"unknown-thing", "plain"}, {"", "plain"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SyntaxHighlighter::for_token_or_plain(row.token).language(), row.language) << row.token;
  }
  EXPECT_TRUE(SyntaxHighlighter::for_token_or_plain("text").is_plain());
  auto plain = SyntaxHighlighter::for_token_or_plain("nope").start();
  // Plain text is one uncoloured span over the whole line: bytes 0 to 15 of "int x = 1; // c".
  EXPECT_EQ(plain.highlight_line("int x = 1; // c"), (std::vector<Span>{{0, 15, std::nullopt}}));
}

TEST(Syntax, ColoursLinesPerLanguage) {
  struct Row {
    const char* token;
    std::vector<std::string> lines;
    Tokens expected;
  } rows[] = {
      {"cpp",
       {"#include <vector>", "static int count = 0x1F; // total", "return f(\"a\\\"b\", 'c', nullptr);"},
       {{"#include <vector>", K::Preprocessor}, {"static", K::Keyword}, {"int", K::Type},
        {"0x1F", K::Number}, {"// total", K::Comment}, {"return", K::Keyword}, {"f", K::Function},
        {"\"a\\\"b\"", K::String}, {"'c'", K::Char}, {"nullptr", K::Constant}}},
      {"cpp",  // a block comment spans lines
       {"int a; /* one", "two */ float b = 1.5e-3f;"},
       {{"int", K::Type}, {"/* one", K::Comment}, {"two */", K::Comment}, {"float", K::Type},
        {"1.5e-3f", K::Number}}},
      {"rs",
       {"#[derive(Debug)]", "pub fn parse<'a>(s: &'a str) -> Option<Vec<u8>> {", "    println!(\"{}\", None::<i32>.is_some());"},
       {{"#[derive(Debug)]", K::Attribute}, {"pub", K::Keyword}, {"fn", K::Keyword},
        {"'a", K::Variable}, {"'a", K::Variable}, {"str", K::Type},
        {"Option", K::Type}, {"Vec", K::Type}, {"u8", K::Type}, {"println!", K::Preprocessor},
        {"\"{}\"", K::String}, {"None", K::Constant}, {"i32", K::Type}, {"is_some", K::Function}}},
      {"py",
       {"@cached", "def load(path: str) -> None:  # read", "    doc = \"\"\"first", "    second\"\"\" if True else 'x'"},
       {{"@cached", K::Attribute}, {"def", K::Keyword}, {"load", K::Function}, {"str", K::Type},
        {"None", K::Constant}, {"# read", K::Comment}, {"\"\"\"first", K::String},
        {"    second\"\"\"", K::String}, {"if", K::Keyword}, {"True", K::Constant}, {"else", K::Keyword},
        {"'x'", K::String}}},
      {"ts",
       {"const n: number = await fetch(`a${b}", "c`); // done"},
       {{"const", K::Keyword}, {"number", K::Type}, {"await", K::Keyword}, {"fetch", K::Function},
        {"`a${b}", K::String}, {"c`", K::String}, {"// done", K::Comment}}},
      {"go",
       {"func main() { var r rune = 'x'; s := `raw\\n` }"},
       {{"func", K::Keyword}, {"main", K::Function}, {"var", K::Keyword}, {"rune", K::Type},
        {"'x'", K::Char}, {"`raw\\n`", K::String}}},
      {"java",
       {"@Override public String name() { return null; }"},
       {{"@Override", K::Attribute}, {"public", K::Keyword}, {"String", K::Type}, {"name", K::Function},
        {"return", K::Keyword}, {"null", K::Constant}}},
      {"sh",
       {"export PATH=\"$HOME/bin:${PATH}\" # note", "if [ -n $1 ]; then echo 'a#b'; fi"},
       {{"export", K::Keyword}, {"PATH", K::Variable}, {"\"$HOME/bin:${PATH}\"", K::String},
        {"# note", K::Comment}, {"if", K::Keyword}, {"$1", K::Variable}, {"then", K::Keyword},
        {"'a#b'", K::String}, {"fi", K::Keyword}}},
      {"toml",
       {"[package]", "name = \"ordane\" # id", "edition = 2021", "debug = true"},
       {{"[package]", K::Tag}, {"name", K::Attribute}, {"\"ordane\"", K::String}, {"# id", K::Comment},
        {"edition", K::Attribute}, {"2021", K::Number}, {"debug", K::Attribute}, {"true", K::Constant}}},
      {"json",
       {"{\"name\": \"x\", \"n\": -1.5, \"ok\": true, \"v\": null}"},
       {{"\"name\"", K::Attribute}, {"\"x\"", K::String}, {"\"n\"", K::Attribute}, {"-1.5", K::Number},
        {"\"ok\"", K::Attribute}, {"true", K::Constant}, {"\"v\"", K::Attribute}, {"null", K::Constant}}},
      {"yaml",
       {"---", "jobs:  # all", "  - name: build", "    retries: 3", "    base: *defaults"},
       {{"---", K::Tag}, {"jobs", K::Attribute}, {"# all", K::Comment}, {"-", K::Preprocessor},
        {"name", K::Attribute}, {"retries", K::Attribute}, {"3", K::Number}, {"base", K::Attribute},
        {"*defaults", K::Variable}}},
      {"md",
       {"# Title", "- a **bold** and `code` [link](http://x)", "```", "# not a heading", "```"},
       {{"# Title", K::Tag}, {"-", K::Preprocessor}, {"**bold**", K::Keyword}, {"`code`", K::String},
        {"[link]", K::Function}, {"(http://x)", K::Variable}, {"```", K::String},
        {"# not a heading", K::String}, {"```", K::String}}},
      {"wgsl",
       {"@group(0) @binding(1) var<uniform> u: vec4f;", "fn main() -> f32 { return 1.0; }"},
       {{"@group", K::Attribute}, {"0", K::Number}, {"@binding", K::Attribute}, {"1", K::Number},
        {"var", K::Keyword}, {"uniform", K::Keyword}, {"vec4f", K::Type}, {"fn", K::Keyword},
        {"main", K::Function}, {"f32", K::Type}, {"return", K::Keyword}, {"1.0", K::Number}}},
  };
  for (const Row& row : rows) {
    // The failure message names the token and the row's first line.
    EXPECT_EQ(coloured(row.token, row.lines), row.expected) << row.token << ": " << row.lines[0];
  }
}

// States do not share anything. A new state from the same highlighter starts outside the comment
// another state left open, so "int" is coloured as a type again.
TEST(Syntax, FreshStatePerLineForgetsOpenComments) {
  const auto highlighter = SyntaxHighlighter::for_token_or_plain("c");
  auto first = highlighter.start();
  first.highlight_line("/* open");
  auto fresh = highlighter.start();
  const auto spans = fresh.highlight_line("int x;");
  ASSERT_FALSE(spans.empty());
  EXPECT_EQ(spans[0].kind, TokenKind::Type);
}

// "\xFF\xFE" is not valid UTF-8.
TEST(Syntax, SurvivesHostileLines) {
  // Unterminated constructs and stray bytes end with the line; nothing reads past it.
  const std::vector<std::string> lines = {"\"unterminated", "'", "#[", "$", "${", "`", "\\", "/*",
                                          "@", "0x", "1e", "\xFF\xFE", "[", "**", "- ", ": :"};
  for (const char* token : {"c", "rs", "py", "js", "go", "java", "sh", "toml", "json", "yaml", "md", "wgsl"}) {
    auto state = SyntaxHighlighter::for_token_or_plain(token).start();
    for (const auto& line : lines) {
      std::size_t at = 0;
      for (const Span& span : state.highlight_line(line)) {
        ASSERT_EQ(span.start, at) << token << " " << line;
        // No span may end beyond the line's bytes.
        ASSERT_LE(span.end, line.size()) << token << " " << line;
        at = span.end;
      }
      ASSERT_EQ(at, line.size()) << token << " " << line;
    }
  }
}

}  // namespace
}  // namespace norv_ui::widget::code_editor::syntax
