// The lexers behind syntax colouring. Sections: language table, shared scanners, the C-like
// lexer (C/C++, Rust, Python, JavaScript/TypeScript, Go, Java, shell, WGSL/GLSL), and the
// line lexers for INI/TOML, JSON, YAML and Markdown.
#include "framework/ui/syntax.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <string>

#include "core/text.hpp"

namespace norv_ui::widget::code_editor::syntax {

// --- Language table ----------------------------------------------------------------------

struct Language {
  // Compared by value in clike: the names "go" and "javascript" switch on raw backquote strings
  // and $ identifiers.
  std::string_view name = {};
  Lexer lexer = Lexer::Plain;
  // The lookup lower-cases the token before comparing, so entries must be lowercase. For example,
  // "Makefile" matches "makefile".
  std::vector<std::string_view> tokens = {};  // extensions and file names that select it
  // Any one of these starts a comment that runs to the end of the line. The INI entry lists both #
  // and ;.
  std::vector<std::string_view> line_comments = {};
  // When empty, block comments are off, and a preprocessor directive is not cut short at a block
  // opener.
  std::string_view block_open = {};
  std::string_view block_close = {};
  std::vector<std::string_view> keywords = {};
  std::vector<std::string_view> types = {};
  std::vector<std::string_view> constants = {};
  // Each character in this set opens a string that is closed by the same character.
  std::string_view quotes = "\"";    // string delimiters; a backquote string may span lines
  bool char_literals = false;        // 'x' is a character, not a string
  bool hash_preprocessor = false;    // a line starting with # is a directive
  bool rust_syntax = false;          // #[attr], macro!, 'lifetime
  bool at_attributes = false;        // @decorator
  bool triple_quotes = false;        // """ spans lines
  bool capitalized_types = false;    // Name is a type
  bool dollar_variables = false;     // $NAME, ${…}
  // When set, a comment marker counts only at the start of a line or after a space or tab.
  bool comment_needs_space = false;  // # starts a comment only at a word's start
};

namespace {

// contains searches these lists linearly and case-sensitively. A word that appears in several
// lists gets the first kind clike tests: keyword, then constant, then type.
const std::vector<std::string_view> kCKeywords{
    "auto", "break", "case", "catch", "class", "const", "constexpr", "consteval", "constinit",
    "continue", "co_await", "co_return", "co_yield", "default", "delete", "do", "else", "enum",
    "explicit", "export", "extern", "final", "for", "friend", "goto", "if", "inline", "mutable",
    "namespace", "new", "noexcept", "operator", "override", "private", "protected", "public",
    "register", "requires", "concept", "return", "sizeof", "static", "static_assert", "struct",
    "switch", "template", "this", "throw", "try", "typedef", "typename", "union", "using",
    "virtual", "volatile", "while", "alignas", "alignof", "decltype", "static_cast",
    "dynamic_cast", "reinterpret_cast", "const_cast"};
// Library names such as std, string and vector are coloured as types wherever they appear,
// whatever the namespace.
const std::vector<std::string_view> kCTypes{
    "bool", "char", "char8_t", "char16_t", "char32_t", "double", "float", "int", "long", "short",
    "signed", "unsigned", "void", "wchar_t", "size_t", "ssize_t", "int8_t", "int16_t", "int32_t",
    "int64_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t", "intptr_t", "uintptr_t", "std",
    "string", "string_view", "vector", "optional"};
const std::vector<std::string_view> kCConstants{"true", "false", "nullptr", "NULL"};

const std::vector<std::string_view> kRustKeywords{
    "as", "async", "await", "break", "const", "continue", "crate", "dyn", "else", "enum",
    "extern", "fn", "for", "if", "impl", "in", "let", "loop", "match", "mod", "move", "mut",
    "pub", "ref", "return", "self", "Self", "static", "struct", "super", "trait", "type",
    "unsafe", "use", "where", "while", "yield"};
const std::vector<std::string_view> kRustTypes{
    "bool", "char", "str", "u8", "u16", "u32", "u64", "u128", "usize", "i8", "i16", "i32", "i64",
    "i128", "isize", "f32", "f64", "String", "Vec", "Option", "Result", "Box"};
// Constants are tested before the call check, so Some(x) and Ok(v) colour as constants rather than
// functions.
const std::vector<std::string_view> kRustConstants{"true", "false", "None", "Some", "Ok", "Err"};

const std::vector<std::string_view> kPythonKeywords{
    "and", "as", "assert", "async", "await", "break", "class", "continue", "def", "del", "elif",
    "else", "except", "finally", "for", "from", "global", "if", "import", "in", "is", "lambda",
    "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield", "match",
    "case", "self"};
const std::vector<std::string_view> kPythonTypes{"int", "float", "str", "bytes", "bool", "list",
                                                 "dict", "set", "tuple", "object"};
const std::vector<std::string_view> kPythonConstants{"True", "False", "None"};

// One entry covers both .js and .ts files, so the TypeScript words (interface, readonly, declare)
// are keywords for plain JavaScript too.
const std::vector<std::string_view> kJsKeywords{
    "async", "await", "break", "case", "catch", "class", "const", "continue", "debugger",
    "default", "delete", "do", "else", "export", "extends", "finally", "for", "from", "function",
    "if", "import", "in", "instanceof", "let", "new", "of", "return", "static", "super", "switch",
    "this", "throw", "try", "typeof", "var", "void", "while", "with", "yield", "interface",
    "type", "enum", "implements", "private", "protected", "public", "readonly", "as", "declare",
    "namespace", "abstract"};
const std::vector<std::string_view> kJsTypes{"string", "number", "boolean", "any", "unknown",
                                             "never", "object", "bigint", "symbol"};
const std::vector<std::string_view> kJsConstants{"true", "false", "null", "undefined", "NaN",
                                                 "Infinity"};

const std::vector<std::string_view> kGoKeywords{
    "break", "case", "chan", "const", "continue", "default", "defer", "else", "fallthrough",
    "for", "func", "go", "goto", "if", "import", "interface", "map", "package", "range",
    "return", "select", "struct", "switch", "type", "var"};
const std::vector<std::string_view> kGoTypes{
    "bool", "byte", "complex64", "complex128", "error", "float32", "float64", "int", "int8",
    "int16", "int32", "int64", "rune", "string", "uint", "uint8", "uint16", "uint32", "uint64",
    "uintptr", "any"};
const std::vector<std::string_view> kGoConstants{"true", "false", "nil", "iota"};

const std::vector<std::string_view> kJavaKeywords{
    "abstract", "assert", "break", "case", "catch", "class", "continue", "default", "do",
    "else", "enum", "extends", "final", "finally", "for", "if", "implements", "import",
    "instanceof", "interface", "native", "new", "package", "private", "protected", "public",
    "return", "static", "strictfp", "super", "switch", "synchronized", "this", "throw",
    "throws", "transient", "try", "var", "volatile", "while", "record", "sealed", "permits",
    "yield"};
const std::vector<std::string_view> kJavaTypes{"boolean", "byte", "char", "double", "float",
                                               "int", "long", "short", "void", "String"};
const std::vector<std::string_view> kJavaConstants{"true", "false", "null"};

const std::vector<std::string_view> kShellKeywords{
    "if", "then", "else", "elif", "fi", "for", "while", "until", "do", "done", "case", "esac",
    "in", "function", "return", "local", "export", "readonly", "declare", "select", "time",
    "set", "unset", "shift", "exit", "source", "trap", "eval", "exec"};
const std::vector<std::string_view> kShellConstants{"true", "false"};

const std::vector<std::string_view> kShaderKeywords{
    "fn", "let", "var", "const", "struct", "return", "if", "else", "loop", "for", "while",
    "break", "continue", "discard", "switch", "case", "default", "uniform", "in", "out",
    "inout", "layout", "precision", "highp", "mediump", "lowp", "alias", "override", "enable",
    "storage", "read", "write", "read_write", "private", "workgroup", "function"};
const std::vector<std::string_view> kShaderTypes{
    "f16", "f32", "i32", "u32", "bool", "float", "int", "uint", "void", "vec2", "vec3", "vec4",
    "ivec2", "ivec3", "ivec4", "uvec2", "uvec3", "uvec4", "mat2", "mat3", "mat4", "vec2f",
    "vec3f", "vec4f", "vec2i", "vec3i", "vec4i", "vec2u", "vec3u", "vec4u", "mat2x2", "mat3x3",
    "mat4x4", "mat4x4f", "mat3x3f", "array", "atomic", "ptr", "sampler", "sampler2D",
    "samplerCube", "texture_2d", "texture_3d", "texture_cube", "texture_storage_2d"};
const std::vector<std::string_view> kShaderConstants{"true", "false"};

// These are used by the JSON entry; its words are matched whole by the JSON lexer.
const std::vector<std::string_view> kDataConstants{"true", "false", "null"};

// Entry 0 is the fallback for unknown tokens. Lookup stops at the first entry listing a token, so
// if a token were listed twice the earlier entry would win. The array size has to match the number
// of entries.
const std::array<Language, 16> kLanguages{{
    {.name = "plain", .lexer = Lexer::Plain, .tokens = {"text", "txt"}},
    {.name = "c", .lexer = Lexer::CLike,
     .tokens = {"c", "h", "cc", "cpp", "cxx", "c++", "hh", "hpp", "hxx", "h++", "ipp", "inl", "m", "mm"},
     .line_comments = {"//"}, .block_open = "/*", .block_close = "*/", .keywords = kCKeywords,
     .types = kCTypes, .constants = kCConstants, .quotes = "\"", .char_literals = true,
     .hash_preprocessor = true},
    {.name = "rust", .lexer = Lexer::CLike, .tokens = {"rs"}, .line_comments = {"//"},
     .block_open = "/*", .block_close = "*/", .keywords = kRustKeywords, .types = kRustTypes,
     .constants = kRustConstants, .quotes = "\"", .char_literals = true, .rust_syntax = true,
     .capitalized_types = true},
    {.name = "python", .lexer = Lexer::CLike, .tokens = {"py", "pyw", "pyi"}, .line_comments = {"#"},
     .keywords = kPythonKeywords, .types = kPythonTypes, .constants = kPythonConstants,
     .quotes = "\"'", .at_attributes = true, .triple_quotes = true, .capitalized_types = true},
    {.name = "javascript", .lexer = Lexer::CLike,
     .tokens = {"js", "mjs", "cjs", "jsx", "ts", "tsx", "mts", "cts"}, .line_comments = {"//"},
     .block_open = "/*", .block_close = "*/", .keywords = kJsKeywords, .types = kJsTypes,
     .constants = kJsConstants, .quotes = "\"'`", .at_attributes = true,
     .capitalized_types = true},
    {.name = "go", .lexer = Lexer::CLike, .tokens = {"go"}, .line_comments = {"//"},
     .block_open = "/*", .block_close = "*/", .keywords = kGoKeywords, .types = kGoTypes,
     .constants = kGoConstants, .quotes = "\"`", .char_literals = true},
    {.name = "java", .lexer = Lexer::CLike, .tokens = {"java", "kt", "kts", "scala", "groovy"},
     .line_comments = {"//"}, .block_open = "/*", .block_close = "*/", .keywords = kJavaKeywords,
     .types = kJavaTypes, .constants = kJavaConstants, .quotes = "\"", .char_literals = true,
     .at_attributes = true, .capitalized_types = true},
    {.name = "shell", .lexer = Lexer::Shell,
     .tokens = {"sh", "bash", "zsh", "ksh", "fish", "bashrc", "zshrc", "profile", "envrc"},
     .line_comments = {"#"}, .keywords = kShellKeywords, .constants = kShellConstants,
     .quotes = "\"'", .dollar_variables = true, .comment_needs_space = true},
    {.name = "toml", .lexer = Lexer::Ini,
     .tokens = {"toml", "ini", "cfg", "conf", "properties", "desktop", "editorconfig", "gitconfig",
                "gitmodules", "lock"},
     .line_comments = {"#", ";"}, .constants = {"true", "false"}, .quotes = "\"'"},
    {.name = "json", .lexer = Lexer::Json, .tokens = {"json", "jsonc", "json5", "geojson", "webmanifest"},
     .line_comments = {"//"}, .constants = kDataConstants, .quotes = "\""},
    {.name = "yaml", .lexer = Lexer::Yaml, .tokens = {"yaml", "yml"}, .line_comments = {"#"},
     .constants = {"true", "false", "null", "yes", "no", "on", "off", "True", "False", "Null", "~"},
     .quotes = "\"'"},
    {.name = "markdown", .lexer = Lexer::Markdown, .tokens = {"md", "markdown", "mdx", "mkd"}},
    {.name = "wgsl", .lexer = Lexer::CLike,
     .tokens = {"wgsl", "glsl", "vert", "frag", "comp", "geom", "tesc", "tese", "hlsl", "vs", "fs"},
     .line_comments = {"//"}, .block_open = "/*", .block_close = "*/", .keywords = kShaderKeywords,
     .types = kShaderTypes, .constants = kShaderConstants, .quotes = "\"",
     .hash_preprocessor = true, .at_attributes = true},
    {.name = "cmake", .lexer = Lexer::Shell, .tokens = {"cmake", "cmakelists.txt"},
     .line_comments = {"#"},
     .keywords = {"if", "elseif", "else", "endif", "foreach", "endforeach", "while", "endwhile",
                  "function", "endfunction", "macro", "endmacro", "return", "set", "option"},
     .constants = {"ON", "OFF", "TRUE", "FALSE"}, .quotes = "\"", .dollar_variables = true,
     .comment_needs_space = true},
    {.name = "make", .lexer = Lexer::Shell, .tokens = {"makefile", "mk", "gnumakefile"},
     .line_comments = {"#"},
     .keywords = {"ifeq", "ifneq", "ifdef", "ifndef", "else", "endif", "include", "define",
                  "endef", "export", "override"},
     .quotes = "\"'", .dollar_variables = true, .comment_needs_space = true},
    {.name = "dockerfile", .lexer = Lexer::Shell, .tokens = {"dockerfile", "containerfile"},
     .line_comments = {"#"},
     .keywords = {"FROM", "RUN", "CMD", "COPY", "ADD", "ENV", "ARG", "WORKDIR", "USER", "EXPOSE",
                  "ENTRYPOINT", "VOLUME", "LABEL", "AS"},
     .quotes = "\"'", .dollar_variables = true, .comment_needs_space = true},
}};


// Linear scan; the word lists are short and each word is looked up once per token.
bool contains(const std::vector<std::string_view>& set, std::string_view word) {
  return std::find(set.begin(), set.end(), word) != set.end();
}

// --- Shared scanners ---------------------------------------------------------------------

bool ident_start(char c) {
  // Bytes of 0x80 and above count as identifier bytes, so the bytes of a multi-byte UTF-8 letter
  // stay inside one word without any decoding. The unsigned char casts keep std::isalpha and
  // std::isdigit defined for those bytes.
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool ident_char(char c) {
  return ident_start(c) || std::isdigit(static_cast<unsigned char>(c)) != 0;
}
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
// Only space and tab count as blanks. Any other whitespace character falls through to
// single-character punctuation.
bool is_space(char c) { return c == ' ' || c == '\t'; }

// Returns the index of the first non-identifier byte, or i itself when s[i] is not an identifier
// byte.
std::size_t scan_ident(std::string_view s, std::size_t i) {
  while (i < s.size() && ident_char(s[i])) ++i;
  return i;
}

// A number: digits, hexadecimal and binary forms, separators, a fraction, an exponent with
// its sign, and a type suffix (1.5e-3f, 0xFF_u8, 10n).
std::size_t scan_number(std::string_view s, std::size_t i) {
  // Any letter or digit is consumed, which lets hex digits and type suffixes ride along. Trace for
  // "1.5e-3f": 1, then a dot before a digit, then 5, then e together with its sign, then 3, then
  // f; the scan ends at 7.
  while (i < s.size()) {
    const char c = s[i];
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '\'') {
      // Taking the sign with the e keeps "1e-3" as one token. Without it, the minus would end the
      // number.
      if ((c == 'e' || c == 'E') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
        i += 2;
        continue;
      }
      // A C++ digit separator sits between digits only.
      if (c == '\'' && !(i + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])))) break;
      ++i;
    } else if (c == '.' && i + 1 < s.size() && is_digit(s[i + 1])) {
      ++i;
    } else {
      break;
    }
  }
  return i;
}

