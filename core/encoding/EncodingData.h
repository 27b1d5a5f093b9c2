// The head pose of one frame in flight, kept by an encoder until the frame's packet comes out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VeskTypes.h"

struct EncodingData {
    HeadPose mHeadPose;
    uint64_t mFrameNumber;
};

static_assert(sizeof(EncodingData) == 72, "EncodingData layout");
static_assert(offsetof(EncodingData, mFrameNumber) == 64, "EncodingData layout");
