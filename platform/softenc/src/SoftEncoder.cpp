// Placeholder until the libx264 engine lands: every session is refused.
#include "VskSoftEncoder.h"

namespace vsk {

std::unique_ptr<SoftEncoder> SoftEncoder::Create(const SoftEncoderSettings&, std::string* error) {
    if (error) *error = "software encoder not built";
    return nullptr;
}

}  // namespace vsk
