// vesk_unity_host tells a user what is going on: settings it refuses are named with their range,
// and a link that never comes up is said so while it runs and fails the run at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "LoopbackSocket.h"
#include "ScopedWorkingDirectory.h"

namespace {

using vesk::test::ChildProcess;
using vesk::test::UnusedPort;

TEST(HostProgram, SaysTheLinkIsNotReadyWhereNoServiceListensAndFailsTheRun) {
    vesk::test::ScopedWorkingDirectory directory;  // the core writes its log below it
    const std::string port = std::to_string(UnusedPort());
    ChildProcess program(VESK_UNITY_HOST_PATH,
                         {"--port", port, "--seconds", "2.5", "--resolution", "64", "--fps", "30"});
    std::vector<std::string> lines;
    while (auto line = program.ReadLine(std::chrono::seconds(120))) lines.push_back(*line);
    const std::string error = program.ReadError(std::chrono::seconds(10));
    EXPECT_EQ(program.Wait(std::chrono::seconds(30)), 1);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    EXPECT_NE(all.find("link not ready: trying to connect to 127.0.0.1:" + port), std::string::npos) << all;
    EXPECT_EQ(all.find("VeskHMD:"), std::string::npos) << "no pose is shown while there is none\n" << all;
    EXPECT_NE(error.find("the link to the headset service at 127.0.0.1:" + port + " never became ready"),
              std::string::npos)
        << error;
}

TEST(HostProgram, RefusesSettingsNamingTheOptionAndItsRange) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--address", "nonsense.invalid"}, "--address must be a host name or IP address that resolves"},
        {{"--port", "0"}, "--port must be a whole number from 1 to 65535 (got 0)"},
        {{"--fps", "500"}, "--fps must be a whole number from 1 to 240 (got 500)"},
        {{"--resolution", "99"}, "--resolution must be an even number of pixels from 16 to 4096 (got 99)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ChildProcess program(VESK_UNITY_HOST_PATH, c.args);
        const std::string error = program.ReadError(std::chrono::seconds(30));
        EXPECT_EQ(program.Wait(std::chrono::seconds(30)), 2);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace
