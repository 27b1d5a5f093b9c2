// What the host draws on Unity's graphics thread: the test scene into the eye textures the
// display provider describes, and the mirror view by the provider's blit description or its own blit.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "FramePose.h"
#include "HostRecorder.h"
#include "MirrorTarget.h"
#include "SceneRenderer.h"

namespace unity_host {

struct DisplayOptions {
    bool renderEyes = false;  // draw the test scene into every eye texture of each frame
    int mirrorWidth = 0;      // 0: no mirror view
    int mirrorHeight = 0;
    // Offered to the provider in the blit description: when it leaves it set, the provider's
    // graphics-thread blit draws the mirror instead of the described blits.
    bool nativeMirrorBlit = false;
};

struct DisplayStats {
    uint64_t framesRendered = 0;  // frames whose every eye texture got the scene
    uint64_t unknownStamps = 0;   // of those, rendered for a head pose whose fetch's time stamp was not known
    uint64_t describedBlits = 0;  // mirror frames drawn from the provider's description
    uint64_t nativeBlits = 0;     // mirror frames left to the provider's own blit
    int64_t lastStampNs = 0;
    uint32_t eyeWidth = 0;  // of the last eye texture rendered
    uint32_t eyeHeight = 0;
};

class HostDisplay {
public:
    HostDisplay(HostRecorder& recorder, ID3D11Device* device, DisplayOptions options);
    ~HostDisplay();

    // Graphics thread: after the provider described the frame, before it submits it.
    void RenderEyes(const UnityXRNextFrameDesc& next, const FramePose& pose);
    // Graphics thread: after the frame was submitted.
    void UpdateMirror(HostSubsystem& display);

    DisplayStats Stats() const;
    // The mirror's texels, top row first; empty without a mirror. Graphics thread.
    std::vector<uint32_t> ReadMirror();
    const DisplayOptions& Options() const { return m_Options; }

private:
    ID3D11DeviceContext* Context();

    HostRecorder& m_Recorder;
    ID3D11Device* const m_Device;  // borrowed from whoever offered it, as Unity's own is
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> m_Context;
    const DisplayOptions m_Options;
    std::unique_ptr<vesk::scene::SceneRenderer> m_Scene;
    std::unique_ptr<MirrorTarget> m_Mirror;

    std::atomic<uint64_t> m_FramesRendered{0};
    std::atomic<uint64_t> m_UnknownStamps{0};
    std::atomic<uint64_t> m_DescribedBlits{0};
    std::atomic<uint64_t> m_NativeBlits{0};
    std::atomic<int64_t> m_LastStampNs{0};
    std::atomic<uint32_t> m_EyeWidth{0};
    std::atomic<uint32_t> m_EyeHeight{0};
};

}  // namespace unity_host