// The end of a string whose opening delimiter ends before `i`: just past `close`, or npos
// when the line ends first.
std::size_t scan_string(std::string_view s, std::size_t i, std::string_view close, bool escapes) {
  // A backslash skips the next byte, so \" does not close the string. A backslash at the end of
  // the line steps past the end, the loop exits, and the string counts as unterminated.
  while (i < s.size()) {
    if (escapes && s[i] == '\\') {
      i += 2;
      continue;
    }
    // Compares a whole delimiter, so the same function closes both " and """.
    if (s.substr(i, close.size()) == close) return i + close.size();
    ++i;
  }
  // npos means the line ended first. Each caller decides whether the string carries over to the
  // next line.
  return std::string_view::npos;
}

std::size_t skip_spaces(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

}  // namespace

// --- Highlighter -------------------------------------------------------------------------

SyntaxHighlighter SyntaxHighlighter::for_token_or_plain(std::string_view token) {
  // Lower-casing means "RS" or "Dockerfile" select their languages. Any token not found falls back
  // to the plain entry.
  const std::string key = ordane::text::ascii_lower(token);
  for (const Language& language : kLanguages) {
    if (contains(language.tokens, key)) return SyntaxHighlighter(&language);
  }
  return SyntaxHighlighter(&kLanguages[0]);
}

