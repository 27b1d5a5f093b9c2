// No encoder thread outlives the library: the process leaves with one still running.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "ChildProcess.h"
#include "ScopedWorkingDirectory.h"

namespace {

using vesk::test::ChildProcess;

TEST(EncoderExit, TheEncoderThreadEndsBeforeWhatItUsesIsDestroyed) {
    vesk::test::ScopedWorkingDirectory directory;
    struct Case {
        const char* scenario;
        const char* expected;
    };
    // With frames flowing the service link exists, and the thread must end before it goes.
    const Case cases[] = {
        {"encoding", "encoder thread shut down; service link alive"},
        {"started", "encoder thread shut down; service link absent"},
    };
    constexpr auto kTimeout = std::chrono::seconds(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        ChildProcess child(VESK_ENCODING_EXIT_CHILD, {c.scenario});
        std::string output;
        while (std::optional<std::string> line = child.ReadLine(kTimeout)) {
            output += *line + "\n";
        }
        output += child.ReadError(kTimeout);
        EXPECT_EQ(child.Wait(kTimeout), 0) << output;  // none: hung at exit
        // The encoder is shut down on the way out, after main has returned.
        const size_t leaving = output.find("leaving main\n");
        ASSERT_NE(leaving, std::string::npos) << output;
        EXPECT_NE(output.find(std::string(c.expected) + "\n", leaving), std::string::npos) << output;
    }
}

}  // namespace
