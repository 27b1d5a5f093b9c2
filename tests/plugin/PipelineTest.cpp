// The display path end to end with the real core and the test encoder, which puts each composed
// picture whole into its packet: the Unity host renders both eyes, the plug-in hands them over
// once per head-pose fetch, the core composes them side by side and streams them to the service.
#include <gtest/gtest.h>

#include "PreviewRun.h"
#include "ScopedWorkingDirectory.h"

extern "C" void VskTest_UseWholePictureEncoder();

namespace {

std::vector<uint8_t> WholePicture(const std::string& packet, int width, int height) {
    constexpr size_t kHeader = 5;  // 00 00 00 01 65
    const size_t size = static_cast<size_t>(width) * height * 4;
    if (packet.size() != kHeader + size) return {};
    return std::vector<uint8_t>(packet.begin() + kHeader, packet.end());
}

TEST(PipelineTest, EveryFrameTheServiceReceivesShowsThePoseItCarries) {
    vesk::test::ScopedWorkingDirectory directory;  // the core writes its log below it
    VskTest_UseWholePictureEncoder();
    plugin_test::PreviewRunOptions options;
    options.plugin = "libUnityVeskVRTestEncoder.so";
    plugin_test::PreviewRunResult run;
    ASSERT_NO_FATAL_FAILURE(plugin_test::RunPreview(options, run));
    plugin_test::ExpectFramesShowTheirPoses(run, options, WholePicture);
}

}  // namespace
