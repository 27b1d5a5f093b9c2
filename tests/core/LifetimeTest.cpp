/*
 * Runs each lifetime scenario in a separate helper process, so each one starts with fresh
 * singletons and static state. The tests judge each run by its exit code and its collected output.
 * A missing exit code means the child never finished within the timeout.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "ChildProcess.h"
#include "ScopedWorkingDirectory.h"

namespace {

using vesk::test::ChildProcess;

struct ChildResult {
    std::optional<int> exitCode;  // none: the child hung, e.g. at exit waiting for its workers
    std::string output;
};

// Reads stdout line by line until ReadLine gives nothing, then appends stderr, then waits up to 60
// s for the exit code.
ChildResult RunChild(const std::string& scenario) {
    constexpr auto kTimeout = std::chrono::seconds(60);
    ChildProcess child(VESK_LIFETIME_CHILD, {scenario});
    ChildResult result;
    while (std::optional<std::string> line = child.ReadLine(kTimeout)) {
        result.output += *line + "\n";
    }
    result.output += child.ReadError(kTimeout);
    result.exitCode = child.Wait(kTimeout);
    return result;
}

// The process exits without VSK_OnDestroy_PC while a pool task still uses the singletons.
TEST(Lifetime, ExitStopsTheWorkersBeforeAnySingletonIsDestroyed) {
    vesk::test::ScopedWorkingDirectory directory;
    // Every scenario returns from main while a pool task still runs, so only a clean exit path
    // yields code 0.
    for (const char* scenario : {"probe-first", "probe-last", "connect-then-start", "start-then-connect"}) {
        const ChildResult result = RunChild(scenario);
        EXPECT_EQ(result.exitCode, 0) << scenario << "\n" << result.output;
        // A prefix test: only the probe scenarios print the probe line.
        if (std::string(scenario).rfind("probe", 0) == 0) {
            EXPECT_NE(result.output.find("probe destroyed after the workers"), std::string::npos) << result.output;
        }
    }
}

TEST(Lifetime, RacingStartAndConnectCreateOnePoolOfThree) {
    vesk::test::ScopedWorkingDirectory directory;
    // Eight runs, since a single run may miss the interleaving that would create a second pool.
    for (int run = 0; run < 8; ++run) {
        const ChildResult result = RunChild("race");
        ASSERT_EQ(result.exitCode, 0) << "run " << run << "\n" << result.output;
    }
}

TEST(Lifetime, AddTaskWithoutPoolLogsAndDropsTheTask) {
    const ChildResult result = RunChild("no-pool");
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

}  // namespace
