// The entry point of the command-line module, which the `ordane` program loads for the modes
// that need no window (front_main.cpp).
#include "app/cli.hpp"
#include "app/messages.hpp"

extern "C" [[gnu::visibility("default")]] int ordane_cli_main(int argc, char** argv) {
  return ordane::app::run_without_window(ordane::app::message_bundles(), argc, argv);
}
