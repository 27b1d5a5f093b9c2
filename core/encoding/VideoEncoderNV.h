// The NVIDIA encoder: the compositor's picture as low-latency constant-bit-rate H.264 through an
// NVENC session on Direct3D 11, each packet handed on with the pose of its frame.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "encoding/EncodingData.h"
#include "encoding/NvEncoderD3D11.h"
#include "encoding/VideoEncoderBase.h"

// Direct mode encodes on the caller's thread with the host's device; thread mode on the encoder
// thread with a device of its own, reading the compositor's texture through its shared handle.
// Never throws for an NVENC failure: without a session every frame is skipped with its pose.
class VideoEncoderNV : public VideoEncoderBase {
public:
    explicit VideoEncoderNV(VideoEncoderManager* manager);
    ~VideoEncoderNV() override;

    void ThreadInitialize() override;
    void ThreadEncodeFrame() override;
    void ThreadShutdown() override;
    void Initialize() override;
    // Both arguments are not read: the picture is the front's render target.
    void EncodeFrame(ID3D11Texture2D* texture1, std::ostream* dumpStream) override;
    // Packets still collected at the end are discarded, not sent.
    void Shutdown() override;
    std::string GetName() override { return "VideoEncoderNV"; }
    // Records pose under the front's frame counter; frameNumber is not used.
    void PushEncodingData(int32_t frameNumber, const HeadPose* pose) override;
    // Forgets the newest pose: its frame brings no packet.
    void DropEncodingData(int32_t frameNumber) override;

protected:
    // The session of the current run; null while stopped.
    NvEncoderD3D11* mEncoder = nullptr;
    // Poses of frames recorded and not yet matched to a packet, oldest first.
    std::deque<EncodingData> mEncodingDataQueue;

private:
    // Encodes what the caller has copied into the slot's texture and hands each packet on.
    void EncodeAndSend(std::ostream* dumpStream, NV_ENC_PIC_PARAMS* picParams);
    void DropNewestPose();
    // Drains and deletes mEncoder; its last packets only advance the frame counter.
    void EndSession();
};
