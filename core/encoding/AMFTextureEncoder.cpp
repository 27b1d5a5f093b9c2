/*
 * Runs one AMF H.264 encoder: Init creates and configures the component, Start runs Run on a
 * std::thread, Submit feeds surfaces from the caller, and Run hands each encoded output to the
 * receiver. Shutdown drains, waits for Run to reach end of stream, then terminates and releases
 * the component. Run and Shutdown share two flags: m_outputEnded tells Shutdown to stop retrying,
 * m_stopOutput tells Run to quit. Init must come before Start, because Run queries the component
 * without a null check.
 */
#include "encoding/AMFTextureEncoder.h"

#include <amf/common/AMFFactory.h>
#include <amf/components/VideoEncoderVCE.h>
#include <windows.h>

#include <stdexcept>
#include <utility>

#include "runtime/Logging.h"

namespace {

[[noreturn]] void ThrowAmfError() { throw std::runtime_error("AMF Error."); }

}  // namespace

AMFTextureEncoder::AMFTextureEncoder() = default;

AMFTextureEncoder::~AMFTextureEncoder() {
    if (m_thread) {
        Shutdown();
    }
}

AMFTextureEncoder::PollingThread::~PollingThread() {
    RequestStop();
    WaitForStop();
}

void AMFTextureEncoder::PollingThread::Run() {
    if (m_pEncoder != nullptr) {
        m_pEncoder->Run();
    }
}

void AMFTextureEncoder::Init(amf::AMFContext* context, int codec, int width, int height, int frameRate,
                             int64_t bitRate, amf::AMF_SURFACE_FORMAT format, AMFDataReceiver receiver) {
    (void)codec;
    m_receiver = std::move(receiver);
    amf::AMFFactory* factory = g_AMFFactory.GetFactory();
    if (factory == nullptr || factory->CreateComponent(context, AMFVideoEncoderVCE_AVC, &m_amfEncoder) != AMF_OK) {
        ThrowAmfError();
    }
    m_amfEncoder->SetProperty(AMF_VIDEO_ENCODER_USAGE, AMF_VIDEO_ENCODER_USAGE_ULTRA_LOW_LATENCY);
    m_amfEncoder->SetProperty(AMF_VIDEO_ENCODER_TARGET_BITRATE, static_cast<amf_int64>(bitRate));
    m_amfEncoder->SetProperty(AMF_VIDEO_ENCODER_FRAMESIZE, AMFConstructSize(width, height));
    m_amfEncoder->SetProperty(AMF_VIDEO_ENCODER_FRAMERATE, AMFConstructRate(static_cast<amf_uint32>(frameRate), 1));
    // No B-frames, so frames leave the encoder in the order they went in.
    m_amfEncoder->SetProperty(AMF_VIDEO_ENCODER_B_PIC_PATTERN, 0);
    m_amfEncoder->SetProperty(AMF_VIDEO_ENCODER_PROFILE, AMF_VIDEO_ENCODER_PROFILE_HIGH);
    m_amfEncoder->SetProperty(AMF_VIDEO_ENCODER_PROFILE_LEVEL, 51);
    m_amfEncoder->SetProperty(AMF_VIDEO_ENCODER_QUALITY_PRESET, AMF_VIDEO_ENCODER_QUALITY_PRESET_SPEED);
    m_amfEncoder->SetProperty(AMF_VIDEO_ENCODER_ENABLE_VBAQ, true);
    m_amfEncoder->SetProperty(AMF_VIDEO_ENCODER_MAX_QP, 30);
    m_amfEncoder->SetProperty(AMF_VIDEO_ENCODER_LOWLATENCY_MODE, true);
    if (m_amfEncoder->Init(format, width, height) != AMF_OK) {
        ThrowAmfError();
    }
}

void AMFTextureEncoder::Start() {
    // Both flags are reset, so a restarted loop does not end at once and a drain can be retried
    // again.
    m_outputEnded = false;
    m_stopOutput = false;
    m_thread = std::make_unique<std::thread>(&AMFTextureEncoder::Run, this);
}

void AMFTextureEncoder::Run() {
    amf::AMFDataPtr data;
    while (!m_stopOutput) {
        const AMF_RESULT result = m_amfEncoder->QueryOutput(&data);
        // AMF_REPEAT means no output is ready yet and keeps the loop going.
        if (result != AMF_OK && result != AMF_REPEAT) {
            break;  // AMF_EOF after a drain, or an error
        }
        if (data != nullptr) {
            m_receiver(data);
        } else {
            Sleep(1);
        }
    }
    // Ends Shutdown's drain retry once no thread can empty the component.
    m_outputEnded = true;
}

AMF_RESULT AMFTextureEncoder::Submit(amf::AMFData* data) {
    return m_amfEncoder != nullptr ? m_amfEncoder->SubmitInput(data) : AMF_NOT_INITIALIZED;
}

amf::AMFComponentPtr AMFTextureEncoder::GetComponent() { return m_amfEncoder; }

void AMFTextureEncoder::Shutdown() {
    LogInfo("------------------------AMFTextureEncoder::Shutdown() m_amfEncoder->Drain");
    if (m_amfEncoder != nullptr) {
        AMF_RESULT drained = m_amfEncoder->Drain();
        // The output thread empties the component, so the drain is taken in the end; with no
        // thread left to do that, retrying would never end.
        while (drained == AMF_INPUT_FULL && m_thread && !m_outputEnded) {
            amf::amf_sleep(1);
            drained = m_amfEncoder->Drain();
        }
        if (drained != AMF_OK) {
            // No end of stream will come.
            m_stopOutput = true;
        }
    } else {
        // Without a component no end of stream can come, so any output thread is told to stop.
        m_stopOutput = true;
    }
    // Joined before Terminate so Run never queries a terminated component.
    if (m_thread) {
        m_thread->join();
        m_thread.reset();
    }
    if (m_amfEncoder != nullptr) {
        m_amfEncoder->Terminate();
        // After the release Submit answers AMF_NOT_INITIALIZED and GetComponent gives null.
        m_amfEncoder.Release();
    }
    LogInfo("------------------------AMFTextureEncoder::Shutdown() OK.");
}
