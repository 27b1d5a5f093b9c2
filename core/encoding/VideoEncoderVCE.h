// The AMF encoder: composed frames through an AMF H.264 component, each packet sent with the pose of its frame.
#pragma once

#include <amf/core/Context.h>
#include <amf/core/Data.h>
#include <amf/core/Surface.h>
#include <d3d11.h>
#include <windows.h>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

#include "encoding/AMFTextureEncoder.h"
#include "encoding/EncodingData.h"
#include "encoding/VideoEncoderBase.h"

// Each frame is copied into a fresh AMF surface stamped with the frame counter and submitted on
// the encoding thread; the output thread of mTextureEncoder receives the packets and sends each
// with the pose recorded under its frame number.
class VideoEncoderVCE : public VideoEncoderBase {
public:
    // Set on every submitted surface; the runtime carries them over to the packet made from it.
    static constexpr const wchar_t* StartTimeProperty = L"StartTimeProperty";    // clock at submission, 100 ns
    static constexpr const wchar_t* FrameIndexProperty = L"FrameIndexProperty";  // the front's frame counter

    explicit VideoEncoderVCE(VideoEncoderManager* manager);
    // Stops a running output thread before the component and context go.
    ~VideoEncoderVCE() override;

    void ThreadInitialize() override;
    void ThreadEncodeFrame() override;
    void ThreadShutdown() override;
    // Ends a running session first. Throws std::runtime_error "g_AMFFactory.Init() is failed.",
    // "g_AMFFactory.GetFactory() is NULL." or "AMF Error."; whatever it acquired is released again
    // before it throws.
    void Initialize() override;
    // Throws "AMF Error." when no surface can be allocated (nothing is submitted then).
    void EncodeFrame(ID3D11Texture2D* texture1, std::ostream* dumpStream) override;
    void Shutdown() override;
    std::string GetName() override;
    void PushEncodingData(int32_t frameNumber, const HeadPose* pose) override;
    void DropEncodingData(int32_t frameNumber) override;

    // The output callback, on the output thread: sends one packet with the pose of its frame.
    void Receive(amf::AMFData* data);
    // Thread mode: the DXGI factory the encoder thread finds its adapter with.
    void CreateDXGIFactory();

private:
    friend struct VideoEncoderVCETestAccess;

    // Sets the frame's bit rate on the component and allocates a surface; throws "AMF Error.".
    amf::AMFSurfacePtr AllocateSurface();
    // Stamps, submits and counts the frame whose picture surface holds.
    void SubmitSurface(amf::AMFSurface* surface);
    // Releases the component (after its output thread), the context and the runtime reference.
    void ReleaseEncoder();
    void ForgetPose(int32_t frameNumber);

    amf::AMFContextPtr mAmfContext;
    AMFTextureEncoder mTextureEncoder;
    // Poses of the frames in flight, by frame number (the low 32 bits of the frame counter).
    std::map<int, EncodingData> headPoseQueue;
    // "vesk amf encoding mutex2": guards headPoseQueue between the encoding and output threads.
    HANDLE mHeadPoseMutex;
    IDXGIFactory* mAdapterFactory = nullptr;
    // A runtime reference taken by Initialize and not yet dropped.
    bool mHoldsRuntime = false;
};

// Sets the per-frame encoder properties on surface; with insertIdr the frame becomes an IDR
// picture with its parameter sets.
void ApplyFrameProperties(amf::AMFSurface* surface, bool insertIdr);

// Skips a leading 7-byte access-unit delimiter whose NAL header begins with 0x46 (followed by the
// next start code), moving *packet forward and shortening *length; other packets stay as they are.
void StripLeadingAUD(uint8_t** packet, int* length);
