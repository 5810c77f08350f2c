// A small root widget that stands in for the application object until the real window
// exists: a title, the requested screen's name, a few texts and symbols, a button and a text
// input. It exercises the toolkit end to end (drawing, input, accessibility, screenshots).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "framework/ui/root.hpp"

namespace ordane::app {

std::unique_ptr<norv_ui::widget::RootWidget> make_demo_root(std::optional<std::string> screen);

}  // namespace ordane::app
