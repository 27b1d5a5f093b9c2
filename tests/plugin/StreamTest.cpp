// The one that matters most: the Unity host, the plug-in, the real core with the encoder its front
// picks, and the headset service. The stream the service receives decodes with libavcodec frame
// by frame, and every frame shows, left eye on the left, the time stamp of the pose it carries.
#include <gtest/gtest.h>

#include "H264Decoder.h"
#include "PreviewRun.h"
#include "ScopedWorkingDirectory.h"

namespace {

TEST(StreamTest, EveryFrameTheServiceReceivesDecodesAndShowsThePoseItCarries) {
    vesk::test::ScopedWorkingDirectory workingDirectory;  // the core writes its log below it
    plugin_test::PreviewRunOptions options;
    options.plugin = "libUnityVeskVR.so";
    options.eyeResolution = 192;  // stamp cells of 8 pixels
    options.frames = 30;
    plugin_test::PreviewRunResult run;
    ASSERT_NO_FATAL_FAILURE(plugin_test::RunPreview(options, run));

    vesk::streamcheck::H264Decoder decoder;
    plugin_test::ExpectFramesShowTheirPoses(run, options, [&](const std::string& packet, int width, int height) {
        const vesk::streamcheck::DecodeResult result =
            decoder.Decode(reinterpret_cast<const uint8_t*>(packet.data()), packet.size());
        const vesk::streamcheck::RgbaPicture& picture = decoder.Picture();
        if (!result.decoded || !result.picture || picture.width != width || picture.height != height) {
            ADD_FAILURE() << "not decoded: " << result.error;
            return std::vector<uint8_t>();
        }
        return picture.pixels;
    });
}

}  // namespace
