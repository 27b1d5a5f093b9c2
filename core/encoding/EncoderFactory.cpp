#include "encoding/EncoderFactory.h"

#include <stdexcept>

#include "encoding/VideoEncoderBase.h"
#include "encoding/VideoEncoderNV.h"

// AMF fails as on a machine without its runtime until its encoder is built in.
EncoderFactory DefaultEncoderFactory() {
    EncoderFactory factory;
    factory.createAmf = [](VideoEncoderManager*) -> std::shared_ptr<VideoEncoderBase> {
        throw std::runtime_error("AMF encoder is not available in this build.");
    };
    factory.createNvenc = [](VideoEncoderManager* owner) -> std::shared_ptr<VideoEncoderBase> {
        return std::make_shared<VideoEncoderNV>(owner);
    };
    return factory;
}
