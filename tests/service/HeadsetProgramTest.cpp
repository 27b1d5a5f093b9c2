// vesk_headset_service on the command line: its first line, its status lines, its signals and its errors.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "ChildProcess.h"
#include "LoopbackClient.h"
#include "RawTcpPeer.h"
#include "SampleStructs.h"

namespace vesk::test {
namespace {

using namespace VeskSdkService::Interface;

constexpr std::chrono::seconds kWait(15);

TEST(HeadsetProgram, ServesReportsEverySecondAndStopsOnSignal) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ChildProcess program(VESK_HEADSET_SERVICE_PATH, {"--address", "127.0.0.1", "--port", "0"});
        auto first = program.ReadLine(kWait);
        ASSERT_TRUE(first);
        const std::string listening = "VeskSdkService listening on 127.0.0.1:";
        ASSERT_EQ(first->rfind(listening, 0), 0u) << *first;
        const std::string portText = first->substr(listening.size());
        ASSERT_TRUE(!portText.empty() && portText.find_first_not_of("0123456789") == std::string::npos) << *first;
        const int port = std::stoi(portText);
        ASSERT_GT(port, 0);

        LoopbackClient client(port);
        iHeadPose pose;
        client.client.GetHeadPose(pose);
        EXPECT_GT(pose.poseFetchTimeNs, 0);
        client.client.SendVideoFrame(SampleFrame(41, std::string("\x00\x00\x00\x01\x65", 5)));

        // Status lines until one shows the frame.
        bool sawFrame = false;
        while (!sawFrame) {
            auto line = program.ReadLine(kWait);
            ASSERT_TRUE(line) << "no status line";
            unsigned long long polls, frames, bytes, lastFrame, connections;
            int end = 0;
            const int fields =
                std::sscanf(line->c_str(), "polls/s %llu frames/s %llu bytes/s %llu last frame %llu connections %llu%n",
                            &polls, &frames, &bytes, &lastFrame, &connections, &end);
            ASSERT_TRUE(fields == 5 && static_cast<size_t>(end) == line->size()) << *line;
            sawFrame = lastFrame == 41;
        }

        program.Signal(signal);
        std::optional<std::string> last;
        while (auto line = program.ReadLine(kWait)) last = line;
        ASSERT_TRUE(last);
        EXPECT_EQ(last->rfind("VeskSdkService stopped", 0), 0u) << *last;
        EXPECT_EQ(program.Wait(kWait), 0);
    }
}

TEST(HeadsetProgram, RefusesBadArgumentsAndATakenPort) {
    RawTcpPeer holder;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{"--port", "70000"}, 2, "not a port number"},
        {{"--port", "12ab"}, 2, "not a port number"},
        {{"--port"}, 2, "--port needs a value"},
        {{"--verbose"}, 2, "unknown option '--verbose'"},
        {{"--port", std::to_string(holder.Port())}, 1, "cannot listen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        ChildProcess program(VESK_HEADSET_SERVICE_PATH, c.args);
        EXPECT_EQ(program.Wait(kWait), c.exitCode);
        EXPECT_NE(program.ReadError(kWait).find(c.message), std::string::npos);
    }
}

}  // namespace
}  // namespace vesk::test
