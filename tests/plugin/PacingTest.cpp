// Head-pose fetches are paced by the preview frame rate on the plug-in's own clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "PluginFixture.h"

using namespace plugin_test;

namespace {

class PacingTest : public PluginHostTest {
protected:
    // Runs a frame at the given clock reading; true when it fetched a head pose.
    bool FrameFetches(unity_host::UnityHost& host, int64_t clockMs) {
        fake_core::SetClockMs(clockMs);
        const std::vector<std::string> calls = FrameCalls(host);
        return std::count(calls.begin(), calls.end(), "VSK_GetPredictedHeadPose") == 1;
    }

    std::vector<int64_t> FetchTimes(unity_host::UnityHost& host, int64_t from, int64_t step, int frames) {
        std::vector<int64_t> times;
        for (int i = 0; i < frames; ++i) {
            const int64_t now = from + i * step;
            if (FrameFetches(host, now)) times.push_back(now);
        }
        return times;
    }
};

TEST_F(PacingTest, At72FpsAFetchIsDueOnTheFirstUpdate14MsAfterTheLast) {
    fake_core::SetClockMs(1000);
    auto host = StartPreview(72);
    EXPECT_FALSE(FrameFetches(*host, 1000)) << "the first connected update only starts the clock";
    EXPECT_FALSE(FrameFetches(*host, 1013));
    EXPECT_TRUE(FrameFetches(*host, 1014));
    EXPECT_FALSE(FrameFetches(*host, 1014));
    EXPECT_FALSE(FrameFetches(*host, 1027)) << "13 ms after a fetch";
    EXPECT_TRUE(FrameFetches(*host, 1030)) << "due one interval after the previous fetch, not its due time";
    EXPECT_FALSE(FrameFetches(*host, 1043));
    EXPECT_TRUE(FrameFetches(*host, 1044));

    // Unity updating every 11 ms: every second update fetches.
    EXPECT_EQ(FetchTimes(*host, 1055, 11, 7), (std::vector<int64_t>{1066, 1088, 1110}));
}

TEST_F(PacingTest, ReconnectingOrRestartingDoesNotResetTheFetchClock) {
    auto host = StartPreview(72);
    EXPECT_FALSE(FrameFetches(*host, 0));
    EXPECT_TRUE(FrameFetches(*host, 20));

    ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 72, 1440));
    EXPECT_FALSE(FrameFetches(*host, 33));
    EXPECT_TRUE(FrameFetches(*host, 34));

    // A new frame rate sets a new interval, measured from the last fetch.
    ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 30, 1440));
    EXPECT_FALSE(FrameFetches(*host, 67));
    EXPECT_TRUE(FrameFetches(*host, 68));

    host->Stop();
    host->Start();
    EXPECT_FALSE(FrameFetches(*host, 500)) << "the restart disconnected the preview";
    ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 72, 1440));
    EXPECT_TRUE(FrameFetches(*host, 501)) << "an interval has long passed since the last fetch";
}

TEST_F(PacingTest, ThreadedHostPacesTheSame) {
    unity_host::UnityHost::Options options;
    options.threaded = true;
    auto host = StartPreview(90, options);
    EXPECT_EQ(FetchTimes(*host, 0, 4, 10), (std::vector<int64_t>{12, 24, 36}));
}

}  // namespace