std::string_view SyntaxHighlighter::language() const { return language_->name; }
bool SyntaxHighlighter::is_plain() const { return language_->lexer == Lexer::Plain; }

void SyntaxState::push(std::vector<Span>& spans, std::size_t start, std::size_t end,
                       std::optional<TokenKind> kind) const {
  // Empty or reversed ranges are dropped, so callers can push a zero-width gap without checking.
  if (end <= start) return;
  // Adjacent spans of the same kind merge. For example, pushing {0,1,none} and then {1,2,none}
  // leaves a single {0,2,none}, so three spaces become one span.
  if (!spans.empty() && spans.back().kind == kind && spans.back().end == start) {
    spans.back().end = end;
    return;
  }
  spans.push_back({start, end, kind});
}

// Lexes one line, but open_ and in_fence_ carry over between calls, so lines must be fed in order
// from the top of the document.
std::vector<Span> SyntaxState::highlight_line(std::string_view line) {
  std::vector<Span> spans;
  switch (language_->lexer) {
    // An empty line produces no span at all, because push drops the empty range.
    case Lexer::Plain: push(spans, 0, line.size(), std::nullopt); break;
    case Lexer::CLike:
    // Shell-like languages reuse the C-like scanner; their differences come from the flags on the
    // language entry.
    case Lexer::Shell: clike(line, spans); break;
    case Lexer::Ini: ini(line, spans); break;
    case Lexer::Json: json(line, spans); break;
    case Lexer::Yaml: yaml(line, spans); break;
    case Lexer::Markdown: markdown(line, spans); break;
  }
  return spans;
}

