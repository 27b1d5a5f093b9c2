// The summary's verdict: which runs pass and what a failing one says, and how restarts are
// matched with the connection that recovered them.
#include <gtest/gtest.h>

#include "RunReport.h"

namespace {

using preview::ConnectionStream;
using preview::Restart;
using preview::RunSummary;

// Nanoseconds in one second, the unit of the arrival and listening times below.
constexpr int64_t kSecond = 1000000000;

// A run that passes every check: 40 frames queued, sent, received, decoded and pose-matched,
// arriving from 1 s to 2 s. Each case below spoils one part of it.
RunSummary GoodRun() {
    RunSummary summary;
    summary.options.preview.fps = 30;
    summary.options.preview.resolution = 192;
    summary.target = "127.0.0.1:4000";
    summary.streamedSeconds = 2;
    summary.everReady = true;
    summary.log.queued = summary.log.sent = 40;
    summary.log.encoder = "AMF";
    preview::StreamReport stream;
    stream.received = stream.decoded = stream.poseMatched = 40;
    stream.posesCheckable = true;
    stream.firstArrivalNs = kSecond;
    stream.lastArrivalNs = 2 * kSecond;
    // Three pose-to-arrival samples. SaysWhatTheRunAchieved reads 20 as the median and 30 as the
    // 99th percentile.
    stream.poseToArrivalMs = {10, 20, 30};
    summary.stream = stream;
    return summary;
}

TEST(RunReport, PassesOnlyWhenEveryCheckHolds) {
    struct Case {
        const char* name;
        void (*spoil)(RunSummary&);
        const char* problem;  // empty: passes
    };
    const Case cases[] = {
        {"good", [](RunSummary&) {}, ""},
        {"never ready", [](RunSummary& s) { s.everReady = false; },
         "the link to the headset service at 127.0.0.1:4000 never became ready"},
        {"undecodable", [](RunSummary& s) { s.stream->decoded = s.stream->poseMatched = 38; },
         "2 received frames did not decode"},
        {"another pose", [](RunSummary& s) { s.stream->poseMatched = 39; },
         "1 frames show another pose than they carry"},
        {"nothing received", [](RunSummary& s) { s.stream->received = s.stream->decoded = s.stream->poseMatched = 0; },
         "the service received no frame"},
        {"checking fell behind past its bound, though what it checked holds",
         [](RunSummary& s) {
             // 3 unchecked plus 37 decoded makes the 40 received. 256 << 20 bytes is the 256 MiB
             // named in the message.
             s.stream->unchecked = 3;
             s.stream->decoded = s.stream->poseMatched = 37;
             s.stream->waitingLimitBytes = uint64_t{256} << 20;
         },
         "3 received frames were not checked: checking fell more than 256 MiB behind, and they are not in the "
         "stream file either"},
        {"small eyes are not checked for poses",
         [](RunSummary& s) {
             // With poses not checkable, a pose-matched count of 0 is no problem.
             s.stream->posesCheckable = false;
             s.stream->poseMatched = 0;
         },
         ""},
        {"restart that did not recover",
         [](RunSummary& s) {
             s.options.restartEvery = 3;
             s.restarts.push_back(Restart{kSecond, 1.2, true, 5});
             // The second restart's recovery of -1, with no first frame decoded, is reported as
             // never recovered.
             s.restarts.push_back(Restart{4 * kSecond, -1, false, -1});
         },
         "restart 2: no frame decoded before the next restart or the end"},
        {"restart whose first frame did not decode, though a later one did in time",
         [](RunSummary& s) {
             s.options.restartEvery = 3;
             // It recovered after 1.5 s, but the first frame did not decode. The message names
             // that frame's NAL type, 1.
             s.restarts.push_back(Restart{kSecond, 1.5, false, 1});
         },
         "restart 1: the first frame after it (NAL 1) did not decode"},
        {"slow recovery",
         [](RunSummary& s) {
             s.options.restartEvery = 3;
             s.options.recoveryLimit = 2.5;
             // 2.6 s is over the 2.5 s limit, and the message prints it with two decimals.
             s.restarts.push_back(Restart{kSecond, 2.6, true, 5});
         },
         "restart 1: recovered only after 2.60 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSummary summary = GoodRun();
        c.spoil(summary);
        std::vector<std::string> problems;
        const std::string text = preview::SummaryText(summary, problems);
        // An empty problem string means the run must pass.
        if (*c.problem == '\0') {
            EXPECT_TRUE(problems.empty()) << text;
            EXPECT_NE(text.find("result       every check holds"), std::string::npos) << text;
        } else {
            // Every spoiled case must give exactly one problem.
            ASSERT_EQ(problems.size(), 1u) << text;
            EXPECT_EQ(problems[0], c.problem);
            EXPECT_NE(text.find("result       FAILED"), std::string::npos) << text;
        }
    }
}

TEST(RunReport, CountsARestartRecoveredOnceAFrameDecodesInTime) {
    RunSummary summary = GoodRun();
    summary.options.restartEvery = 3;
    summary.options.recoveryLimit = 2.5;
    // The first restart recovered in time even though its first frame did not decode. The second
    // recovered in 2.0 s.
    summary.restarts.push_back(Restart{kSecond, 1.5, false, 1});
    summary.restarts.push_back(Restart{4 * kSecond, 2.0, true, 5});
    std::vector<std::string> problems;
    const std::string text = preview::SummaryText(summary, problems);
    // Both restarts count as recovered, and the slowest is 2.00 s.
    EXPECT_NE(text.find("soak         2 restarts, 2 recovered within 2.5 s (slowest 2.00 s)"), std::string::npos)
        << text;
    EXPECT_EQ(problems.size(), 1u) << "the first frame of restart 1 did not decode";
}

TEST(RunReport, SaysWhatTheRunAchieved) {
    RunSummary summary = GoodRun();
    summary.stream->checkingSeconds = 0.1;
    summary.stream->mostWaiting = 3;
    // 3 << 20 bytes shows as 3.0 MiB.
    summary.stream->mostWaitingBytes = 3 << 20;
    summary.thriftPath = "out/thrift_messages.txt";
    summary.thriftMessages = 2;
    std::vector<std::string> problems;
    const std::string text = preview::SummaryText(summary, problems);
    // 39 frame periods in one second; 0 bytes; the median and the 99th percentile of three.
    EXPECT_NE(text.find("39.0 frames/s received of 30 asked"), std::string::npos) << text;
    EXPECT_NE(text.find("p50 20.0 ms, p99 30.0 ms"), std::string::npos) << text;
    // 0.1 s over 40 frames checked; 39 frame periods in one second.
    EXPECT_NE(text.find("checking     2.50 ms a frame, frames arrived every 25.6 ms; at most 3 waited to be checked "
                        "(3.0 MiB)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("thrift       2 messages of the Thrift library, in out/thrift_messages.txt"),
              std::string::npos)
        << text;
    // GoodRun sets neither rendered nor handed over, so both show 0. Encoded is 40 here, with 40
    // queued and 0 dropped.
    EXPECT_NE(text.find("rendered 0, handed over 0, encoded 40 (dropped by the send queue 0), sent 40, received 40"),
              std::string::npos)
        << text;
}

TEST(RunReport, MatchesEachRestartWithTheConnectionAfterIt) {
    std::vector<Restart> restarts(3);
    restarts[0].listeningNs = 10 * kSecond;
    restarts[1].listeningNs = 20 * kSecond;
    restarts[2].listeningNs = 30 * kSecond;
    std::vector<ConnectionStream> connections(3);
    // At 1 s, this connection comes before the first restart at 10 s, so no restart is matched
    // with it.
    connections[0] = {1, 50, 50, 5, true, 1 * kSecond, 1 * kSecond};  // before any restart
    connections[1] = {2, 20, 20, 5, true, 11 * kSecond + kSecond / 2, 11 * kSecond + kSecond / 2};
    connections[2] = {3, 20, 19, 1, false, 21 * kSecond, 23 * kSecond};  // first frame lost
    preview::MatchRecoveries(restarts, connections);
    // The first arrival at 11.5 s minus the restart at 10 s gives 1.5 s.
    EXPECT_DOUBLE_EQ(restarts[0].recoverySeconds, 1.5);
    EXPECT_TRUE(restarts[0].firstFrameDecoded);
    // The recovery is measured to this connection's last time field, 23 s, not its first arrival
    // at 21 s: 23 - 20 = 3.0 s.
    EXPECT_DOUBLE_EQ(restarts[1].recoverySeconds, 3.0);
    EXPECT_FALSE(restarts[1].firstFrameDecoded);
    EXPECT_EQ(restarts[1].firstNalType, 1);
    // No connection starts after 30 s, so the recovery stays below zero.
    EXPECT_LT(restarts[2].recoverySeconds, 0) << "no connection came after the last restart";
}

}  // namespace
