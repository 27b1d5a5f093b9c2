// The preview session inside the plug-in: projection, IPD, the pose hand-over and the connect export.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "Display.h"
#include "FakeCore.h"
#include "PreviewSession.h"
#include "ProviderContext.h"
#include "UnityHost.h"
#include "UnityVeskVR.h"

namespace {

// PreviewSession is one shared instance. SetUp therefore resets the fake core and the session's
// connection before each test, so connect state and encoder marks from one test do not reach the
// next.
class PreviewSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_core::Reset();
        session.ResetConnection();
    }

    // The plug-in linked into this test program, loaded and initialized by a host.
    std::unique_ptr<unity_host::UnityHost> LoadLinkedPlugin() {
        // Attaches the entry points compiled into this test program rather than loading a library.
        // The s_ProviderContext and session the tests inspect are then the ones the host drives.
        auto host = std::make_unique<unity_host::UnityHost>();
        unity_host::PluginEntries entries;
        entries.load = &UnityPluginLoad;
        entries.unload = &UnityPluginUnload;
        entries.connectDirectPreview = &VeskPlugin_ConnectDirectPreview;
        entries.getSubmitIndex = &VeskPlugin_GetSubmitIndex;
        entries.setUserDefinedSettings = &SetUserDefinedSettings;
        host->Attach(entries);
        host->PluginLoad();
        host->Initialize();
        return host;
    }

    void ExpectSettings(const std::string& ip, int32_t port, int32_t fps, int32_t resolution) {
        EXPECT_EQ(session.GetIp(), ip);
        EXPECT_EQ(session.GetPort(), port);
        EXPECT_EQ(session.GetFps(), fps);
        EXPECT_EQ(session.GetEyeResolution(), resolution);
        // A configured resolution r must also reach the display provider as a requested texture
        // size of r by r.
        EXPECT_EQ(s_ProviderContext->displayProvider->GetRequestedTextureSize(), std::make_pair(resolution, resolution));
    }

    PreviewSession& session = PreviewSession::GetInstance();
};

struct Overlap {
    int changesSeen = 0;  // reads, while the writes went on, that found another pair than the read before
    int torn = 0;         // reads of a pair no single write stored
};

// Writes pairs on this thread while another thread reads them, both let go at once. The writes go
// on until the reader has seen them change many times, or at most for some seconds where busy cores
// only let the two threads take turns (a torn pair shows only to a reader running alongside).
template <typename Write, typename Read, typename Consistent>
Overlap ReadWhileWriting(Write write, Read read, Consistent consistent) {
    constexpr uint64_t kMinWrites = 20000;
    constexpr int kEnoughChangesSeen = 10000;
    constexpr std::chrono::seconds kLongestWriting{5};
    // Each thread spins until both have arrived, so reading and writing start together and neither
    // runs far ahead while the other thread is still being created.
    std::atomic<int> arrived{0};
    const auto meet = [&arrived] {
        arrived.fetch_add(1);
        while (arrived.load() < 2) std::this_thread::yield();
    };
    std::atomic<bool> writing{true};
    std::atomic<int> changesSeen{0};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        meet();
        auto last = read();
        while (writing.load()) {
            const auto pair = read();
            if (!consistent(pair)) torn.fetch_add(1);
            // A change is counted only while writing is still set, so a difference read after the
            // last write does not count as an overlap.
            if (pair != last && writing.load()) changesSeen.fetch_add(1);
            last = pair;
        }
    });
    meet();
    const auto end = std::chrono::steady_clock::now() + kLongestWriting;
    // There are always at least kMinWrites writes. Beyond that, writing continues while the reader
    // has seen fewer than 10000 changes and the 5 s have not run out.
    for (uint64_t i = 0; i < kMinWrites || (changesSeen.load() < kEnoughChangesSeen &&
                                            std::chrono::steady_clock::now() < end);
         ++i) {
        write(static_cast<int>(i % 36000));  // a whole cycle of either test's values
    }
    writing.store(false);
    reader.join();
    return {changesSeen.load(), torn.load()};
}

// The 16 floats are copied out with memcpy, so they are indexed in the order the bytes hold them
// without relying on the matrix member's declared type.
float MatrixAt(const UnityXRProjection& projection, int index) {
    float m[16];
    std::memcpy(m, &projection.data.matrix, sizeof(m));
    return m[index];
}

