// The preview's whole frame pipeline driven as the display provider drives it: the test scene
// rendered into both eyes for each head pose the link fetched, VSK_EncodeFrame (compositor, copy,
// the encoder runtime's conversion and encode), PushToBuffer onto the send queue, and the service
// loop's SendVideoFrame to an in-process headset service.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "EyeScene.h"
#include "HeadsetService.h"
#include "PipelineReference.h"
#include "SceneRenderer.h"
#include "VeskXRCore.h"

namespace vesk::bench {

// Per-frame medians in milliseconds, and rates in frames per second.
struct PipelineFigures {
    int frames = 0;
    double renderMs = 0;     // the test scene into both eyes, the host's flush included
    double insideMs = 0;     // VSK_EncodeFrame's own call
    double compositeMs = 0;  // the compositor alone on the same eyes
    double copyMs = 0;       // the composited picture into an encoder-owned texture
    double convertMs = 0;    // in the runtime
    double encodeMs = 0;     // in the runtime
    double queueMs = 0;      // from the end of the runtime's encode to the packet on the send queue
    double sendMs = 0;       // from the send queue to the packet's arrival at the service
    double strictFps = 0;    // each frame handed over once the one before is on the send queue
    double pipelineFps = 0;  // the next frame handed over while one is encoding
    double referenceMs = 0;  // libx264 alone on the same pictures, per picture
    double referenceFps = 0;
};

// One paced run: the host offers a frame every 1/72 s.
struct PacedResult {
    int offered = 0;
    int expected = 0;  // what 72 frames/s would have offered
    int received = 0;  // arrived at the service while the host offered, and one period after
    int refused = 0;   // submissions the runtime refused
    bool Sustained() const;
};

class PipelineRun {
public:
    // Connects the link to a headset service of its own. For Nvenc the AMF runtime is made
    // unavailable first, as on a machine without it. Exits with a message on failure.
    explicit PipelineRun(EncoderKind kind);
    ~PipelineRun();

    // Unpaced. Stage times with each frame handed over once the one before is on the send queue;
    // throughput with the next frame rendered, composited and handed over while the encoder
    // works on one (one frame in the encoder), in blocks, each followed by libx264 alone on the
    // same pictures.
    PipelineFigures Measure(int eyeSize, int frames, int blockFrames);

    // The host at 72 frames/s for the given time.
    PacedResult Paced(int eyeSize, double seconds);

    const char* EncoderName() const;

private:
    class PushWatch;
    struct Eyes;
    struct Frame;

    void StartEncode(int eyeSize);
    void StopEncode();
    // Fetches the head pose as the display provider does and renders both eyes for it.
    HeadPose RenderFrame(Eyes& eyes, double* renderMs);
    void RenderEyes(Eyes& eyes, const HeadPose& pose);
    bool WaitQueued(uint64_t count);
    // Renders the next frame and hands it to VSK_EncodeFrame once fewer than inFlight frames
    // are on their way to the send queue.
    void HandOver(Eyes& eyes, int inFlight, Frame& frame);
    // From the first frame's packet on the send queue to the last one's; gaps between them.
    double QueuedSpanMs(const std::vector<Frame>& frames, int* gaps) const;
    int SubmissionsRefused() const;
    void CompositeAndCopy(Eyes& eyes, PipelineFigures& figures);

    EncoderKind kind_;
    std::unique_ptr<headset::HeadsetService> service_;
    std::shared_ptr<PushWatch> pushes_;
    Microsoft::WRL::ComPtr<ID3D11Device> device_;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> context_;
    std::unique_ptr<scene::SceneRenderer> scene_;
    float ipdMm_ = 63.0f;
    uint64_t handed_ = 0;  // frames handed over, counted as the send queue counts its packets
};

}  // namespace vesk::bench
