#include "encoding/EncoderFactory.h"

#include <memory>

#include "encoding/VideoEncoderBase.h"
#include "encoding/VideoEncoderVCE.h"

// The AMF encoder throws from its Initialize when its runtime cannot start; no NVENC encoder
// can be made yet, so the front then stays stopped.
EncoderFactory DefaultEncoderFactory() {
    EncoderFactory factory;
    factory.createAmf = [](VideoEncoderManager* owner) -> std::shared_ptr<VideoEncoderBase> {
        return std::make_shared<VideoEncoderVCE>(owner);
    };
    factory.createNvenc = [](VideoEncoderManager*) -> std::shared_ptr<VideoEncoderBase> { return nullptr; };
    return factory;
}
