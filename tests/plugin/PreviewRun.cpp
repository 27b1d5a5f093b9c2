/*
 * Runs the preview end to end against a real headset service and checks what arrived. RunPreview
 * starts the service, a Direct3D 11 device and a threaded host that renders eyes. It paces host
 * frames at the Unity rate until the service counts enough frames or the timeout passes, then
 * stops everything in order and fills the result. ExpectFramesShowTheirPoses decodes each recorded
 * frame with the caller's decoder and reads both eye stamps. It compares them with the frame's
 * pose stamp, then checks the frames against the fetches the host recorded.
 */
#include "PreviewRun.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "D3D11Support.h"
#include "LibraryPath.h"
#include "StampReader.h"
#include "UnityHost.h"

namespace plugin_test {

void RunPreview(const PreviewRunOptions& options, PreviewRunResult& result) {
    // Port 0 leaves the choice of port to the service. Start returns the port it took, and the
    // connect below uses it.
    vesk::headset::HeadsetService service({"127.0.0.1", 0});
    const int port = service.Start();
    vsktest::Gpu gpu = vsktest::MakeGpu();

    unity_host::UnityHost::Options hostOptions;
    hostOptions.threaded = true;
    hostOptions.offer.device = gpu.device.Get();
    hostOptions.display.renderEyes = true;
    hostOptions.display.mirrorWidth = 64;
    hostOptions.display.mirrorHeight = 40;
    unity_host::UnityHost host(hostOptions);
    ASSERT_TRUE(host.Load(LibraryPath(options.plugin))) << host.LastError();
    ASSERT_TRUE(host.Initialize());
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(host.ConnectDirectPreview("127.0.0.1", port, options.fps, options.eyeResolution));

    using Clock = std::chrono::steady_clock;
    // At unityFps 90 the period is 1/90 s, about 11.1 ms, converted to the steady clock's own
    // tick.
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / options.unityFps));
    const auto start = Clock::now();
    const auto deadline = start + options.timeout;
    auto next = start;
    while (service.Stats().Frames() < options.frames && Clock::now() < deadline) {
        host.Frame();
        // Deadlines advance by whole periods from start, so the lateness of a single sleep does
        // not push every later frame back.
        next += period;
        if (next < Clock::now()) next = Clock::now();  // a slow machine runs as fast as it can
        std::this_thread::sleep_until(next);
    }
    host.SyncGraphics();
    host.Stop();
    // The span runs from just before the first frame to after Stop. The fetch-rate check divides
    // by it.
    result.streamingSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.display = host.DisplayStatistics();
    result.fetchedStamps = host.FetchedStamps();
    host.Shutdown();
    host.Unload();
    service.Stop();
    result.frames = service.Frames();
    // In a void function a failed ASSERT only returns early, so callers wrap RunPreview in
    // ASSERT_NO_FATAL_FAILURE to stop the test there as well.
    ASSERT_GE(result.frames.size(), options.frames) << "the service received too few frames in time";
}

void ExpectFramesShowTheirPoses(const PreviewRunResult& run, const PreviewRunOptions& options,
                                const PictureDecoder& decode) {
    // The eyes sit side by side. At eyeResolution 192 the picture is 384 x 192, and RGBA takes
    // 384*192*4 = 294912 bytes.
    const int width = 2 * options.eyeResolution;
    const int height = options.eyeResolution;
    int64_t lastStamp = INT64_MIN;
    for (const vesk::headset::FrameRecord& frame : run.frames) {
        SCOPED_TRACE("frame " + std::to_string(frame.frameIndex));
        const std::vector<uint8_t> picture = decode(frame.bytes, width, height);
        ASSERT_EQ(picture.size(), static_cast<size_t>(width) * height * 4) << "does not decode";
        const vesk::scene::FrameStamps stamps =
            vesk::scene::ReadFrameStamps(vesk::scene::RgbaView::TopDown(picture.data(), width, height, width * 4));
        ASSERT_TRUE(stamps.left && stamps.right)
            << "no stamp in " << (stamps.left ? "the right" : "the left") << " eye";
        // Each eye must carry its own index, 0 for left and 1 for right, together with the stamp
        // of the pose this frame carries.
        const int64_t pose = frame.headPos.poseTimeStampNs;
        EXPECT_EQ(*stamps.left, (vesk::scene::EyeStamp{0, pose})) << "left eye";
        EXPECT_EQ(*stamps.right, (vesk::scene::EyeStamp{1, pose})) << "right eye";
        EXPECT_GE(pose, lastStamp) << "poses go back in time";
        lastStamp = pose;
    }
    // At most one frame per head-pose fetch, and fetches at most one per frame period.
    std::map<int64_t, int> unused;  // fetches of each pose no frame has shown yet
    // Each fetched stamp adds one credit and each frame uses one up. A stamp fetched twice allows
    // two frames, and a third drives it to -1. A stamp never fetched is inserted at 0 by
    // operator[], so its first frame already fails.
    for (int64_t stamp : run.fetchedStamps) ++unused[stamp];
    for (const vesk::headset::FrameRecord& frame : run.frames) {
        EXPECT_GE(--unused[frame.headPos.poseTimeStampNs], 0)
            << "frame " << frame.frameIndex << ": more frames than fetches of its pose";
    }
    // At fps 30 over 2.5 s the bound is 30*2.5+1 = 76 fetches; the +1 admits a fetch at the very
    // start of the span.
    EXPECT_LE(static_cast<double>(run.fetchedStamps.size()), run.streamingSeconds * options.fps + 1)
        << run.fetchedStamps.size() << " fetches in " << run.streamingSeconds << " s at " << options.fps << " frames/s";
    EXPECT_EQ(run.display.unknownStamps, 0u) << "frames rendered for a fetch whose stamp the host could not tell";
}

}  // namespace plugin_test
