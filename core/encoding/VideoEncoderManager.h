// The encoder front behind VSK_StartEncode, VSK_EncodeFrame and VSK_ShutdownEncode.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <utility>

#include "VeskTypes.h"
#include "encoding/EncoderFactory.h"
#include "encoding/EncoderState.h"
#include "encoding/TextureRenderTarget.h"
#include "encoding/VideoEncoderBase.h"

// Keeps the settings, the frame counter, the compositor and the encoder object. The encoder is
// chosen when first needed: AMF with a fall-back to NVENC in direct mode, NVENC in thread mode;
// the object made then serves every later start, in either mode.
//
// Not re-entrant: StartEncode, EncodeFrame and ShutdownEncode come from one thread at a time.
class VideoEncoderManager {
public:
    VideoEncoderManager();
    // Ends a running encoder thread first.
    ~VideoEncoderManager();

    VideoEncoderManager(const VideoEncoderManager&) = delete;
    VideoEncoderManager& operator=(const VideoEncoderManager&) = delete;

    // Ignored while an encoder runs. Settings that cannot be encoded, a compositor that cannot
    // be made and an encoder that cannot be made or initialised leave the front stopped (Idle).
    void StartEncode(const EncodingParams* params);
    // Composes both eyes and encodes them with a copy of pose, at once or on the encoder thread.
    // Does nothing unless the encoder runs; a frame whose encoding fails is dropped with its pose.
    void EncodeFrame(const HeadPose* pose, ID3D11Texture2D* texture1, ID3D11Texture2D* texture2,
                     std::ostream* dumpStream);
    // Stops the encoder (and ends its thread) and drops the compositor; the encoder object stays.
    void ShutdownEncode();

    // Replaces how encoders are made (DefaultEncoderFactory until then); used when the front
    // next needs an encoder object, that is while it has none.
    void SetEncoderFactory(EncoderFactory factory) { mFactory = std::move(factory); }

    // Ends the encoder thread, if one runs, as ShutdownEncode would; for the library's way out.
    void StopEncoderThread();

    // Idle while no encoder object exists.
    EncoderState GetState() const;

    // The settings of the current run, as the encoders read them.
    int32_t GetFrameRate() const { return mFrameRate; }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    int64_t GetBitRate() const { return mBitRate; }  // bit/s
    int32_t GetIdrPeriod() const { return mIdrPeriod; }
    TextureRenderTarget* GetRenderTarget() const { return mRenderTarget.get(); }
    // The encoders add the frames they submit.
    uint64_t* GetFrameCounter() { return &mFrameCounter; }

    // Logs the description of the adapter that mD3DDevice runs on and gives its index.
    bool LogPrimaryAdapter(int32_t* index);

    // Used by the encoders directly. The host's device and context (borrowed, never released
    // here); in thread mode the encoder thread puts its own in their place, with the factory
    // and adapter it made them from, and releases and clears them when it shuts down.
    ID3D11Device* mD3DDevice = nullptr;
    ID3D11DeviceContext* mD3DContext = nullptr;
    IDXGIFactory1* mDXGIFactory = nullptr;
    IDXGIAdapter* mDXGIAdapter = nullptr;

private:
    bool StartThreadMode();
    bool StartDirectMode();
    // Null when the creator fails or gives none.
    std::shared_ptr<VideoEncoderBase> CreateEncoder(const EncoderCreator& create, const char* name);
    bool InitializeEncoder(VideoEncoderBase& encoder, const char* name);
    void HandOverFrame(VideoEncoderBase& encoder, const HeadPose& pose, ID3D11Texture2D* texture1,
                       ID3D11Texture2D* texture2, std::ostream* dumpStream);
    // Composes the frame, records its pose and runs encode; when any step fails the frame's
    // pose is dropped again. False on failure.
    template <typename Encode>
    bool ComposeAndEncode(VideoEncoderBase& encoder, const HeadPose& pose, ID3D11Texture2D* texture1,
                          ID3D11Texture2D* texture2, Encode&& encode);

    EncoderFactory mFactory = DefaultEncoderFactory();
    int32_t mFrameRate = 30;
    int32_t mWidth = 1024;
    int32_t mHeight = 1024;
    int64_t mBitRate = 50000000;
    int32_t mIdrPeriod = 10;
    uint64_t mFrameCounter = 0;
    std::unique_ptr<TextureRenderTarget> mRenderTarget;
    bool mThreadMode = false;
    std::shared_ptr<VideoEncoderBase> mVideoEncoderBase;
    // The encoder thread of the current thread-mode run; joined and closed when it ends.
    HANDLE mEncoderThread = nullptr;
};

extern VideoEncoderManager gVideoEncoderManager;
