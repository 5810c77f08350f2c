#include "framework/log.hpp"

#include <errno.h>

#include <cstdio>
#include <string>

namespace norv_runtime::log {

void warning(std::string_view event, std::string_view detail) {
  std::string line(program_invocation_short_name);
  line += ": warning: ";
  line += event;
  if (!detail.empty()) {
    line += ": ";
    line += detail;
  }
  line += '\n';
  // One write, so that lines from two threads never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace norv_runtime::log