TEST_F(PreviewSessionTest, ProjectionFromTheFrustumAtTheNearPlane) {
    fake_core::SetEyeData(EyeData{0.1f, 1000.0f, -0.1f, 0.1f, -0.1f, 0.1f, 64.0f});
    UnityXRProjection symmetric = session.GetProjection();
    EXPECT_EQ(symmetric.type, kUnityXRProjectionTypeMatrix);
    // With near 0.1 and far 1000 the diagonal is 2*0.1/0.2 = 1. The depth terms are -1000.1/999.9
    // = -1.0002 and -2*1000*0.1/999.9 = -0.20002, and index 14 is -1.
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.0002f, -0.20002f, 0, 0, -1, 0};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(MatrixAt(symmetric, i), expected[i], 1e-5f) << "index " << i;

    // The frustum here is -0.05..0.1 by -0.08..0.04 at near 0.1, with far 100. Index 0 is 0.2/0.15
    // = 1.333, index 2 is 0.05/0.15 = 0.333, index 5 is 0.2/0.12 = 1.667 and index 6 is -0.04/0.12
    // = -0.333. Index 10 is -100.1/99.9 = -1.002 and index 11 is -20/99.9 = -0.2002.
    fake_core::SetEyeData(EyeData{0.1f, 100.0f, -0.05f, 0.1f, -0.08f, 0.04f, 64.0f});
    UnityXRProjection asymmetric = session.GetProjection();
    EXPECT_NEAR(MatrixAt(asymmetric, 0), 1.33333f, 1e-4f);
    EXPECT_NEAR(MatrixAt(asymmetric, 2), 0.33333f, 1e-4f);
    EXPECT_NEAR(MatrixAt(asymmetric, 5), 1.66667f, 1e-4f);
    EXPECT_NEAR(MatrixAt(asymmetric, 6), -0.33333f, 1e-4f);
    EXPECT_NEAR(MatrixAt(asymmetric, 10), -1.002f, 1e-4f);
    EXPECT_NEAR(MatrixAt(asymmetric, 11), -0.2002f, 1e-4f);
}

TEST_F(PreviewSessionTest, IpdIsFetchedAfreshInMetres) {
    fake_core::SetEyeData(EyeData{0.1f, 1000.0f, -0.1f, 0.1f, -0.1f, 0.1f, 63.5f});
    // 63.5 mm becomes 0.0635 m. The second value shows that nothing is cached: each GetIpd makes
    // its own VSK_GetEyeData call.
    EXPECT_FLOAT_EQ(session.GetIpd(), 0.0635f);
    fake_core::SetEyeData(EyeData{0.1f, 1000.0f, -0.1f, 0.1f, -0.1f, 0.1f, 70.0f});
    EXPECT_FLOAT_EQ(session.GetIpd(), 0.070f);
    EXPECT_EQ(fake_core::Calls(), (std::vector<std::string>{"VSK_GetEyeData", "VSK_GetEyeData"}));
}

TEST_F(PreviewSessionTest, EachNewFrameIsTakenOnceWithTheWholePoseItAnnounces) {
    HeadPose taken{};
    // Takes any new frame the shared session still holds, so the checks below start with none
    // pending.
    while (session.TakeNewFrame(taken)) {
    }
    EXPECT_FALSE(session.TakeNewFrame(taken));

    HeadPose pose{};
    pose.poseTimeStampNs = 42;
    fake_core::SetHeadPose(pose);
    session.FetchHeadPose();
    ASSERT_TRUE(session.TakeNewFrame(taken));
    EXPECT_EQ(taken.poseTimeStampNs, 42);
    EXPECT_FALSE(session.TakeNewFrame(taken));

    // The main thread fetching while the graphics thread takes: never a torn pose, never one twice.
    constexpr int kFetches = 5000;
    std::atomic<bool> done{false};
    std::thread graphics([&] {
        int64_t last = 0;
        for (;;) {
            // done is read before the take. Once it has been seen set, an empty take means the
            // last fetch was already taken, and the thread can stop.
            const bool finished = done.load();
            HeadPose frame{};
            if (!session.TakeNewFrame(frame)) {
                if (finished) break;
                std::this_thread::yield();
                continue;
            }
            // Every field of fetch i holds i. A pose pieced together from two fetches would have
            // some field differing from its stamp.
            const float f = static_cast<float>(frame.poseTimeStampNs);
            EXPECT_EQ(frame.rotation.x, f);
            EXPECT_EQ(frame.position.z, f);
            EXPECT_EQ(frame.expectedDisplayTimeNs, frame.poseTimeStampNs);
            // Stamps must rise strictly, so a frame taken twice, or an older one after a newer
            // one, fails here.
            EXPECT_GT(frame.poseTimeStampNs, last);
            last = frame.poseTimeStampNs;
        }
    });
    for (int i = 1; i <= kFetches; ++i) {
        HeadPose next{};
        next.rotation = {float(i), float(i), float(i), float(i)};
        next.position = {float(i), float(i), float(i)};
        next.poseTimeStampNs = next.poseFetchTimeNs = next.expectedDisplayTimeNs = i;
        fake_core::SetHeadPose(next);
        session.FetchHeadPose();
    }
    done = true;
    graphics.join();
}

