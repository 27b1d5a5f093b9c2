// Helper program for the exit tests: leaves an encoder thread running on the library's own front
// and returns from main without VSK_ShutdownEncode.
#include <d3d11.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "EncodingTestSupport.h"
#include "FakeEncoder.h"
#include "VeskXRCore.h"
#include "encoding/VideoEncoderManager.h"
#include "service/SdkServiceManager.h"

namespace {

using Microsoft::WRL::ComPtr;

// Tells whether the service link still existed when the encoder thread shut its encoder down.
class ExitProbeEncoder : public vesk::test::FakeEncoder {
public:
    using FakeEncoder::FakeEncoder;
    // The base shutdown runs first, and the line reports only afterwards whether the service link
    // exists. The flush makes the line leave the process even when exit follows at once.
    void ThreadShutdown() override {
        FakeEncoder::ThreadShutdown();
        std::printf("encoder thread shut down; service link %s\n",
                    SdkServiceManager::Existing() != nullptr ? "alive" : "absent");
        std::fflush(stdout);
    }
};

// A single 8x8 RGBA8 texture, bound as a shader resource, used for both eyes.
ComPtr<ID3D11Texture2D> EyeTexture(ID3D11Device* device) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = 8;
    desc.Height = 8;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    ComPtr<ID3D11Texture2D> texture;
    device->CreateTexture2D(&desc, nullptr, &texture);
    return texture;
}

}  // namespace

int main(int argc, char** argv) {
    // The scenario comes from the first argument and is empty when none is given. Only "encoding"
    // changes the run.
    const std::string scenario = argc > 1 ? argv[1] : "";
    EncoderFactory factory;
    factory.createNvenc = [](VideoEncoderManager* owner) {
        return std::make_shared<ExitProbeEncoder>(owner, "VideoEncoderNV");
    };
    // The factory is set before VSK_StartEncode, so an NVENC encoder made by the library is the
    // probe encoder.
    gVideoEncoderManager.SetEncoderFactory(factory);

    vsktest::Gpu host;
    D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &host.device,
                      nullptr, &host.context);
    const EncodingParams params = vesk::test::Params(host, 16, 8, true);
    VSK_StartEncode(&params);
    // Exit code 2 marks a setup failure, kept apart from the normal return 0.
    if (!vesk::test::WaitUntil([] { return gVideoEncoderManager.GetState() == Running; })) {
        std::fprintf(stderr, "the encoder thread did not start\n");
        return 2;
    }
    if (scenario == "encoding") {
        // Packets go to the service link, which makes it exist.
        const ComPtr<ID3D11Texture2D> eye = EyeTexture(host.device.Get());
        for (int n = 0; n < 3; ++n) {
            // Three frames with poses 0 to 2, and the same texture for both eyes.
            VSK_EncodeFrame(vesk::test::FramePose(n), eye.Get(), eye.Get(), nullptr);
        }
        if (!vesk::test::WaitUntil([] { return SdkServiceManager::Existing() != nullptr; })) {
            std::fprintf(stderr, "no packet reached the service link\n");
            return 2;
        }
    }
    // main returns with the encoder thread still running and no VSK_ShutdownEncode, so whatever
    // shutdown follows happens during process exit. Flushing puts this line ahead of anything
    // printed then.
    std::printf("leaving main\n");
    std::fflush(stdout);
    return 0;
}
