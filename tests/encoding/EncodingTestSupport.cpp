/*
 * Helpers for the encoding tests: they build expected pictures from eye pictures, fill test
 * textures, make poses and start parameters that differ per frame, and bound waits on other
 * threads. The picture helpers work on row-major texel vectors, and FillTexture writes 4 bytes per
 * texel.
 */
#include "EncodingTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace vesk::test {

// Row y of the result is row height-1-y of the input, so with height 4 row 0 takes row 3. The
// result keeps the input's size, and any texels past width*height stay zero.
Picture FlipRows(const Picture& picture, UINT width, UINT height) {
    Picture flipped(picture.size());
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            flipped[y * width + x] = picture[(height - 1 - y) * width + x];
        }
    }
    return flipped;
}

// Each output row is the left row followed by the right one, so the result is 2*eyeWidth wide:
// with eyeWidth 8, output row 1 is left[8..16) then right[8..16).
Picture SideBySide(const Picture& left, const Picture& right, UINT eyeWidth, UINT height) {
    Picture joined;
    for (UINT y = 0; y < height; ++y) {
        joined.insert(joined.end(), left.begin() + y * eyeWidth, left.begin() + (y + 1) * eyeWidth);
        joined.insert(joined.end(), right.begin() + y * eyeWidth, right.begin() + (y + 1) * eyeWidth);
    }
    return joined;
}

uint32_t ClearTexel() { return vsktest::Rgba(102, 0, 0, 255); }

void FillTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture, uint32_t texel) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    // One buffer of Width*Height texels serves every slice. Only mip 0 of each array slice is
    // written, with a row pitch of Width*4 bytes.
    const Picture texels(size_t{desc.Width} * desc.Height, texel);
    for (UINT slice = 0; slice < desc.ArraySize; ++slice) {
        context->UpdateSubresource(texture, D3D11CalcSubresource(0, slice, desc.MipLevels), nullptr, texels.data(),
                                   desc.Width * 4, 0);
    }
}

void RunWithin(const char* what, const std::function<void()>& step, std::chrono::milliseconds timeout) {
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    // The lambda captures step and the promise by reference, so the runner must be joined before
    // this function returns.
    std::thread runner([&step, &returned] {
        step();
        returned.set_value();
    });
    if (done.wait_for(timeout) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %s did not return within %lld ms: a lock or event it waits for is never given back\n",
                     what, static_cast<long long>(timeout.count()));
        std::fflush(stderr);
        // _Exit skips destructors, so the still-joinable runner thread never reaches std::thread's
        // destructor, which would call std::terminate.
        std::_Exit(1);
    }
    runner.join();
}

// Every field is offset by n. For n = 3 the rotation is {3.5, 4.5, 5.5, 6.5} and the pose
// timestamp is 1000000003.
HeadPose FramePose(int n) {
    HeadPose pose{};
    const float value = static_cast<float>(n);
    pose.rotation = {0.5f + value, 1.5f + value, 2.5f + value, 3.5f + value};
    pose.position = {10.0f + value, 11.0f + value, 12.0f + value};
    pose.poseTimeStampNs = 1000000000LL + n;
    pose.poseFetchTimeNs = 2000000000LL + n;
    pose.expectedDisplayTimeNs = 3000000000LL + n;
    return pose;
}

EncodingParams Params(const vsktest::Gpu& gpu, int32_t width, int32_t height, bool threadMode, bool textureArray) {
    EncodingParams params{};
    params.device = gpu.device.Get();
    params.context = gpu.context.Get();
    params.width = width;
    params.height = height;
    params.frameRate = 72;
    params.bitRate = 50;
    params.idrPeriod = 100;
    params.textureArray = textureArray ? 1 : 0;
    params.threadMode = threadMode ? 1 : 0;
    return params;
}

// The condition is tested before the deadline, so one that already holds returns true even with a
// zero timeout. Polls once a millisecond.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vesk::test