// --- C-like lexer ------------------------------------------------------------------------

void SyntaxState::clike(std::string_view s, std::vector<Span>& out) {
  const Language& lang = *language_;
  std::size_t i = 0;

  // What the previous line left open.
  if (open_ == Open::BlockComment) {
    // The line continues a block comment. If the close marker is missing, the whole line is
    // comment and the state stays open for the next line.
    const std::size_t end = s.find(lang.block_close);
    if (end == std::string_view::npos) return push(out, 0, s.size(), TokenKind::Comment);
    i = end + lang.block_close.size();
    push(out, 0, i, TokenKind::Comment);
    open_ = Open::None;
  } else if (open_ == Open::String) {
    // Continues the string with the delimiter and escape rule saved on the line where it opened.
    const std::size_t end = scan_string(s, 0, string_close_, string_escapes_);
    if (end == std::string_view::npos) return push(out, 0, s.size(), TokenKind::String);
    push(out, 0, end, TokenKind::String);
    i = end;
    open_ = Open::None;
  }

  const std::size_t first = skip_spaces(s, 0);
  if (lang.hash_preprocessor && i <= first && first < s.size() && s[first] == '#') {
    // A directive runs to the end of the line, except for a trailing comment.
    std::size_t end = s.size();
    // find returns npos when a marker is absent, so the min leaves s.size(). Otherwise the
    // directive stops at the earliest line or block comment opener, and the loop below colours
    // that comment.
    for (std::string_view lc : lang.line_comments) end = std::min(end, s.find(lc, first));
    if (!lang.block_open.empty()) end = std::min(end, s.find(lang.block_open, first));
    // Indentation before the # stays plain.
    push(out, 0, first, std::nullopt);
    push(out, first, end, TokenKind::Preprocessor);
    i = end;
  }

  while (i < s.size()) {
    const char c = s[i];
    const std::size_t start = i;

    if (is_space(c)) {
      // One push per blank; push merges runs of blanks into a single span.
      push(out, i, i + 1, std::nullopt);
      ++i;
      continue;
    }
    // Comments.
    bool comment = false;
    for (std::string_view lc : lang.line_comments) {
      if (s.substr(i, lc.size()) == lc &&
          (!lang.comment_needs_space || i == 0 || is_space(s[i - 1]))) {
        comment = true;
      }
    }
    // A line comment consumes the rest of the line and leaves no open state.
    if (comment) return push(out, i, s.size(), TokenKind::Comment);
    if (!lang.block_open.empty() && s.substr(i, lang.block_open.size()) == lang.block_open) {
      // A block comment closed on the same line is coloured and scanning resumes after it. An
      // unclosed one marks the state so the next line starts inside the comment.
      const std::size_t end = s.find(lang.block_close, i + lang.block_open.size());
      if (end == std::string_view::npos) {
        open_ = Open::BlockComment;
        return push(out, i, s.size(), TokenKind::Comment);
      }
      i = end + lang.block_close.size();
      push(out, start, i, TokenKind::Comment);
      continue;
    }
    // Rust attributes #[…] and #![…].
    if (lang.rust_syntax && c == '#' && (s.substr(i, 2) == "#[" || s.substr(i, 3) == "#![")) {
      // The attribute runs to the first ']' on the line, or to the end of the line when there is
      // none.
      const std::size_t end = s.find(']', i);
      i = end == std::string_view::npos ? s.size() : end + 1;
      push(out, start, i, TokenKind::Attribute);
      continue;
    }
    // Decorators and annotations.
    if (lang.at_attributes && c == '@' && i + 1 < s.size() && ident_start(s[i + 1])) {
      // Dotted names are kept together: "@pytest.mark" is one attribute span.
      i = scan_ident(s, i + 1);
      while (i + 1 < s.size() && s[i] == '.' && ident_start(s[i + 1])) i = scan_ident(s, i + 1);
      push(out, start, i, TokenKind::Attribute);
      continue;
    }
    // Shell variables.
    if (lang.dollar_variables && c == '$' && i + 1 < s.size()) {
      const char n = s[i + 1];
      // "${HOME}" and "$(cmd)" run to their closing character. When it is missing, the variable
      // takes the rest of the line.
      if (n == '{' || n == '(') {
        const char close = n == '{' ? '}' : ')';
        const std::size_t end = s.find(close, i + 2);
        i = end == std::string_view::npos ? s.size() : end + 1;
      } else if (ident_start(n)) {
        i = scan_ident(s, i + 1);
      } else if (is_digit(n) || std::string_view("@*#?$!-").find(n) != std::string_view::npos) {
        // Positional and special parameters such as $1, $? and $# are exactly two characters long.
        i += 2;
      } else {
        // A '$' followed by anything else, such as a space, is plain punctuation.
        push(out, i, i + 1, std::nullopt);
        ++i;
        continue;
      }
      push(out, start, i, TokenKind::Variable);
      continue;
    }
    // Strings.
    if (lang.triple_quotes && (s.substr(i, 3) == "\"\"\"" || s.substr(i, 3) == "'''")) {
      const std::string_view close = s.substr(i, 3) == "\"\"\"" ? "\"\"\"" : "'''";
      const std::size_t end = scan_string(s, i + 3, close, true);
      if (end == std::string_view::npos) {
        open_ = Open::String;
        // close refers to one of the string literals above, which outlive this line. The saved
        // view therefore stays valid for the next call.
        string_close_ = close;
        string_escapes_ = true;
        return push(out, i, s.size(), TokenKind::String);
      }
      i = end;
      push(out, start, i, TokenKind::String);
      continue;
    }
    if (lang.quotes.find(c) != std::string_view::npos) {
      // Shell single quotes and Go raw strings take no escapes.
      const bool raw = (lang.lexer == Lexer::Shell && c == '\'') || (lang.name == "go" && c == '`');
      const std::string_view close = s.substr(i, 1);
      const std::size_t end = scan_string(s, i + 1, close, !raw);
      if (end == std::string_view::npos) {
        // Template literals and raw strings go on to the next line; others end with it.
        if (c == '`' || (lang.lexer == Lexer::Shell)) {
          open_ = Open::String;
          // Stored as a literal rather than close, because close views the current line, which the
          // next call may no longer hold.
          string_close_ = c == '`' ? std::string_view("`") : c == '"' ? std::string_view("\"") : std::string_view("'");
          string_escapes_ = !raw;
        }
        return push(out, i, s.size(), TokenKind::String);
      }
      i = end;
      push(out, start, i, TokenKind::String);
      continue;
    }
    if (lang.char_literals && c == '\'') {
      const std::size_t end = scan_string(s, i + 1, "'", true);
      // Rust lifetimes and labels: 'a not followed by a closing quote.
      if (lang.rust_syntax && i + 1 < s.size() && ident_start(s[i + 1]) &&
          (end == std::string_view::npos || end > scan_ident(s, i + 1) + 1)) {
        i = scan_ident(s, i + 1);
        push(out, start, i, TokenKind::Variable);
        continue;
      }
      // An unterminated character literal colours to the end of the line but does not carry over.
      i = end == std::string_view::npos ? s.size() : end;
      push(out, start, i, TokenKind::Char);
      continue;
    }
    // Numbers.
    if (is_digit(c) || (c == '.' && i + 1 < s.size() && is_digit(s[i + 1]) &&
                        (i == 0 || !ident_char(s[i - 1])))) {
      i = scan_number(s, i);
      push(out, start, i, TokenKind::Number);
      continue;
    }
    // Words.
    if (ident_start(c) || (lang.name == "javascript" && c == '$')) {
      i = scan_ident(s, i + 1);
      const std::string_view word = s.substr(start, i - start);
      std::optional<TokenKind> kind;
      const std::size_t next = skip_spaces(s, i);
      // "FOO=1 cmd" marks FOO as a variable. The '=' must come right after the word, and the word
      // must start the line or follow a blank.
      if (lang.lexer == Lexer::Shell && i < s.size() && s[i] == '=' &&
          (start == 0 || is_space(s[start - 1]))) {
        kind = TokenKind::Variable;  // NAME=value
      } else if (contains(lang.keywords, word)) {
        kind = TokenKind::Keyword;
      } else if (contains(lang.constants, word)) {
        kind = TokenKind::Constant;
      } else if (contains(lang.types, word)) {
        kind = TokenKind::Type;
      } else if (lang.rust_syntax && i < s.size() && s[i] == '!') {
        ++i;
        kind = TokenKind::Preprocessor;  // macro!
      } else if (next < s.size() && s[next] == '(') {
        kind = TokenKind::Function;
      } else if (lang.capitalized_types && std::isupper(static_cast<unsigned char>(word[0])) != 0) {
        const bool all_caps = std::all_of(word.begin(), word.end(), [](char ch) {
          return std::isupper(static_cast<unsigned char>(ch)) != 0 || is_digit(ch) || ch == '_';
        });
        // "MAX_SIZE" becomes a constant and "HashMap" a type. A single capital such as "T" counts
        // as a type, because constants need at least two characters.
        kind = all_caps && word.size() > 1 ? TokenKind::Constant : TokenKind::Type;
      }
      push(out, start, i, kind);
      continue;
    }
    // Any other character is single-character plain punctuation.
    push(out, i, i + 1, std::nullopt);
    ++i;
  }
}

