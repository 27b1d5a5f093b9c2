/*
 * Builds the default factory, whose two creators each return a new encoder of one kind, owned
 * through a shared pointer and given the front as owner.
 */
#include "encoding/EncoderFactory.h"

#include <memory>

#include "encoding/VideoEncoderBase.h"
#include "encoding/VideoEncoderNV.h"
#include "encoding/VideoEncoderVCE.h"

EncoderFactory DefaultEncoderFactory() {
    EncoderFactory factory;
    factory.createAmf = [](VideoEncoderManager* owner) -> std::shared_ptr<VideoEncoderBase> {
        return std::make_shared<VideoEncoderVCE>(owner);
    };
    factory.createNvenc = [](VideoEncoderManager* owner) -> std::shared_ptr<VideoEncoderBase> {
        return std::make_shared<VideoEncoderNV>(owner);
    };
    return factory;
}
