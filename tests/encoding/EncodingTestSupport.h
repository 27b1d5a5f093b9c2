// Pictures, eye textures, poses and start parameters for the encoding tests.
#pragma once

#include <d3d11.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "D3D11Support.h"
#include "VeskTypes.h"

namespace vesk::test {

using Picture = std::vector<uint32_t>;

// The picture upside down.
Picture FlipRows(const Picture& picture, UINT width, UINT height);
// Two pictures of eyeWidth x height next to each other.
Picture SideBySide(const Picture& left, const Picture& right, UINT eyeWidth, UINT height);
// The colour the compositor clears to, (0.4, 0, 0, 1).
uint32_t ClearTexel();

// Sets every texel of an RGBA8 texture (on the immediate context, as a host renders into it).
void FillTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture, uint32_t texel);

// A pose that tells frame n apart in every field that reaches the service.
HeadPose FramePose(int n);

// Parameters of VSK_StartEncode as the plug-in fills them.
EncodingParams Params(const vsktest::Gpu& gpu, int32_t width, int32_t height, bool threadMode = false,
                      bool textureArray = false);

// Runs step on a thread of its own. A step that has not returned within timeout (stuck on the
// encoding mutex or the frame event that a thread never gives back) is reported on stderr with
// `what`, and the process ends failed at once: the stuck thread cannot be ended, and the
// harness's time-out would only say that the run took too long.
void RunWithin(const char* what, const std::function<void()>& step,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Polls condition until it holds; false after timeout.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace vesk::test