// --- INI and TOML ------------------------------------------------------------------------

namespace {

// A value after "=" or ":": strings, numbers, constants; the rest plain.
void value_spans(const SyntaxState& state, std::string_view s, std::size_t i,
                 const Language& lang, std::vector<Span>& out,
                 void (SyntaxState::*push)(std::vector<Span>&, std::size_t, std::size_t,
                                           std::optional<TokenKind>) const) {
  // push is passed as a member pointer and called on state, so these spans merge exactly like the
  // lexers' own.
  while (i < s.size()) {
    const std::size_t start = i;
    const char c = s[i];
    // Structural punctuation stays plain, one character at a time.
    if (is_space(c) || c == ',' || c == '[' || c == ']' || c == '{' || c == '}') {
      (state.*push)(out, i, i + 1, std::nullopt);
      ++i;
      continue;
    }
    // The character must be one of the language's own markers and must start the line or follow a
    // blank. So "a=b#c" keeps the # inside the value.
    if ((c == '#' || c == ';') && contains(lang.line_comments, s.substr(i, 1)) &&
        (i == 0 || is_space(s[i - 1]))) {
      return (state.*push)(out, i, s.size(), TokenKind::Comment);
    }
    if (lang.quotes.find(c) != std::string_view::npos) {
      // Double-quoted strings take escapes and single-quoted ones do not. Unterminated strings
      // colour to the end of the line without carrying over.
      const std::size_t end = scan_string(s, i + 1, s.substr(i, 1), c == '"');
      i = end == std::string_view::npos ? s.size() : end;
      (state.*push)(out, start, i, TokenKind::String);
      continue;
    }
    std::size_t end = i;
    while (end < s.size() && !is_space(s[end]) && s[end] != ',' && s[end] != ']' && s[end] != '}') ++end;
    const std::string_view word = s.substr(i, end - i);
    std::optional<TokenKind> kind;
    if (contains(lang.constants, word)) {
      kind = TokenKind::Constant;
    } else if (!word.empty() && (is_digit(word[0]) || ((word[0] == '-' || word[0] == '+') && word.size() > 1 && is_digit(word[1])))) {
      kind = TokenKind::Number;
    } else if (!word.empty() && (word[0] == '&' || word[0] == '*') && word.size() > 1 && lang.lexer == Lexer::Yaml) {
      kind = TokenKind::Variable;
    }
    (state.*push)(out, i, end, kind);
    i = end;
  }
}

}  // namespace

