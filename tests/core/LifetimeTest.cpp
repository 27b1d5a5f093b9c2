#include <gtest/gtest.h>

#include <string>

#include "Process.h"
#include "ScopedWorkingDirectory.h"

namespace {

// A child that hangs at exit (workers never stopped) is killed and fails with 124.
CommandResult RunChild(const std::string& scenario) {
    return RunCommand(std::string("timeout 60 '") + VESK_LIFETIME_CHILD + "' " + scenario);
}

// The process exits without VSK_OnDestroy_PC while a pool task still uses the singletons.
TEST(Lifetime, ExitStopsTheWorkersBeforeAnySingletonIsDestroyed) {
    ScopedWorkingDirectory directory;
    for (const char* scenario : {"probe-first", "probe-last", "connect-then-start", "start-then-connect"}) {
        const CommandResult result = RunChild(scenario);
        EXPECT_EQ(result.exitCode, 0) << scenario << "\n" << result.output;
        if (std::string(scenario).rfind("probe", 0) == 0) {
            EXPECT_NE(result.output.find("probe destroyed after the workers"), std::string::npos) << result.output;
        }
    }
}

TEST(Lifetime, RacingStartAndConnectCreateOnePoolOfThree) {
    ScopedWorkingDirectory directory;
    for (int run = 0; run < 8; ++run) {
        const CommandResult result = RunChild("race");
        ASSERT_EQ(result.exitCode, 0) << "run " << run << "\n" << result.output;
    }
}

TEST(Lifetime, AddTaskWithoutPoolLogsAndDropsTheTask) {
    const CommandResult result = RunChild("no-pool");
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

}  // namespace
