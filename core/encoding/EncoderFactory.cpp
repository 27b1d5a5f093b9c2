#include "encoding/EncoderFactory.h"

#include <stdexcept>

#include "encoding/VideoEncoderBase.h"

// No hardware encoder is built in yet: AMF fails as on a machine without its runtime, and no
// NVENC encoder can be made, so the front stays stopped.
EncoderFactory DefaultEncoderFactory() {
    EncoderFactory factory;
    factory.createAmf = [](VideoEncoderManager*) -> std::shared_ptr<VideoEncoderBase> {
        throw std::runtime_error("AMF encoder is not available in this build.");
    };
    factory.createNvenc = [](VideoEncoderManager*) -> std::shared_ptr<VideoEncoderBase> { return nullptr; };
    return factory;
}