void SyntaxState::ini(std::string_view s, std::vector<Span>& out) {
  const Language& lang = *language_;
  // Resumes a TOML multi-line string. After it closes, the rest of the line is scanned as a value.
  if (open_ == Open::String) {
    const std::size_t end = scan_string(s, 0, string_close_, string_escapes_);
    if (end == std::string_view::npos) return push(out, 0, s.size(), TokenKind::String);
    push(out, 0, end, TokenKind::String);
    open_ = Open::None;
    return value_spans(*this, s, end, lang, out, &SyntaxState::push);
  }
  const std::size_t first = skip_spaces(s, 0);
  push(out, 0, first, std::nullopt);
  // A blank line ends here, after its indentation.
  if (first >= s.size()) return;
  // These comment characters are fixed here rather than taken from the language's list.
  if (s[first] == '#' || s[first] == ';') return push(out, first, s.size(), TokenKind::Comment);
  if (s[first] == '[') {
    // The last ']' on the line ends the header, so "[[bin]]" is coloured whole. Anything after it,
    // such as a trailing comment, is scanned as a value.
    const std::size_t close = s.rfind(']');
    const std::size_t end = close == std::string_view::npos || close < first ? s.size() : close + 1;
    push(out, first, end, TokenKind::Tag);
    return value_spans(*this, s, end, lang, out, &SyntaxState::push);
  }
  const std::size_t eq = s.find_first_of("=:", first);
  if (eq == std::string_view::npos) return value_spans(*this, s, first, lang, out, &SyntaxState::push);
  std::size_t key_end = eq;
  while (key_end > first && is_space(s[key_end - 1])) --key_end;
  push(out, first, key_end, TokenKind::Attribute);
  push(out, key_end, eq + 1, std::nullopt);
  // TOML's multi-line strings.
  const std::size_t v = skip_spaces(s, eq + 1);
  push(out, eq + 1, v, std::nullopt);
  // A triple-quoted string is recognised only right after the separator. A double-quoted one takes
  // escapes and a single-quoted one does not.
  for (std::string_view triple : {std::string_view("\"\"\""), std::string_view("'''")}) {
    if (s.substr(v, 3) == triple) {
      const std::size_t end = scan_string(s, v + 3, triple, triple[0] == '"');
      if (end == std::string_view::npos) {
        open_ = Open::String;
        string_close_ = triple;
        string_escapes_ = triple[0] == '"';
        return push(out, v, s.size(), TokenKind::String);
      }
      push(out, v, end, TokenKind::String);
      return value_spans(*this, s, end, lang, out, &SyntaxState::push);
    }
  }
  // Anything else after the separator is an ordinary value.
  value_spans(*this, s, v, lang, out, &SyntaxState::push);
}

