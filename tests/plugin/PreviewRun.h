// The preview end to end as a user runs it: a headset service, and the Unity host loading the
// plug-in (and with it a core), rendering the test scene and streaming to the service; then the
// checks every received frame must pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HeadsetService.h"
#include "HostDisplay.h"

namespace plugin_test {

struct PreviewRunOptions {
    std::string plugin;  // library file beside the test program
    int fps = 30;        // preview frame rate
    int eyeResolution = 96;
    int unityFps = 90;     // frames the host runs a second
    uint64_t frames = 20;  // frames the service must receive
    std::chrono::seconds timeout{120};
};

struct PreviewRunResult {
    std::vector<vesk::headset::FrameRecord> frames;  // in arrival order
    double streamingSeconds = 0;                     // from the connect until the display stopped
    std::vector<int64_t> fetchedStamps;              // of every head-pose fetch, as the host saw them
    unity_host::DisplayStats display;
};

void RunPreview(const PreviewRunOptions& options, PreviewRunResult& result);

// A received packet's picture as 8-bit RGBA, top row first, (2 x eye resolution) x eye resolution;
// empty when it does not decode. Called for the frames in arrival order.
using PictureDecoder = std::function<std::vector<uint8_t>(const std::string& packet, int width, int height)>;

// Every frame decodes and shows in each eye the time stamp of the pose it carries, the left eye on
// the left; no more frames came than head poses were fetched, and no more fetches than the
// preview frame rate allows.
void ExpectFramesShowTheirPoses(const PreviewRunResult& run, const PreviewRunOptions& options,
                                const PictureDecoder& decode);

}  // namespace plugin_test
