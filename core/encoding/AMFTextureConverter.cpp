/*
 * Converts DX11 surfaces to outputFormat at a fixed size with an AMF video converter, handing each
 * result to a receiver on its own thread. The constructor creates and initialises the component,
 * Start launches Run, Submit passes input on from the caller, and Shutdown drains, then joins the
 * thread. Run stops at end of stream, or through m_stopOutput when the drain is refused.
 */
#include "encoding/AMFTextureConverter.h"

#include <amf/common/AMFFactory.h>
#include <amf/components/VideoConverter.h>
#include <windows.h>

#include <stdexcept>
#include <utility>

#include "runtime/Logging.h"

AMFTextureConverter::AMFTextureConverter(amf::AMFContext* context, int width, int height,
                                         amf::AMF_SURFACE_FORMAT inputFormat, amf::AMF_SURFACE_FORMAT outputFormat,
                                         AMFDataReceiver receiver)
    : m_receiver(std::move(receiver)) {
    amf::AMFFactory* factory = g_AMFFactory.GetFactory();
    if (factory == nullptr || factory->CreateComponent(context, AMFVideoConverter, &m_amfConverter) != AMF_OK) {
        throw std::runtime_error("AMF Error.");
    }
    m_amfConverter->SetProperty(AMF_VIDEO_CONVERTER_MEMORY_TYPE, amf::AMF_MEMORY_DX11);
    m_amfConverter->SetProperty(AMF_VIDEO_CONVERTER_OUTPUT_FORMAT, outputFormat);
    m_amfConverter->SetProperty(AMF_VIDEO_CONVERTER_OUTPUT_SIZE, AMFConstructSize(width, height));
    if (m_amfConverter->Init(inputFormat, width, height) != AMF_OK) {
        throw std::runtime_error("AMF Error.");
    }
}

AMFTextureConverter::~AMFTextureConverter() {
    if (m_thread) {
        Shutdown();
    }
}

void AMFTextureConverter::Start() {
    m_stopOutput = false;
    m_thread = std::make_unique<std::thread>(&AMFTextureConverter::Run, this);
}

void AMFTextureConverter::Run() {
    amf::AMFDataPtr data;
    while (!m_stopOutput) {
        // Only end of stream leaves here; any other result keeps polling, which is why a refused
        // drain must set m_stopOutput.
        if (m_amfConverter->QueryOutput(&data) == AMF_EOF) {
            break;
        }
        if (data != nullptr) {
            m_receiver(data);
        } else {
            // No output yet: wait 1 ms rather than spin.
            Sleep(1);
        }
    }
}

AMF_RESULT AMFTextureConverter::Submit(amf::AMFData* data) { return m_amfConverter->SubmitInput(data); }

void AMFTextureConverter::Shutdown() {
    LogInfo("AMFTextureConverter::Shutdown() m_amfConverter->Drain");
    if (m_amfConverter->Drain() != AMF_OK) {
        m_stopOutput = true;
    }
    LogInfo("AMFTextureConverter::Shutdown() m_thread->join");
    if (m_thread) {
        m_thread->join();
        m_thread.reset();
    }
    LogInfo("AMFTextureConverter::Shutdown() joined.");
}