TEST_F(PreviewSessionTest, ConnectStopsARunningEncoderBeforeConnecting) {
    auto host = LoadLinkedPlugin();
    ASSERT_NE(s_ProviderContext, nullptr);
    ASSERT_NE(s_ProviderContext->displayProvider, nullptr);
    // Marks the encoder as started under its lock without starting one, so the connect has a
    // running encoder to shut down.
    session.MarkEncoderStarted(session.LockEncoder());

    ASSERT_TRUE(VeskPlugin_ConnectDirectPreview("10.1.2.3", 5000, 60, 1024));
    // The shutdown must come before the client connect, in this order.
    EXPECT_EQ(fake_core::Calls(), (std::vector<std::string>{"VSK_ShutdownEncode", "VSK_ConnectClient(10.1.2.3,5000)"}));
    EXPECT_FALSE(session.IsEncoderStarted());
    EXPECT_TRUE(session.IsConnected());
    ExpectSettings("10.1.2.3", 5000, 60, 1024);

    // Encoder not running: nothing to shut down.
    fake_core::ClearCalls();
    ASSERT_TRUE(VeskPlugin_ConnectDirectPreview("10.1.2.4", 5001, 72, 1440));
    EXPECT_EQ(fake_core::Calls(), std::vector<std::string>{"VSK_ConnectClient(10.1.2.4,5001)"});
}

TEST_F(PreviewSessionTest, RefusedConnectLeavesEverythingAsItWas) {
    auto host = LoadLinkedPlugin();
    ASSERT_TRUE(VeskPlugin_ConnectDirectPreview("10.1.2.3", 5000, 60, 1024));
    session.MarkEncoderStarted(session.LockEncoder());
    fake_core::ClearCalls();

    // A null address and ports 70000 and 0 are all refused before anything changes. The core sees
    // no call, and the encoder mark and the old settings stay.
    EXPECT_FALSE(VeskPlugin_ConnectDirectPreview(nullptr, 6000, 90, 2048));
    EXPECT_FALSE(VeskPlugin_ConnectDirectPreview("10.9.9.9", 70000, 90, 2048));
    EXPECT_FALSE(VeskPlugin_ConnectDirectPreview("10.9.9.9", 0, 90, 2048));
    EXPECT_TRUE(fake_core::Calls().empty());
    EXPECT_TRUE(session.IsEncoderStarted());
    EXPECT_TRUE(session.IsConnected());
    ExpectSettings("10.1.2.3", 5000, 60, 1024);

    // Frame rate and resolution are stored as they come.
    EXPECT_TRUE(VeskPlugin_ConnectDirectPreview("10.9.9.9", 6000, -5, 0));
    ExpectSettings("10.9.9.9", 6000, -5, 0);
    EXPECT_TRUE(VeskPlugin_ConnectDirectPreview("10.9.9.9", 6000, 0, -3));
    ExpectSettings("10.9.9.9", 6000, 0, -3);
}

TEST_F(PreviewSessionTest, StopAndResetOfTheEncoderMarks) {
    // With no mark set, stopping calls nothing. After one mark, two stops shut the encoder down
    // exactly once.
    session.StopEncoderIfStarted();
    EXPECT_TRUE(fake_core::Calls().empty());
    session.MarkEncoderStarted(session.LockEncoder());
    session.StopEncoderIfStarted();
    session.StopEncoderIfStarted();
    EXPECT_EQ(fake_core::Calls(), std::vector<std::string>{"VSK_ShutdownEncode"});
    EXPECT_FALSE(session.IsEncoderStarted());

    // A reset shuts a started encoder down: none runs on behind the cleared mark.
    session.Configure("127.0.0.1", 45999, 72, 1440);
    session.MarkEncoderStarted(session.LockEncoder());
    fake_core::ClearCalls();
    session.ResetConnection();
    EXPECT_FALSE(session.IsConnected());
    EXPECT_FALSE(session.IsEncoderStarted());
    EXPECT_EQ(fake_core::Calls(), std::vector<std::string>{"VSK_ShutdownEncode"});

    session.Configure("127.0.0.1", 45999, 72, 1440);
    fake_core::ClearCalls();
    session.ResetConnection();
    EXPECT_FALSE(session.IsConnected());
    EXPECT_TRUE(fake_core::Calls().empty()) << "nothing started, nothing to stop";
}

