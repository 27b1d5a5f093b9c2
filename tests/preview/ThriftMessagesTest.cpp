// The Thrift library's messages taken off standard error into a file: every one counted and kept
// whole from several threads at once, standard error again once the taker is gone.
#include <gtest/gtest.h>
#include <thrift/TOutput.h>

#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ScopedWorkingDirectory.h"
#include "ThriftMessages.h"

namespace {

using apache::thrift::GlobalOutput;

// Reads the file with getline, so each line is one entry whether or not the last one ends in a
// newline; a file that cannot be opened gives an empty vector.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

TEST(ThriftMessages, TakesEveryMessageOffStandardErrorUntilItIsGone) {
    vesk::test::ScopedWorkingDirectory directory;
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    {
        // The inner block bounds the taker's life: leaving it destroys `messages`, and the checks
        // after the block rely on that to see Thrift's output return to standard error.
        preview::ThriftMessages messages("thrift.txt");
        EXPECT_EQ(messages.Path(), "thrift.txt");
        // The temporary lives only for the full expression inside EXPECT_THROW, so the check
        // leaves `messages` as the one taker.
        EXPECT_THROW(preview::ThriftMessages("other.txt"), std::logic_error) << "one taker at a time";

        // Standard error is captured around every write, so any message that slips past the taker
        // makes the capture non-empty.
        testing::internal::CaptureStderr();
        std::vector<std::thread> threads;
        // Four threads of fifty messages each, plus the one printf below, give 4 * 50 + 1 = 201,
        // the count expected from Count and from the file's lines.
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kEach; ++i)
                    GlobalOutput(("message " + std::to_string(t) + "." + std::to_string(i)).c_str());
            });
        }
        for (std::thread& thread : threads) thread.join();
        GlobalOutput.printf("formatted %d", 7);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(messages.Count(), static_cast<uint64_t>(kThreads * kEach + 1));
    }

    // One whole line each, none lost or torn.
    const std::vector<std::string> lines = Lines("thrift.txt");
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach + 1));
    std::set<std::string> seen;
    // Each line is cut after its second space, dropping the first two space-separated fields
    // whatever they hold, so "a b message 0.1" gives "message 0.1"; with 201 lines and every one
    // of the 201 texts found once, none is lost, torn or doubled.
    for (const std::string& line : lines) seen.insert(line.substr(line.find(' ', line.find(' ') + 1) + 1));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(seen.count("message " + std::to_string(t) + "." + std::to_string(i)), 1u) << t << "." << i;
    }
    EXPECT_EQ(seen.count("formatted 7"), 1u);

    // With the taker gone, GlobalOutput writes to standard error again and the file keeps its 201
    // lines.
    testing::internal::CaptureStderr();
    GlobalOutput("after the taker");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("after the taker"), std::string::npos);
    EXPECT_EQ(Lines("thrift.txt").size(), lines.size());

    // A file that cannot be written takes nothing over, and names itself.
    try {
        // The folder does not exist, so construction throws; the construction of `again`
        // afterwards shows the failed one left no taker in place.
        preview::ThriftMessages unwritable("no/such/folder/thrift.txt");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot write no/such/folder/thrift.txt"), std::string::npos) << e.what();
    }
    preview::ThriftMessages again("again.txt");
    GlobalOutput("taken again");
    // Each new taker counts from zero, so only "taken again" is counted.
    EXPECT_EQ(again.Count(), 1u);
}

}  // namespace
