/*
 * Tests the logging layer: the rotating file logger set up by VSK_Start_PC, the LogInfo and
 * LogError formatting, and behaviour when no logger exists. FileLogger tests run inside a scoped
 * working directory, so the relative logs folder is fresh for each test. DropAllLoggers must run
 * before the file is read, because dropping the logger flushes and closes it. The last test checks
 * that concurrent writers never produce a torn line while the logger is replaced.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "LogCapture.h"
#include "ScopedWorkingDirectory.h"
#include "VeskXRCore.h"
#include "runtime/Logging.h"

namespace fs = std::filesystem;

namespace {

using vesk::test::LogCapture;
using vesk::test::ScopedWorkingDirectory;

// Relative, so it resolves inside the test's scoped working directory.
const fs::path kLogFile = "logs/vesk_preview.txt";

std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream in(path);
    // A missing file leaves the stream failed and yields an empty vector.
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "[date time] [vesk_logger] [info or error] text", the text holding no bracket of another line.
bool WholeLine(const std::string& line) {
    // The first "] " ends the time stamp. The characters between the opening bracket and that
    // point may only be digits, dashes, colons, dots and spaces.
    const size_t stamp = line.find("] ");
    if (line.empty() || line[0] != '[' || stamp == std::string::npos ||
        line.find_first_not_of("0123456789-:. ", 1) != stamp) {
        return false;
    }
    for (const std::string level : {"[info] ", "[error] "}) {
        const std::string head = "] [vesk_logger] " + level;
        if (line.compare(stamp, head.size(), head) == 0) {
            const std::string text = line.substr(stamp + head.size());
            // A bracket in the text would mean another line's prefix was spliced into this one.
            return !text.empty() && text.find_first_of("[]") == std::string::npos;
        }
    }
    return false;
}

class FileLogger : public ::testing::Test {
protected:
    // TearDown runs before mDirectory is destroyed, so the file is closed before the directory
    // changes back.
    void TearDown() override { DropAllLoggers(); }
    ScopedWorkingDirectory mDirectory;
};

TEST_F(FileLogger, StartWritesItsFirstLineWithLoggerNameLevelAndText) {
    VSK_Start_PC();
    DropAllLoggers();  // closes the file, writing what is buffered

    const std::vector<std::string> lines = ReadLines(kLogFile);
    ASSERT_FALSE(lines.empty());
    const std::string& first = lines.front();
    EXPECT_NE(first.find("[vesk_logger]"), std::string::npos) << first;
    EXPECT_NE(first.find("[info]"), std::string::npos) << first;
    EXPECT_TRUE(EndsWith(first, "VSK_Start_PC")) << first;
    EXPECT_EQ(first.front(), '[');  // the default pattern begins with the time stamp
}

TEST_F(FileLogger, SecondStartKeepsTheSameLoggerAndFile) {
    VSK_Start_PC();
    // A raw pointer is compared, so a replaced logger at the same address would go unnoticed; the
    // file checks below cover that case.
    const spdlog::logger* firstLogger = spdlog::default_logger().get();
    EXPECT_NO_THROW(VSK_Start_PC());
    EXPECT_EQ(spdlog::default_logger().get(), firstLogger);
    DropAllLoggers();

    const std::vector<std::string> lines = ReadLines(kLogFile);
    // Two starts give two lines in one file, with no second file opened.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(EndsWith(lines[0], "VSK_Start_PC"));
    EXPECT_TRUE(EndsWith(lines[1], "VSK_Start_PC"));
    EXPECT_EQ(std::distance(fs::directory_iterator("logs"), fs::directory_iterator()), 1);
}

TEST_F(FileLogger, StartDestroyStartAppendsToTheSameFile) {
    VSK_Start_PC();
    VSK_OnDestroy_PC();
    EXPECT_EQ(spdlog::default_logger(), nullptr);
    LogInfo("after destroy {0}", 1);  // no logger: nothing written, no harm
    VSK_Start_PC();
    LogInfo("second run {0}", 2);
    DropAllLoggers();

    std::vector<std::string> messages;
    for (const std::string& line : ReadLines(kLogFile)) {
        // The message is everything after the last "] ". The line logged while no logger exists
        // must be absent from the list.
        messages.push_back(line.substr(line.rfind("] ") + 2));
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"VSK_Start_PC", "VSK_OnDestroy_PC", "VSK_OnDestroy_PC OK",
                                                  "VSK_Start_PC", "second run 2"}));
}

TEST_F(FileLogger, RotatesAt5MiBKeepingAtMostThreeOlderFiles) {
    constexpr std::uintmax_t kMaxSize = 5242880;
    SetupFileLogger();
    const std::string payload(4000, 'r');
    // A little over four files' worth: three rotations and a fourth that drops the oldest.
    const int linesPerFile = static_cast<int>(kMaxSize / payload.size());
    for (int i = 0; i < 4 * linesPerFile + 10; ++i) {
        LogInfo("{0} {1}", i, payload);
    }
    DropAllLoggers();

    for (const char* name : {"logs/vesk_preview.txt", "logs/vesk_preview.1.txt", "logs/vesk_preview.2.txt",
                             "logs/vesk_preview.3.txt"}) {
        ASSERT_TRUE(fs::exists(name)) << name;
        EXPECT_LE(fs::file_size(name), kMaxSize) << name;
    }
    // The newest rotated file must be nearly full, above 5242880 - 8000 bytes, so rotation happens
    // near the limit and not early.
    EXPECT_GT(fs::file_size("logs/vesk_preview.1.txt"), kMaxSize - 2 * payload.size());
    EXPECT_FALSE(fs::exists("logs/vesk_preview.4.txt"));
    // Exactly the base file plus three rotated files: the oldest is deleted, not renamed to .4.
    EXPECT_EQ(std::distance(fs::directory_iterator("logs"), fs::directory_iterator()), 4);

    // Newest text is in the base file, the rotated ones hold older lines in order.
    const std::string newestOfOne = ReadLines("logs/vesk_preview.1.txt").back();
    const std::string oldestOfBase = ReadLines("logs/vesk_preview.txt").front();
    // stoi reads the leading line index and stops at the space before the payload.
    const auto number = [](const std::string& line) { return std::stoi(line.substr(line.rfind("] ") + 2)); };
    EXPECT_EQ(number(newestOfOne) + 1, number(oldestOfBase));
}

TEST_F(FileLogger, UnopenableFileKeepsThePreviousLoggerAndStillStartsThePool) {
    // A regular file named logs blocks creating the log folder.
    std::ofstream("logs") << "a file where the log folder should be";
    LogCapture capture;
    EXPECT_NO_THROW(VSK_Start_PC());
    EXPECT_TRUE(capture.Contains("[info] VSK_Start_PC"));
    // No file logger is registered under that name, yet the start line still reaches the capture.
    EXPECT_EQ(spdlog::get("vesk_logger"), nullptr);

    // The pool exists: a connect queues its task instead of reporting a missing pool.
    VSK_ConnectClient("127.0.0.1", 45999);
    EXPECT_FALSE(capture.Contains("[error] ThreadManager workThreadPool is null!"));
    VSK_OnDestroy_PC();
}

TEST(Logging, NoDefaultLoggerWritesNothing) {
    DropAllLoggers();
    EXPECT_NO_THROW(LogInfo("nobody hears {0}", 1));
    EXPECT_NO_THROW(LogError("nor {0}", "this"));
}

TEST(Logging, LinesUseNumberedPlaceholdersWithDefaultFormatting) {
    LogCapture capture;
    LogInfo("VSK_ConnectClient isWorking:{0}", true);
    LogInfo("PushToBuffer index: {0}  rotY:{1}  len:{2}  nalType:{3}", 3, 0.25f, 1200, 5);
    LogError("GetRemoteData Error!{0}", std::string("Called write on non-open socket"));
    // Placeholders may be reordered: {1} comes out first.
    LogInfo("{1}-{0}", "a", 0.1);
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                   "[info] VSK_ConnectClient isWorking:true",
                                   "[info] PushToBuffer index: 3  rotY:0.25  len:1200  nalType:5",
                                   "[error] GetRemoteData Error!Called write on non-open socket",
                                   "[info] 0.1-a",
                               }));
}

// Other threads keep logging while the default logger is replaced and dropped over and over:
// every line either reaches a live logger whole or is not written at all.
TEST_F(FileLogger, LoggingFromOtherThreadsSurvives100DropAndSetupCycles) {
    DropAllLoggers();
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    // Two writers log without pause until stop is set.
    for (int t = 0; t < 2; ++t) {
        writers.emplace_back([&stop, t]() {
            for (int i = 0; !stop.load(); ++i) {
                LogInfo("writer {0} line {1}", t, i);
                LogError("writer {0} error {1}", t, i);
            }
        });
    }
    for (int cycle = 0; cycle < 100; ++cycle) {
        SetupFileLogger();
        LogInfo("cycle {0}", cycle);
        DropAllLoggers();
    }
    // The exports themselves, a few times (each destroy waits 50 ms).
    for (int cycle = 0; cycle < 3; ++cycle) {
        VSK_Start_PC();
        VSK_OnDestroy_PC();
    }
    stop = true;
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(spdlog::default_logger(), nullptr);
    int torn = 0;
    for (const std::string& line : ReadLines(kLogFile)) {
        const bool whole = WholeLine(line);
        torn += whole ? 0 : 1;
        // Only the first three torn lines are reported one by one; later ones just add to the
        // count.
        EXPECT_TRUE(whole || torn > 3) << line;  // the first few torn lines are enough to show
    }
    // Any torn line at all fails the test.
    EXPECT_EQ(torn, 0);
}

}  // namespace