// --- JSON --------------------------------------------------------------------------------

void SyntaxState::json(std::string_view s, std::vector<Span>& out) {
  const Language& lang = *language_;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const char c = s[i];
    if (c == '"') {
      const std::size_t end = scan_string(s, i + 1, "\"", true);
      i = end == std::string_view::npos ? s.size() : end;
      // A string followed by a colon is a key.
      const std::size_t next = skip_spaces(s, i);
      // A string whose next non-blank character is ':' is a key. For example, "name" : 1 colours
      // "name" as an attribute.
      push(out, start, i, next < s.size() && s[next] == ':' ? TokenKind::Attribute : TokenKind::String);
      continue;
    }
    // Line comments are accepted, as in jsonc files.
    if (s.substr(i, 2) == "//") return push(out, i, s.size(), TokenKind::Comment);
    if (is_digit(c) || (c == '-' && i + 1 < s.size() && is_digit(s[i + 1]))) {
      // Scanning from i + 1 keeps a leading minus in the token. "-1.5e3" is one number from the
      // minus through the 3.
      i = scan_number(s, i + 1);
      push(out, start, i, TokenKind::Number);
      continue;
    }
    if (ident_start(c)) {
      i = scan_ident(s, i);
      const std::string_view word = s.substr(start, i - start);
      // Bare words are either constants from the language's list or plain.
      push(out, start, i, contains(lang.constants, word) ? std::optional(TokenKind::Constant) : std::nullopt);
      continue;
    }
    push(out, i, i + 1, std::nullopt);
    ++i;
  }
}

// --- YAML --------------------------------------------------------------------------------

