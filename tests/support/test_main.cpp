// The main of every test binary: an isolated HOME, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fixture.hpp"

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
