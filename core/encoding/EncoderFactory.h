// How the encoder front makes its encoders: one creation function per kind, each given the front as owner.
#pragma once

#include <functional>
#include <memory>

class VideoEncoderBase;
class VideoEncoderManager;

using EncoderCreator = std::function<std::shared_ptr<VideoEncoderBase>(VideoEncoderManager* owner)>;

// A creator may throw std::exception or return null when its kind cannot be had on this machine.
struct EncoderFactory {
    EncoderCreator createAmf;    // "AMF encoder": tried first, at the first direct-mode start
    EncoderCreator createNvenc;  // "NVENC encoder": thread mode, and the fall-back of direct mode
};

// The encoders built into this library.
EncoderFactory DefaultEncoderFactory();
