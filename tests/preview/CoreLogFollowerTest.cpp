// The core's log read as it grows: the lines that count, lines from before, half-written lines
// and a rotation in between.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "CoreLogFollower.h"
#include "ScopedWorkingDirectory.h"

namespace {

// Opening in append mode on every call lets a test grow the log piece by piece, and the file is
// flushed when it closes on return. Binary mode keeps "\n" unchanged.
void Append(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::app | std::ios::binary);
    file << text;
}

// Produces one complete log line: the timestamp, logger and level prefix, the message, then a
// newline.
std::string Line(const std::string& message) {
    return "[2026-12-16 19:00:00.000] [vesk_logger] [info] " + message + "\n";
}

TEST(CoreLogFollower, CountsTheFramesAndTheEncoderItsLinesTellOf) {
    vesk::test::ScopedWorkingDirectory directory;
    const std::string path = "vesk_preview.txt";
    // Written before the follower exists, so it must be skipped as a line from an earlier run.
    Append(path, Line("PushToBuffer index: 1  rotY:0  len:100  nalType:5"));  // an earlier run's
    preview::CoreLogFollower follower(path);

    Append(path, Line("====== VideoEncoderVCE is available.  ======") +
                     Line("PushToBuffer index: 1  rotY:0  len:100  nalType:5") +
                     Line("PushToBuffer index: 2  rotY:0  len:100  nalType:1") +
                     Line("PushToBuffer skip,wait send queue!") + Line("PushToBuffer skip,wait key frame!") +
                     Line("SendVideoFrame Ok frameIndex:1 poseTimeStampNs:5 time:0.001") +
                     "[2026-12-16 19:00:00.000] [vesk_logger] [info] SendVideoFrame Ok frameIndex:2");  // unfinished
    follower.Poll();
    // Two queued lines and one of the two skip lines count. Encoded() comes to 3 here.
    EXPECT_EQ(follower.Counts().queued, 2u);
    EXPECT_EQ(follower.Counts().dropped, 1u);
    EXPECT_EQ(follower.Counts().Encoded(), 3u);
    // Only one frame counts as sent, because the last line has no newline yet and stays pending.
    EXPECT_EQ(follower.Counts().sent, 1u);
    EXPECT_EQ(follower.Counts().encoder, "AMF");

    // The rest of the line, then the file rotates and a new one starts under the name.
    Append(path, " poseTimeStampNs:6 time:0.001\n" + Line("SendVideoFrame Error!Broken pipe"));
    // Rotation happens after the first line was completed and an error line was added, so the
    // follower has to finish the old file before moving to the new one.
    std::filesystem::rename(path, "vesk_preview.1.txt");
    Append(path, Line("====== Nvidia  VideoEncodeNV ======") + Line("SendVideoFrame Ok frameIndex:3"));
    follower.Poll();
    // The total of 3 is the first frame, the now-completed frameIndex:2 and frameIndex:3 from the
    // new file. The later banner switches the encoder to NVENC.
    EXPECT_EQ(follower.Counts().sent, 3u);
    EXPECT_EQ(follower.Counts().sendErrors, 1u);
    EXPECT_EQ(follower.Counts().encoder, "NVENC");
}

TEST(CoreLogFollower, WaitsForAFileThatIsNotThereYet) {
    vesk::test::ScopedWorkingDirectory directory;
    // The directory does not exist yet, so Poll must not fail and the counts stay at zero until
    // the file appears.
    preview::CoreLogFollower follower("logs/vesk_preview.txt");
    follower.Poll();
    EXPECT_EQ(follower.Counts().sent, 0u);
    std::filesystem::create_directory("logs");
    Append("logs/vesk_preview.txt", Line("SendVideoFrame Ok frameIndex:1"));
    follower.Poll();
    EXPECT_EQ(follower.Counts().sent, 1u);
}

}  // namespace
