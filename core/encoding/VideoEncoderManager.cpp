#include "encoding/VideoEncoderManager.h"

VideoEncoderManager gVideoEncoderManager;

void VideoEncoderManager::StartEncode(const EncodingParams*) {}

void VideoEncoderManager::EncodeFrame(const HeadPose*, ID3D11Texture2D*, ID3D11Texture2D*, std::ostream*) {}

void VideoEncoderManager::ShutdownEncode() {}
