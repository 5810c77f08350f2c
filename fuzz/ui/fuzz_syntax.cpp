// Syntax colouring reads file content straight from repositories. The first input byte picks a
// language; the rest is coloured line by line with one state carried across the lines, as the
// diff view's neighbours would, and every line's spans must cover it whole, in order.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/ui/syntax.hpp"

namespace syntax = norv_ui::widget::code_editor::syntax;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kTokens[] = {
      "c", "cpp", "rs", "py", "js", "ts", "go", "java", "sh", "toml", "ini", "json",
      "yaml", "md", "wgsl", "glsl", "Makefile", "text", "unknown"};
  if (size == 0) return 0;
  const auto highlighter =
      syntax::SyntaxHighlighter::for_token_or_plain(kTokens[data[0] % std::size(kTokens)]);
  syntax::SyntaxState state = highlighter.start();
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  while (true) {
    const std::size_t feed = rest.find('\n');
    const std::string_view line = rest.substr(0, feed);
    std::size_t covered = 0;
    for (const syntax::Span& span : state.highlight_line(line)) {
      if (span.start != covered || span.end < span.start || span.end > line.size()) std::abort();
      covered = span.end;
    }
    if (covered != line.size()) std::abort();
    if (feed == std::string_view::npos) break;
    rest.remove_prefix(feed + 1);
  }
  return 0;
}
