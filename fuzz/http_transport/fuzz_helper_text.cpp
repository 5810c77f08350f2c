// Parses arbitrary helper texts. Whatever form a text takes, the command line given to the
// shell must split into exactly the program and arguments run without one: that is what keeps
// the re-quoted Windows executables and the named helpers honest.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/words.hpp"
#include "http_transport/helper.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ordane::http_transport::HelperForm;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ordane::http_transport::needs_shell(text);
  const auto parsed = ordane::http_transport::parse_helper(text);
  if (!parsed) return 0;
  if (!parsed->shell_command.ends_with(" get")) std::abort();
  (void)ordane::http_transport::needs_shell(parsed->shell_command);
  if (parsed->form == HelperForm::Shell) {
    if (!parsed->program.empty() || !parsed->arguments.empty()) std::abort();
    return 0;
  }
  std::vector<std::string> direct{parsed->program};
  direct.insert(direct.end(), parsed->arguments.begin(), parsed->arguments.end());
  const auto split = ordane::text::split_posix_words(parsed->shell_command);
  if (!split || *split != direct) std::abort();
  return 0;
}
