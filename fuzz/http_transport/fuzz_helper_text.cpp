// Parses arbitrary helper texts. Surrounding blanks never change the result, and re-quoting an
// executable for the shell never adds shell syntax: a text free of it must still be runnable
// without a shell.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http_transport/helper.hpp"

namespace {

bool has_shell_characters(std::string_view text) {
  return text.find_first_of("$`&()*;<>?[~|") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ordane::http_transport::HelperForm;
  using ordane::http_transport::parse_helper;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse_helper(text);
  const auto padded = parse_helper(" \t" + std::string(text) + "\n ");
  if (parsed.has_value() != padded.has_value()) std::abort();
  if (!parsed) {
    if (parsed.error() != padded.error()) std::abort();
    return 0;
  }
  if (*parsed != *padded) std::abort();
  if (parsed->form != HelperForm::Shell && !has_shell_characters(text) &&
      ordane::http_transport::needs_shell(parsed->shell_command)) {
    std::abort();
  }
  return 0;
}
