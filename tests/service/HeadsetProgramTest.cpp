// vesk_headset_service on the command line: its first line, its status lines, its signals and its errors.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "LoopbackClient.h"
#include "RawTcpPeer.h"
#include "SampleStructs.h"
#include "ScopedWorkingDirectory.h"

namespace vesk::test {
namespace {

using namespace VeskSdkService::Interface;

// Every wait for a line, an exit or error output gives up after 15 seconds.
constexpr std::chrono::seconds kWait(15);

TEST(HeadsetProgram, ServesReportsEverySecondAndStopsOnSignal) {
    // Each signal gets a fresh program on port 0, so the system picks a free port, which is read
    // back from the first line.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ChildProcess program(VESK_HEADSET_SERVICE_PATH, {"--address", "127.0.0.1", "--port", "0"});
        auto first = program.ReadLine(kWait);
        ASSERT_TRUE(first);
        const std::string listening = "VeskSdkService listening on 127.0.0.1:";
        // rfind with position 0 matches only at the start, so this is a prefix check.
        ASSERT_EQ(first->rfind(listening, 0), 0u) << *first;
        const std::string portText = first->substr(listening.size());
        // Only digits may follow the colon, so the line has nothing after the port.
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
        // Status lines can come before the frame is seen; the loop reads them until one reports
        // last frame 41. %n is not counted among the fields, so five fields with `end` at the
        // line's size means the whole line matched with nothing after it.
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

TEST(HeadsetProgram, RecordsTheStreamAndPrintsALineForEveryFrame) {
    ScopedWorkingDirectory directory;
    ChildProcess program(VESK_HEADSET_SERVICE_PATH, {"--port", "0", "--record", "stream.h264", "--frames"});
    auto first = program.ReadLine(kWait);
    ASSERT_TRUE(first);
    int port = 0;
    ASSERT_EQ(std::sscanf(first->c_str(), "VeskSdkService listening on 127.0.0.1:%d", &port), 1) << *first;

    // The first packet holds two NAL units, 0x67 then 0x65, and the second holds 0x41; the type is
    // the low five bits, 0x67 & 0x1F = 7 and 0x41 & 0x1F = 1, as checked below.
    const std::string packets[] = {std::string("\x00\x00\x00\x01\x67\x42\x00\x00\x00\x01\x65\x88", 12),
                                   std::string("\x00\x00\x00\x01\x41\x9a", 6)};
    LoopbackClient client(port);
    for (int i = 0; i < 2; ++i) client.client.SendVideoFrame(SampleFrame(7 + i, packets[i]));

    // The fields of each frame line: index, connection, bytes, NAL type, pose time stamp.
    struct FrameLine {
        long long index, pose;
        unsigned long long connection, bytes;
        int nal;
    };
    std::vector<FrameLine> frames;
    while (frames.size() < 2) {
        auto line = program.ReadLine(kWait);
        ASSERT_TRUE(line) << "no line for frame " << frames.size();
        FrameLine f{};
        double ageMs = 0;
        int end = 0;
        // Six conversions plus %n; lines of another shape, such as status lines, are skipped
        // rather than failing the test.
        const char* format = "frame %lld on connection %llu: %llu bytes, NAL %d, pose %lld ns, arrived %lf ms after it%n";
        const int fields =
            std::sscanf(line->c_str(), format, &f.index, &f.connection, &f.bytes, &f.nal, &f.pose, &ageMs, &end);
        if (fields == 6 && static_cast<size_t>(end) == line->size()) frames.push_back(f);
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(frames[i].index, 7 + i);
        EXPECT_EQ(frames[i].connection, 1u);
        EXPECT_EQ(frames[i].bytes, packets[i].size());
        EXPECT_EQ(frames[i].nal, i == 0 ? 7 : 1) << "the type of the first NAL unit";
        // The expected pose comes from a SampleFrame with the same index; its bytes play no part
        // in the comparison.
        EXPECT_EQ(frames[i].pose, SampleFrame(7 + i, "").headPos.poseTimeStampNs);
    }

    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(kWait), 0);
    std::ifstream file("stream.h264", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // After a clean exit the file holds exactly the two packets, back to back.
    EXPECT_EQ(written, packets[0] + packets[1]);
}

TEST(HeadsetProgram, RefusesBadArgumentsAndATakenPort) {
    // `holder` keeps a port bound for the whole test, so the last case finds it taken.
    RawTcpPeer holder;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // Argument errors must exit with 2, and failures to write or to listen with 1; 70000 is above
    // the largest port number, 65535.
    const Case cases[] = {
        {{"--port", "70000"}, 2, "not a port number"},
        {{"--port", "12ab"}, 2, "not a port number"},
        {{"--port"}, 2, "--port needs a value"},
        {{"--verbose"}, 2, "unknown option '--verbose'"},
        {{"--frames=yes"}, 2, "--frames takes no value"},
        {{"--record"}, 2, "--record needs a value"},
        {{"--port", "0", "--record", "no/such/folder/stream.h264"}, 1, "cannot write no/such/folder/stream.h264"},
        {{"--port", std::to_string(holder.Port())}, 1, "cannot listen"},
    };
    for (const Case& c : cases) {
        // The trace names the first argument and its value, if any.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        ChildProcess program(VESK_HEADSET_SERVICE_PATH, c.args);
        // The program is waited on first, and its error output is read after.
        EXPECT_EQ(program.Wait(kWait), c.exitCode);
        EXPECT_NE(program.ReadError(kWait).find(c.message), std::string::npos);
    }
}

}  // namespace
}  // namespace vesk::test
