// The contract between the encoder front and a hardware encoder, in direct and in thread mode.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "VeskTypes.h"
#include "encoding/EncoderState.h"

class VideoEncoderManager;

unsigned __stdcall EncoderThreadProc(void* encoder);

// One encoder object lives from the front's first start to unload; each start initialises it
// again and each stop tears the hardware encoder down. The order of the virtual operations is
// part of the contract: every implementation keeps it.
class VideoEncoderBase {
public:
    explicit VideoEncoderBase(VideoEncoderManager* manager);
    // The derived destructor releases the hardware encoder first; this one closes the handles.
    virtual ~VideoEncoderBase();

    VideoEncoderBase(const VideoEncoderBase&) = delete;
    VideoEncoderBase& operator=(const VideoEncoderBase&) = delete;

    // Thread mode, on the encoder thread while it holds the encoding mutex. ThreadInitialize
    // makes the thread's own device (CreateD3D11Device) in the front's device and context and
    // then initialises the encoder on it. When it throws, ThreadShutdown follows at once, so
    // ThreadShutdown must release whatever part was made and only that.
    virtual void ThreadInitialize() = 0;
    // Encodes the frame behind mSharedHandle and hands each packet with its pose on.
    virtual void ThreadEncodeFrame() = 0;
    // Drains and destroys the encoder, releases what ThreadInitialize made and clears the
    // front's pointers to it.
    virtual void ThreadShutdown() = 0;

    // Direct mode, on the caller's thread. Initialize creates the encoder on the front's device
    // with the front's settings and throws std::exception when it cannot.
    virtual void Initialize() = 0;
    // Encodes the front's composed picture (GetRenderTarget()->GetTexture()).
    virtual void EncodeFrame(ID3D11Texture2D* texture1, std::ostream* dumpStream) = 0;
    // Drains and destroys the encoder and leaves the state Idle.
    virtual void Shutdown() = 0;

    virtual std::string GetName();

    // Records the pose of the frame about to be encoded, under frameNumber.
    virtual void PushEncodingData(int32_t frameNumber, const HeadPose* pose) = 0;
    // Forgets the pose last recorded under frameNumber: that frame will bring no packet.
    // Only an encoder that keeps poses needs to override it.
    virtual void DropEncodingData(int32_t frameNumber);

    void Lock();
    void Unlock();
    // Waits until the encoder thread is done with the previous frame (no frame in FrameReady)
    // and leaves the event reset.
    void WaitFrameEvent();
    void SetFrameEvent();

    EncoderState GetState() const { return mState.load(); }

protected:
    void SetState(EncoderState state) { mState.store(state); }

    // "vesk encoding mutex": guards the hand-over between the front and the encoder thread.
    HANDLE mEncodingMutex = nullptr;
    // Read by the front without the mutex, written by the encoder thread under it.
    std::atomic<EncoderState> mState{Idle};
    // Thread mode: the encoder input of the frame being encoded.
    ID3D11Texture2D* mInputTexture = nullptr;
    // Thread mode: the compositor's texture, set by the front for each frame.
    HANDLE mSharedHandle = nullptr;
    // Auto-reset, created signalled: set when the encoder thread can take the next frame.
    HANDLE mFrameEvent = nullptr;
    VideoEncoderManager* mManager;
    // Thread mode: where the packets of the last frame are copied to, when set.
    std::ostream* mDumpStream = nullptr;

    // Thread mode: the number the front recorded the handed-over frame's pose under; set with
    // mSharedHandle, so a frame that fails drops its own pose whatever the counter says by then.
    int32_t mHandedOverFrame = 0;

private:
    friend class VideoEncoderManager;
    friend unsigned __stdcall EncoderThreadProc(void* encoder);
};
