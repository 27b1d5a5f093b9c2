/*
 * Creates a session only after CheckSettings passes and libx264 opens it; either refusal leaves
 * its reason in error when error is not null.
 */
#include "VskSoftEncoder.h"

#include "SettingsCheck.h"
#include "X264Session.h"

namespace vsk {

std::unique_ptr<SoftEncoder> SoftEncoder::Create(const SoftEncoderSettings& settings, std::string* error) {
    const std::string refused = CheckSettings(settings);
    if (!refused.empty()) {
        if (error) *error = refused;
        return nullptr;
    }
    auto session = std::make_unique<X264Session>(settings);
    if (!session->Open(error)) return nullptr;
    return session;
}

}  // namespace vsk
