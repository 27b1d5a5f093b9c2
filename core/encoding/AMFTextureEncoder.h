// The program's wrapper of one AMF H.264 encoder component: set-up, submission, the output thread and the drain.
#pragma once

#include <amf/common/Thread.h>
#include <amf/components/Component.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

// Called on the output thread with each output of the component.
using AMFDataReceiver = std::function<void(amf::AMFData*)>;

class AMFTextureEncoder {
public:
    AMFTextureEncoder();
    // A running output thread is stopped first, as Shutdown does.
    ~AMFTextureEncoder();

    AMFTextureEncoder(const AMFTextureEncoder&) = delete;
    AMFTextureEncoder& operator=(const AMFTextureEncoder&) = delete;

    // Creates "AMFVideoEncoderVCE_AVC" on context (replacing an earlier component), configures it
    // for low-latency H.264 and initialises it. codec is not read. Throws std::runtime_error
    // "AMF Error." when the component cannot be made or initialised.
    void Init(amf::AMFContext* context, int codec, int width, int height, int frameRate, int64_t bitRate,
              amf::AMF_SURFACE_FORMAT format, AMFDataReceiver receiver);
    // Starts the output thread.
    void Start();
    // The output loop: hands each output to the receiver until the component reports the end
    // of the stream or an error.
    void Run();
    // SubmitInput's answer; AMF_NOT_INITIALIZED without a component.
    AMF_RESULT Submit(amf::AMFData* data);
    // A new counted reference to the component (null when there is none).
    amf::AMFComponentPtr GetComponent();
    // Drains (every packet of what was submitted reaches the receiver), ends the output thread,
    // then terminates and releases the component. Safe without a thread or a component.
    void Shutdown();

    // A component or an output thread is held.
    bool IsActive() const { return m_amfEncoder != nullptr || m_thread != nullptr; }

private:
    // Would poll the component like Run; nothing starts it.
    class PollingThread : public amf::AMFThread {
    public:
        PollingThread() = default;
        ~PollingThread() override;

    protected:
        void Run() override;

    private:
        AMFTextureEncoder* m_pEncoder = nullptr;
    };

    amf::AMFComponentPtr m_amfEncoder;
    std::unique_ptr<std::thread> m_thread;
    AMFDataReceiver m_receiver;
    PollingThread m_pollingThread;
    // Set by the output loop when it ends; Shutdown stops retrying a drain then.
    std::atomic<bool> m_outputEnded{false};
    // Ends the output loop when a drain was refused and no end of stream will come.
    std::atomic<bool> m_stopOutput{false};
};
