// Syntax colouring for code lines: a highlighter per language token (a file extension such
// as "rs", or a file name such as "Makefile"), and a state that turns lines into coloured
// spans. A state carries what spans lines (block comments, multi-line strings, fenced code)
// from one line to the next; a fresh state per line colours each line on its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace norv_ui::widget::code_editor::syntax {

// The twelve token kinds, in the order their colours are given by.
enum class TokenKind {
  Keyword,       // 0  if, fn, return
  Type,          // 1  int, String, u32, capitalised names where that marks a type
  Function,      // 2  a name called: name(
  Number,        // 3
  String,        // 4
  Char,          // 5  character literals and escapes outside strings
  Comment,       // 6
  Preprocessor,  // 7  #include, macro calls name!, list markers
  Attribute,     // 8  @decorators, #[attributes], keys of JSON, YAML, TOML and INI
  Constant,      // 9  true, false, null, None
  Tag,           // 10 headings, [sections], document markers
  Variable,      // 11 $VAR, 'lifetime, &anchor, link targets
};

inline constexpr int kTokenKindCount = 12;

// A run of bytes [start, end) of one line. No kind means plain text.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  std::optional<TokenKind> kind;
  friend bool operator==(const Span&, const Span&) = default;
};

enum class Lexer { Plain, CLike, Shell, Ini, Json, Yaml, Markdown };

struct Language;

class SyntaxState {
 public:
  // The spans of `line` (without its line feed), in order, covering it whole. Adjacent spans
  // of one kind are merged.
  std::vector<Span> highlight_line(std::string_view line);

 private:
  friend class SyntaxHighlighter;
  explicit SyntaxState(const Language* language) : language_(language) {}
  void push(std::vector<Span>& spans, std::size_t start, std::size_t end,
            std::optional<TokenKind> kind) const;
  void clike(std::string_view line, std::vector<Span>& out);
  void ini(std::string_view line, std::vector<Span>& out);
  void json(std::string_view line, std::vector<Span>& out);
  void yaml(std::string_view line, std::vector<Span>& out);
  void markdown(std::string_view line, std::vector<Span>& out);

  const Language* language_;
  // What continues from the previous line.
  enum class Open { None, BlockComment, String } open_ = Open::None;
  std::string_view string_close_;
  bool string_escapes_ = true;
  bool in_fence_ = false;
};

class SyntaxHighlighter {
 public:
  // The highlighter of a language token (case-insensitive); "text" and unknown tokens give
  // the plain highlighter, whose lines are one plain span.
  static SyntaxHighlighter for_token_or_plain(std::string_view token);

  SyntaxState start() const { return SyntaxState(language_); }
  // The language's name ("rust", "c", …, "plain").
  std::string_view language() const;
  bool is_plain() const;

 private:
  explicit SyntaxHighlighter(const Language* language) : language_(language) {}
  const Language* language_;
};

}  // namespace norv_ui::widget::code_editor::syntax
