// The encoder front behind VSK_StartEncode, VSK_EncodeFrame and VSK_ShutdownEncode.
#pragma once

#include <iosfwd>

#include "VeskTypes.h"

class VideoEncoderManager {
public:
    void StartEncode(const EncodingParams* params);
    void EncodeFrame(const HeadPose* pose, ID3D11Texture2D* texture1, ID3D11Texture2D* texture2,
                     std::ostream* dumpStream);
    void ShutdownEncode();
};

extern VideoEncoderManager gVideoEncoderManager;
