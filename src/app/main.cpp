#include <malloc.h>

#include "app/launch_config.hpp"
#include "app/messages.hpp"

int main(int argc, char** argv) {
  // One heap for all threads. The repository loads on a thread of its own while the fonts get
  // ready, and a heap of that thread's own grows one page range at a time, a system call each:
  // thousands of them for one large repository.
  mallopt(M_ARENA_MAX, 1);
  ordane::app::start(ordane::app::message_bundles(), argc, argv);
}