// The sanitizer builds run the code's assertions: an encoder mark changed without the encoder
// lock held stops the program there.
TEST(PreviewSessionDeathTest, TheSanitizerBuildsStopAnEncoderMarkChangedWithoutTheLock) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The threadsafe style runs each death check in a freshly started copy of the test program, so
    // threads that other tests started play no part.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PreviewSession& session = PreviewSession::GetInstance();
    std::mutex other;
    // EXPECT_DEATH passes only if the call dies with output containing owns_lock. This first lock
    // holds another mutex than the session's; the one below was taken from the session and then
    // released.
    EXPECT_DEATH(session.MarkEncoderStarted(PreviewSession::EncoderLock(other)), "owns_lock");
    PreviewSession::EncoderLock released = session.LockEncoder();
    released.unlock();
    EXPECT_DEATH(session.StopEncoder(released), "owns_lock");
#else
    GTEST_SKIP() << "a plain build has no assertions";
#endif
}

TEST_F(PreviewSessionTest, TheRequestedTextureSizeIsReadAsOnePair) {
    auto host = LoadLinkedPlugin();
    DisplayProvider& provider = *s_ProviderContext->displayProvider;
    // Starting from the consistent pair (0, 1) means the reader's first read already satisfies
    // second = first + 1.
    provider.SetTextureSize(0, 1);
    // Widths cycle through 0..3999 and each write stores (w, w+1). A read that finds any other
    // relation saw parts of two writes.
    const Overlap overlap = ReadWhileWriting([&](int i) { provider.SetTextureSize(i % 4000, i % 4000 + 1); },
                                             [&] { return provider.GetRequestedTextureSize(); },
                                             [](std::pair<int32_t, int32_t> size) { return size.second == size.first + 1; });
    EXPECT_GT(overlap.changesSeen, 0);
    EXPECT_EQ(overlap.torn, 0) << "sizes torn between two requests";
}

TEST_F(PreviewSessionTest, FrameRateAndResolutionAreReadAsTheyWereConfiguredTogether) {
    session.Configure("127.0.0.1", 45999, 1, 16);
    const Overlap overlap = ReadWhileWriting(
        [&](int i) {
            // The fps runs from 1 to 90 with a resolution of fps*16. For example, i = 100 gives
            // fps 11 and resolution 176.
            const int fps = 1 + i % 90;
            session.Configure("127.0.0.1", 45999, fps, fps * 16);
        },
        [&] {
            const PreviewSession::StreamSettings settings = session.GetStreamSettings();
            return std::make_pair(settings.fps, settings.eyeResolution);
        },
        [](std::pair<int32_t, int32_t> settings) { return settings.second == settings.first * 16; });
    EXPECT_GT(overlap.changesSeen, 0);
    EXPECT_EQ(overlap.torn, 0) << "pairs torn between two Configure calls";
}

TEST_F(PreviewSessionTest, UserSettingsAreStoredWholeAndTouchNothingElse) {
    session.Configure("127.0.0.1", 45999, 72, 1440);
    UserDefinedSettings settings;
    unsigned char bytes[sizeof(settings)];
    // Byte i holds i*7+1, wrapping at 256, so neighbouring bytes always differ and a field dropped
    // or shifted in storage fails the memcmp.
    for (size_t i = 0; i < sizeof(bytes); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    std::memcpy(&settings, bytes, sizeof(bytes));

    SetUserDefinedSettings(settings);
    const UserDefinedSettings stored = session.GetUserSettings();
    EXPECT_EQ(std::memcmp(&stored, bytes, sizeof(bytes)), 0);
    // Storing user settings leaves the connection and the configured frame rate as they were, and
    // makes no core call.
    EXPECT_TRUE(session.IsConnected());
    EXPECT_EQ(session.GetFps(), 72);
    EXPECT_TRUE(fake_core::Calls().empty());

    // A default-constructed UserDefinedSettings must be all zero bytes.
    const UserDefinedSettings defaults;
    const unsigned char zeros[sizeof(defaults)] = {};
    EXPECT_EQ(std::memcmp(&defaults, zeros, sizeof(zeros)), 0);
}

}  // namespace
