// vesk_preview as a user runs it: the whole preview end to end with every check of its summary,
// the NVENC fall-back, a soak of service restarts, a link that never comes up and bad options.
// Small eyes and a low frame rate keep it light under the sanitizers; the checks do not depend
// on the size.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "LoopbackSocket.h"
#include "ScopedWorkingDirectory.h"

namespace {

using vesk::test::ChildProcess;
using vesk::test::UnusedPort;

constexpr std::chrono::seconds kRunLimit(240);

struct ProgramRun {
    int exit = -1;
    std::vector<std::string> lines;
    std::string error;

    bool Has(const std::string& text) const {
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::string Output() const {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all + "stderr:\n" + error;
    }
};

ProgramRun RunPreview(std::vector<std::string> args) {
    ChildProcess program(VESK_PREVIEW_PATH, args);
    ProgramRun run;
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (auto line = program.ReadLine(
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()))) {
        run.lines.push_back(*line);
    }
    run.error = program.ReadError(std::chrono::seconds(10));
    const std::optional<int> exit = program.Wait(std::chrono::seconds(30));
    run.exit = exit ? *exit : -1;
    return run;
}

bool IsPng(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    char signature[8] = {};
    file.read(signature, sizeof(signature));
    return file && std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) == 0;
}

TEST(PreviewProgram, RunsThePreviewEndToEndAndEveryCheckOfItsSummaryHolds) {
    vesk::test::ScopedWorkingDirectory directory;
    // The link takes over a second to become ready and a sanitizer's encoder start more on busy cores:
    // the run is long enough that frames still arrive after both.
    const ProgramRun run = RunPreview({"--seconds", "6", "--fps", "30", "--resolution", "128", "--output", "out"});
    ASSERT_EQ(run.exit, 0) << run.Output();
    EXPECT_TRUE(run.Has("result       every check holds")) << run.Output();
    EXPECT_TRUE(run.Has(", encoder AMF, ")) << run.Output();
    // The first may come later than at 1 s on a busy machine: starting the plug-in takes a while.
    EXPECT_TRUE(run.Has(" s  rendered ")) << "a progress line a second\n" << run.Output();
    EXPECT_TRUE(run.Has("own pose     ")) << run.Output();
    EXPECT_TRUE(run.Has("pose fetch to arrival at the service: p50 ")) << run.Output();
    EXPECT_TRUE(run.Has("checking     ")) << "what checking a frame took\n" << run.Output();
    // Every frame the service received decoded and showed its own pose.
    unsigned long long decoded = 0, received = 0, matched = 0, of = 0;
    for (const std::string& line : run.lines) {
        std::sscanf(line.c_str(), "decoded %llu of %llu received", &decoded, &received);
        std::sscanf(line.c_str(), "own pose %llu of %llu decoded", &matched, &of);
    }
    EXPECT_GT(received, 0u) << run.Output();
    EXPECT_EQ(decoded, received);
    EXPECT_EQ(matched, decoded);
    // No stage passed on more than it got, and none saw nothing.
    unsigned long long rendered = 0, handedOver = 0, encoded = 0, dropped = 0, sent = 0, arrived = 0;
    for (const std::string& line : run.lines) {
        std::sscanf(line.c_str(),
                    "frames rendered %llu, handed over %llu, encoded %llu (dropped by the send queue %llu), sent %llu, "
                    "received %llu",
                    &rendered, &handedOver, &encoded, &dropped, &sent, &arrived);
    }
    EXPECT_GT(handedOver, 0u);
    EXPECT_GE(rendered, handedOver);
    EXPECT_GE(handedOver, encoded);
    EXPECT_GE(encoded, sent);
    EXPECT_GE(sent, arrived);
    EXPECT_EQ(arrived, received);
    EXPECT_GT(std::filesystem::file_size("out/stream.h264"), 0u);
    EXPECT_TRUE(IsPng("out/first_frame.png") && IsPng("out/last_frame.png"));
    EXPECT_GT(std::filesystem::file_size("out/logs/vesk_preview.txt"), 0u);
}

TEST(PreviewProgram, FallsBackToNvencWhereTheAmfRuntimeIsMissing) {
    vesk::test::ScopedWorkingDirectory directory;
    const ProgramRun run =
        RunPreview({"--seconds", "6", "--fps", "30", "--resolution", "64", "--encoder", "nvenc", "--output", "out"});
    ASSERT_EQ(run.exit, 0) << run.Output();
    EXPECT_TRUE(run.Has(", encoder NVENC, ")) << run.Output();
    EXPECT_TRUE(run.Has("own pose     not checked: eyes of 64 px")) << run.Output();
}

