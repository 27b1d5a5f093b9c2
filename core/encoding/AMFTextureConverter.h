// A wrapper of the AMF video converter component in the shape of AMFTextureEncoder; the system does not use it.
#pragma once

#include <amf/components/Component.h>

#include <atomic>
#include <memory>
#include <thread>

#include "encoding/AMFTextureEncoder.h"

class AMFTextureConverter {
public:
    // Creates and initialises "AMFVideoConverter" on context for input of inputFormat and
    // width x height, giving surfaces of outputFormat and that size. Throws std::runtime_error
    // "AMF Error." when the component cannot be made or initialised.
    AMFTextureConverter(amf::AMFContext* context, int width, int height, amf::AMF_SURFACE_FORMAT inputFormat,
                        amf::AMF_SURFACE_FORMAT outputFormat, AMFDataReceiver receiver);
    // A running output thread is stopped first, as Shutdown does.
    ~AMFTextureConverter();

    AMFTextureConverter(const AMFTextureConverter&) = delete;
    AMFTextureConverter& operator=(const AMFTextureConverter&) = delete;

    void Start();
    // Hands each output to the receiver until the component reports the end of the stream.
    void Run();
    AMF_RESULT Submit(amf::AMFData* data);
    // Drains and ends the output thread once every output reached the receiver.
    void Shutdown();

private:
    amf::AMFComponentPtr m_amfConverter;
    std::unique_ptr<std::thread> m_thread;
    AMFDataReceiver m_receiver;
    // Ends the output loop when the drain was refused and no end of stream will come.
    std::atomic<bool> m_stopOutput{false};
};
