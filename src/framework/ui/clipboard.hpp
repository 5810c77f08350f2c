// The system clipboard's text, for controls that copy something for the user.
#pragma once

#include <string>

namespace norv_ui::clipboard {

void set_text(const std::string& text);
// The clipboard's text; empty when it holds none.
std::string text();

}  // namespace norv_ui::clipboard
