// The main of every test binary: an isolated HOME, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fixture.hpp"

// What the leak checker of sanitizer builds passes over, for every test binary (other builds
// never call this hook). None of it is our code:
// - libgit2 1.5 leaks PCRE2 match data whenever a pattern it matches internally (remote
//   look-ups, configuration sections, hunk headings) finds no match;
// - fontconfig, FreeType and Qt keep process-lifetime caches (font sets, the GUI application the
//   toolkit creates once) that are never freed by design.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpcre2-8.so\n"
         "leak:libfontconfig.so\n"
         "leak:libfreetype.so\n"
         "leak:libQt6Gui.so\n"
         "leak:libQt6Core.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ordane::test::TempDir home("ordane-home");
  ordane::test::write_file(home / ".gitconfig",
                           "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n");
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  unsetenv("GIT_DIR");
  unsetenv("GIT_WORK_TREE");
  return RUN_ALL_TESTS();
}