void SyntaxState::yaml(std::string_view s, std::vector<Span>& out) {
  const Language& lang = *language_;
  std::size_t i = skip_spaces(s, 0);
  push(out, 0, i, std::nullopt);
  if (i >= s.size()) return;
  // A comment line is recognised only when # is its first non-blank character. Later comments are
  // found by value_spans.
  if (s[i] == '#') return push(out, i, s.size(), TokenKind::Comment);
  // Document markers count only at column 0. The three marker characters are tagged and the rest
  // of the line is a value.
  if (i == 0 && (s.starts_with("---") || s.starts_with("..."))) {
    push(out, 0, 3, TokenKind::Tag);
    return value_spans(*this, s, 3, lang, out, &SyntaxState::push);
  }
  // List markers.
  while (i + 1 <= s.size() && s[i] == '-' && (i + 1 == s.size() || is_space(s[i + 1]))) {
    push(out, i, i + 1, TokenKind::Preprocessor);
    const std::size_t next = skip_spaces(s, i + 1);
    push(out, i + 1, next, std::nullopt);
    i = next;
  }
  // A key: text up to ": " or a final ":", outside quotes.
  std::size_t key_end = std::string_view::npos;
  // A line whose content starts with a quote, brace or bracket gets no key, so a quoted key such
  // as "a": 1 is read as a plain value.
  if (i < s.size() && s[i] != '"' && s[i] != '\'' && s[i] != '{' && s[i] != '[') {
    for (std::size_t k = i; k < s.size(); ++k) {
      if (s[k] == ':' && (k + 1 == s.size() || is_space(s[k + 1]))) {
        key_end = k;
        break;
      }
      if (s[k] == '#' && k > i && is_space(s[k - 1])) break;
    }
  }
  if (key_end != std::string_view::npos) {
    push(out, i, key_end, TokenKind::Attribute);
    push(out, key_end, key_end + 1, std::nullopt);
    i = key_end + 1;
  }
  // The remainder, including any trailing comment, is scanned as a value.
  value_spans(*this, s, i, lang, out, &SyntaxState::push);
}

// --- Markdown ----------------------------------------------------------------------------

void SyntaxState::markdown(std::string_view s, std::vector<Span>& out) {
  const std::size_t first = skip_spaces(s, 0);
  const bool fence = s.substr(first, 3) == "```" || s.substr(first, 3) == "~~~";
  if (fence) {
    // Fence lines toggle the state, and both they and every line between fences colour as String.
    // The code inside a fence is not highlighted by language.
    in_fence_ = !in_fence_;
    return push(out, 0, s.size(), TokenKind::String);
  }
  if (in_fence_) return push(out, 0, s.size(), TokenKind::String);
  push(out, 0, first, std::nullopt);
  if (first >= s.size()) return;
  std::size_t i = first;
  if (s[i] == '#') {
    std::size_t hashes = i;
    while (hashes < s.size() && s[hashes] == '#') ++hashes;
    // A heading is a run of # followed by a blank or the end of the line. "#tag" is not a heading
    // and falls through to inline scanning.
    if (hashes == s.size() || is_space(s[hashes])) return push(out, i, s.size(), TokenKind::Tag);
  }
  // A block quote colours the whole line.
  if (s[i] == '>') return push(out, i, s.size(), TokenKind::Comment);
  // List markers: "-", "*", "+" or "1." followed by a space.
  if ((s[i] == '-' || s[i] == '*' || s[i] == '+') && i + 1 < s.size() && is_space(s[i + 1])) {
    push(out, i, i + 1, TokenKind::Preprocessor);
    ++i;
  } else if (is_digit(s[i])) {
    std::size_t k = i;
    while (k < s.size() && is_digit(s[k])) ++k;
    // An ordered marker needs digits, then '.' or ')', then a blank. For "12. item" the marker
    // covers "12." and scanning resumes at the blank.
    if (k + 1 < s.size() && (s[k] == '.' || s[k] == ')') && is_space(s[k + 1])) {
      push(out, i, k + 1, TokenKind::Preprocessor);
      i = k + 1;
    }
  }
  while (i < s.size()) {
    const std::size_t start = i;
    const char c = s[i];
    if (c == '`') {
      const std::size_t end = s.find('`', i + 1);
      // Inline code runs to the next backtick, or to the end of the line when there is none.
      i = end == std::string_view::npos ? s.size() : end + 1;
      push(out, start, i, TokenKind::String);
      continue;
    }
    if ((c == '*' || c == '_') && i + 1 < s.size() && s[i + 1] == c) {
      // For "**a**" the closing pair is found at 3, so the bold span covers 0 to 5. An unmatched
      // pair falls through to the emphasis check below.
      const std::size_t end = s.find(s.substr(i, 2), i + 2);
      if (end != std::string_view::npos) {
        i = end + 2;
        push(out, start, i, TokenKind::Keyword);
        continue;
      }
    }
    if ((c == '*' || c == '_') && i + 1 < s.size() && !is_space(s[i + 1]) &&
        (c == '*' || i == 0 || !ident_char(s[i - 1]))) {
      const std::size_t end = s.find(c, i + 1);
      if (end != std::string_view::npos && end > i + 1) {
        i = end + 1;
        push(out, start, i, TokenKind::Type);
        continue;
      }
    }
    if (c == '[') {
      const std::size_t close = s.find(']', i + 1);
      // A link needs '(' right after ']'. The bracketed text colours as Function and the
      // parenthesised target as Variable.
      if (close != std::string_view::npos && close + 1 < s.size() && s[close + 1] == '(') {
        const std::size_t paren = s.find(')', close + 2);
        if (paren != std::string_view::npos) {
          push(out, start, close + 1, TokenKind::Function);
          push(out, close + 1, paren + 1, TokenKind::Variable);
          i = paren + 1;
          continue;
        }
      }
    }
    // Any other character, including an unmatched '[', stays plain.
    push(out, i, i + 1, std::nullopt);
    ++i;
  }
}

}  // namespace norv_ui::widget::code_editor::syntax
