// The main of every test binary: an isolated HOME, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "support/fixture.hpp"

namespace {

// A death test run in a fresh process of its own inherits the HOME its parent made, and usually
// ends without unwinding main: a folder made here would be left behind.
bool runs_one_death_test(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("--gtest_internal_run_death_test")) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool inherits_home = runs_one_death_test(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<ordane::test::TempDir> home;
  if (!inherits_home) {
    home = std::make_unique<ordane::test::TempDir>("ordane-home");
    ordane::test::write_file(*home / ".gitconfig",
                             "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n");
    setenv("HOME", home->path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (*home / ".config").c_str(), 1);
  }
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  unsetenv("GIT_DIR");
  unsetenv("GIT_WORK_TREE");
  return RUN_ALL_TESTS();
}