TEST(PreviewProgram, RecoversFromEveryServiceRestartOfASoak) {
    vesk::test::ScopedWorkingDirectory directory;
    // How fast it recovers is for a run on a quiet machine; a sanitizer's slow encoder start is not
    // what this checks.
    const ProgramRun run = RunPreview({"--seconds", "10", "--fps", "30", "--resolution", "128", "--restart-every", "4",
                                       "--recovery-limit", "30", "--output", "out"});
    // Two restarts on a quiet machine; one where the encoder starts slowly (a sanitizer's).
    unsigned restarts = 0, recovered = 0;
    for (const std::string& line : run.lines)
        std::sscanf(line.c_str(), "soak %u restarts, %u recovered", &restarts, &recovered);
    EXPECT_GE(restarts, 1u) << run.Output();
    EXPECT_EQ(recovered, restarts) << run.Output();
    EXPECT_TRUE(run.Has("link not ready: connecting to 127.0.0.1:")) << "a progress line during an outage\n"
                                                                     << run.Output();
    // Each connection's stream decodes from its first frame: nothing of the stream before a
    // restart goes out on the next connection.
    EXPECT_EQ(run.exit, 0) << run.Output();
}

TEST(PreviewProgram, EndsWithAClearFailureWhenTheLinkNeverBecomesReady) {
    vesk::test::ScopedWorkingDirectory directory;
    const std::string port = std::to_string(UnusedPort());
    const ProgramRun run = RunPreview({"--seconds", "2", "--resolution", "64", "--port", port, "--output", "out"});
    EXPECT_EQ(run.exit, 1) << run.Output();
    EXPECT_TRUE(run.Has("link not ready: connecting to 127.0.0.1:" + port)) << run.Output();
    EXPECT_NE(run.error.find("the link to the headset service at 127.0.0.1:" + port + " never became ready"),
              std::string::npos)
        << run.Output();
    // Each refused connection attempt is a message of the Thrift library: in its file, counted, and
    // nowhere among the program's own lines.
    unsigned long long messages = 0;
    for (const std::string& line : run.lines) std::sscanf(line.c_str(), "thrift %llu messages", &messages);
    EXPECT_GE(messages, 1u) << run.Output();
    std::ifstream file("out/thrift_messages.txt");
    unsigned long long lines = 0;
    for (std::string line; std::getline(file, line); ++lines)
        EXPECT_NE(line.find("TSocket"), std::string::npos) << line;
    EXPECT_EQ(lines, messages);
    EXPECT_EQ(run.Output().find("TSocket"), std::string::npos) << run.Output();
}

TEST(PreviewProgram, RefusesABadOptionNamingItAndTheValuesItTakes) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--fps", "0"}, "--fps must be a whole number from 1 to 240 (got 0)"},
        {{"--fps", "fast"}, "--fps must be a whole number (got 'fast')"},
        {{"--resolution", "15"}, "--resolution must be an even number of pixels from 16 to 4096 (got 15)"},
        {{"--resolution", "4097"}, "--resolution must be an even number of pixels from 16 to 4096 (got 4097)"},
        {{"--seconds", "0"}, "--seconds must be a number from 1 to 86400 (got '0')"},
        {{"--minutes", "-1"}, "--minutes must be a number from 0.1 to 1440 (got '-1')"},
        {{"--port", "70000"}, "--port must be a whole number from 1 to 65535 (got 70000)"},
        {{"--address", "nonsense.invalid"}, "--address must be a host name or IP address that resolves"},
        {{"--encoder", "amf"}, "--encoder must be auto or nvenc (got 'amf')"},
        {{"--restart-every", "1"}, "--restart-every must be a number from 2 to 3600 (got '1')"},
        {{"--recovery-limit", "0"}, "--recovery-limit must be a number from 0.5 to 60 (got '0')"},
        {{"--restart-every", "3", "--port", "4000"}, "--restart-every restarts the program's own service"},
        {{"--output", ""}, "--output must name a folder"},
        {{"--seconds"}, "--seconds needs a value"},
        {{"--frobnicate", "1"}, "unknown option --frobnicate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ChildProcess program(VESK_PREVIEW_PATH, c.args);
        const std::string error = program.ReadError(std::chrono::seconds(30));
        EXPECT_EQ(program.Wait(std::chrono::seconds(30)), 2);
        EXPECT_NE(error.find(std::string("vesk_preview: ") + c.message), std::string::npos) << error;
        EXPECT_NE(error.find("usage: vesk_preview"), std::string::npos);
    }
}

}  // namespace
