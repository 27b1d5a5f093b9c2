// What a user may ask the preview for, checked before the plug-in sees it: each refusal names the
// option and the values it takes.
#pragma once

#include <string>

namespace unity_host {

struct PreviewSettings {
    std::string address = "127.0.0.1";
    int port = 45999;
    int fps = 72;
    int resolution = 1440;
};

constexpr int kMinPreviewFps = 1;
constexpr int kMaxPreviewFps = 240;
// Two eyes side by side stay inside the widest texture Direct3D 11 makes; an odd edge has no
// whole chroma sample for its last column.
constexpr int kMinEyeResolution = 16;
constexpr int kMaxEyeResolution = 4096;

// Empty when every setting is usable; otherwise one line naming the first that is not, e.g.
// "--fps must be a whole number from 1 to 240 (got 0)". The address must resolve.
std::string CheckPreviewSettings(const PreviewSettings& settings);

}  // namespace unity_host
