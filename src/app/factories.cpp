#include "app/factories.hpp"

#include <cstdlib>

#include "app/demo_root.hpp"

namespace ordane::app {

std::unique_ptr<norv_ui::widget::RootWidget> build_app(Layout layout,
                                                       const std::optional<std::string>& shot) {
  // A start without a repository shows the demonstration data; the narrow screenshot starts
  // with the navigation flap revealed. Both are process-wide requests made before anything
  // reads the environment.
  if (std::getenv("ORDANE_REPO") == nullptr) ::setenv("ORDANE_SAMPLE", "1", 1);
  if (layout == Layout::Narrow) ::setenv("ORDANE_FLAP_OPEN", "1", 1);
  return make_demo_root(shot);
}

std::unique_ptr<norv_ui::widget::RootWidget> build_app_from_environment() {
  return make_demo_root(std::nullopt);
}

}  // namespace ordane::app
