#include "app/launch_config.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "actions/vocabulary.hpp"
#include "app/cli.hpp"
#include "app/factories.hpp"
#include "app/messages.hpp"
#include "app/start_request.hpp"
#include "framework/persist.hpp"
#include "framework/ui/headless.hpp"
#include "framework/ui/state.hpp"

namespace ordane::app {

using norv_ui::launch::HookResult;
using norv_ui::launch::LaunchArgs;

namespace {

HistoryShot history_shot(const LaunchArgs& args) { return {args.value(kSelectOption), args.value(kFilterOption)}; }

// The window for a start: with the history screenshot, what --select and --filter ask.
std::unique_ptr<ui::OrdaneApp> app_for(Layout layout, const LaunchArgs& args) {
  auto app = build_app(layout, args.shot());
  if (args.shot() == "history") show_history_shot(*app, history_shot(args));
  return app;
}

HookResult shots_narrow(const LaunchArgs& args, const std::string& file) {
  auto root = app_for(Layout::Narrow, args);
  norv_ui::state::State state = norv_ui::state::State::create();
  Status written;
  {
    auto harness = norv_ui::headless::FrameHarness::new_with_theme(
        state, *root, kNarrowShotSize.width, kNarrowShotSize.height,
        norv_ui::launch::shot_theme(args), args.scale());
    written = harness.render_png(file);
  }
  // A file that could not be written is a failure, not a success to announce.
  if (!written) return HookResult::failed("could not write shot to " + file);
  std::printf("ordane: wrote shot to %s\n", file.c_str());
  return args.wants_shot_out() ? HookResult::not_handled() : HookResult::handled();
}

}  // namespace

norv_ui::launch::WindowSize default_window_size() { return norv_ui::launch::kDefaultWindowSize; }

void configure_window(norv_ui::app::App& app) {
  app.set_window_title(std::string(kWindowTitle));
  // The view-setting type can only be taken once per registry; a second window set-up on the
  // same registry keeps the first registration, which does the same.
  (void)actions::register_action_types(app.action_registry_mut());
  if (auto* window = dynamic_cast<ui::OrdaneApp*>(&app.root())) {
    window->publish_actions(app.action_registry_mut(), app.state());
  }
}

HookResult handle_launch_args(const LaunchArgs& args) {
  if (HookResult result = handle_cli_args(args); result.kind() != HookResult::Kind::NotHandled) return result;
  if ((args.has(kSelectOption) || args.has(kFilterOption)) && args.shot() != "history") {
    return HookResult::usage("--select and --filter need --shot history");
  }
  if (auto file = args.value(kShotsNarrowOption)) return shots_narrow(args, *file);
  return HookResult::not_handled();
}

norv_ui::launch::LaunchConfig make_launch_config() {
  norv_ui::launch::LaunchConfig config;
  static_cast<norv_ui::launch::CommandLine&>(config) = command_line();
  config.factory = [](const LaunchArgs& args) { return app_for(Layout::Regular, args); };
  config.plain_factory = std::make_unique<norv_ui::launch::PlainFactory>(
      [] { return build_app_from_environment(); });
  config.configure_window = configure_window;
  config.handle_launch_args = handle_launch_args;
  config.default_window_size = default_window_size;
  config.persist_open = [](std::string_view app_id) { return norv_ui::persist::open(app_id); };
  return config;
}

void start(std::span<const norv_ui::i18n::Bundle> bundles, int argc, char** argv) {
  // The catalogue comes first: nothing else exists yet when it fails.
  if (auto installed = norv_ui::i18n::I18nManager::install_system(kDefaultLocale, bundles); !installed) {
    std::fprintf(stderr, "Ordane locale initialization failed: %s\n",
                 installed.error().outermost().c_str());
    std::exit(1);
  }
  norv_ui::launch::run_or_exit(make_launch_config(), argc, argv);
}

}  // namespace ordane::app
