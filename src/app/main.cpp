#include "app/launch_config.hpp"
#include "app/messages.hpp"

int main(int argc, char** argv) { ordane::app::start(ordane::app::message_bundles(), argc, argv); }
