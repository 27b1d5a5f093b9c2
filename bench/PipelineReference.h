// libx264 alone, what the whole pipeline is judged against: the pictures the compositor makes,
// converted beforehand, encoded with the settings the encoder's runtime gives the engine.
#pragma once

#include <VskSoftEncoder.h>
#include <d3d11.h>

#include <memory>
#include <vector>

namespace vesk::bench {

enum class EncoderKind { Amf, Nvenc };

// What the runtime of kind makes of the settings the core gives it (72 frames/s, 50 Mbit/s,
// IDR period 100) for a picture of width x height.
vsk::SoftEncoderSettings RuntimeSettings(EncoderKind kind, int width, int height);

class PipelineReference {
public:
    // Exits with a message when the engine refuses the settings.
    PipelineReference(EncoderKind kind, int width, int height);

    // Converts the RGBA picture texture holds (not timed), then encodes it; the encode's time.
    double Encode(ID3D11Texture2D* picture);

private:
    int width_;
    int height_;
    std::unique_ptr<vsk::SoftEncoder> encoder_;
    std::vector<uint8_t> rgba_;
    std::vector<uint8_t> i420_;
    vsk::SoftEncodedFrame out_;
};

}  // namespace vesk::bench
