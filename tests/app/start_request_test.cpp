// The start request: what the environment and the command line ask of a start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "app/launch_config.hpp"
#include "app/start_request.hpp"
#include "support/fixture.hpp"

namespace ordane::app {
namespace {

EnvironmentLookup environment(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

TEST(StartRequest, ReadsEachVariableByItsOwnRule) {
  struct Row {
    std::map<std::string, std::string> variables;
    StartRequest expected;
  } rows[] = {
      {{}, {}},
      {{{"ORDANE_REPO", "/r"}}, {.repository = "/r"}},
      // An empty repository is still a request; its bytes are kept as they are.
      {{{"ORDANE_REPO", ""}}, {.repository = ""}},
      {{{"ORDANE_REPO", "/r\xff"}}, {.repository = "/r\xff"}},
      // Flags: anything but empty or "0".
      {{{"ORDANE_SAMPLE", "1"}}, {.sample = true}},
      {{{"ORDANE_SAMPLE", "yes"}}, {.sample = true}},
      {{{"ORDANE_SAMPLE", "0"}}, {}},
      {{{"ORDANE_SAMPLE", ""}}, {}},
      {{{"ORDANE_FLAP_OPEN", "1"}}, {.flap_open = true}},
      {{{"ORDANE_FLAP_OPEN", ""}}, {}},
      {{{"ORDANE_FLAP_OPEN", "0"}}, {}},
      // Split: presence alone, the empty value included.
      {{{"ORDANE_SPLIT", ""}}, {.split = true}},
      {{{"ORDANE_SPLIT", "0"}}, {.split = true}},
      // Screens: "panels" is the branches screen; the screenshot name "branches" is not.
      {{{"ORDANE_SCREEN", "history"}}, {.screen = model::Screen::History}},
      {{{"ORDANE_SCREEN", "panels"}}, {.screen = model::Screen::Branches}},
      {{{"ORDANE_SCREEN", "branches"}}, {}},
      {{{"ORDANE_SCREEN", "History"}}, {}},
      // A value that is not UTF-8 is no value at all; a path keeps its bytes.
      {{{"ORDANE_SPLIT", "\xff"}}, {}},
      {{{"ORDANE_SAMPLE", "1\xff"}}, {}},
      {{{"ORDANE_FLAP_OPEN", "\xc3"}}, {}},
      {{{"ORDANE_SCREEN", "history\xff"}}, {}},
      {{{"ORDANE_REPO", "/r\xff"}, {"ORDANE_SPLIT", "\xff"}}, {.repository = "/r\xff"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(read_start_request(std::nullopt, environment(row.variables)), row.expected)
        << ::testing::PrintToString(row.variables);
  }
  const StartRequest shot = read_start_request("history", environment({{"ORDANE_SCREEN", "panels"}}));
  EXPECT_EQ(shot.screenshot, "history");
  EXPECT_EQ(shot.screen, model::Screen::Branches);
}

// Restores the variables a start writes.
class StartEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {kRepositoryVariable, kSampleVariable, kFlapOpenVariable}) ::unsetenv(name);
  }
  void TearDown() override { SetUp(); }
};

TEST_F(StartEnvironment, PreparedStartDefaultsToTheSampleAndOpensTheNarrowFlap) {
  ::setenv(kSampleVariable, "0", 1);
  const StartRequest regular = prepare_start(Layout::Regular, "commit");
  EXPECT_TRUE(regular.sample) << "a start without a repository shows the demonstration";
  EXPECT_FALSE(regular.flap_open);
  EXPECT_EQ(regular.screenshot, "commit");

  ::setenv(kRepositoryVariable, "/somewhere", 1);
  ::setenv(kSampleVariable, "0", 1);
  const StartRequest narrow = prepare_start(Layout::Narrow, std::nullopt);
  EXPECT_EQ(narrow.repository, "/somewhere");
  EXPECT_FALSE(narrow.sample);
  EXPECT_TRUE(narrow.flap_open);
  EXPECT_STREQ(std::getenv(kFlapOpenVariable), "1") << "later readers see the flap request";
}

TEST_F(StartEnvironment, PositionalArgumentIsTheRepositoryForEveryLaterReader) {
  norv_ui::launch::LaunchArgs args;
  args.set_positional("/elsewhere/repo");
  EXPECT_EQ(handle_launch_args(args).kind(), norv_ui::launch::HookResult::Kind::NotHandled);
  EXPECT_STREQ(std::getenv(kRepositoryVariable), "/elsewhere/repo");
  EXPECT_EQ(read_start_request(std::nullopt).repository, "/elsewhere/repo");

  // Without one, a repository from the environment stays.
  ::setenv(kRepositoryVariable, "/from/env", 1);
  EXPECT_EQ(handle_launch_args(norv_ui::launch::LaunchArgs()).kind(),
            norv_ui::launch::HookResult::Kind::NotHandled);
  EXPECT_STREQ(std::getenv(kRepositoryVariable), "/from/env");
}

TEST(StartRequest, WorkingPathFallsBackToTheCurrentFolderOnlyWithoutARequest) {
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(working_path({.repository = "/r"}), "/r");
  EXPECT_EQ(working_path({}), cwd);
  EXPECT_EQ(working_path({.repository = "/r\xff"}), "/r\xff") << "a path that is not text is still that path";
}

}  // namespace
}  // namespace ordane::app
