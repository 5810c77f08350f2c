// The runtime's log: events worth a line on standard error that nobody is shown otherwise.
#pragma once

#include <string_view>

namespace norv_runtime::log {

// Writes "PROGRAM: warning: EVENT: DETAIL" (without ": DETAIL" when it is empty) as one line
// on standard error.
void warning(std::string_view event, std::string_view detail = {});

}  // namespace norv_runtime::log
