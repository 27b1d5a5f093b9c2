// The stand-in's "AMFVideoEncoderVCE_AVC": H.264 with the software engine, on a thread of its own as the hardware would.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include <memory>
#include <thread>

#include "ComponentBase.h"
#include "Surface.h"
#include "VskSoftEncoder.h"

namespace vsk::amfrt {

// Takes RGBA or BGRA surfaces of the size given to Init and encodes them in order on its worker
// thread. Each surface is converted to the engine's planar input as it is submitted, as the
// hardware's colour converter works ahead of its encoder, so the next picture's conversion
// overlaps the encode of the one before. Each packet is an AMFBuffer that carries the properties
// of the surface it was made from. EncoderDefaults.h lists what the properties do.
class EncoderComponent final : public ComponentBase {
public:
    explicit EncoderComponent(Context* context) : ComponentBase(context) {}
    ~EncoderComponent() override;

protected:
    AMF_RESULT OnInit(amf::AMF_SURFACE_FORMAT format, amf_int32 width, amf_int32 height) override;
    AMF_RESULT OnSubmit(amf::AMFData* data) override;
    AMF_RESULT OnDrain() override;
    void OnTerminate() override;
    void OnPropertySet(const wchar_t* name) override;

private:
    // The engine's settings from the properties; false when they cannot be encoded.
    bool Settings(amf_int32 width, amf_int32 height, SoftEncoderSettings* settings) const;
    void Work();
    void ApplyBitRate();
    // A surface taken, with its picture converted at submission (empty when it could not be).
    struct Input {
        amf::AMFInterfacePtr_T<DX11Surface> surface;
        std::vector<uint8_t> picture;
        double convertMs = 0;
    };
    // Converts the surface's texture into input.picture on the submitting thread.
    void Convert(Input& input);
    void Encode(Input& input);
    // Makes the packet of frame with what its picture carried, and queues it.
    void Hand(SoftEncodedFrame frame);

    // What a picture taken by the engine passes on to its packet, which may come later.
    struct Source {
        std::vector<std::pair<std::wstring, amf::AMFVariantStruct>> properties;
        amf_pts pts;
        amf_pts duration;
        bool insertAud;
    };

    // Only the worker uses the engine once Init has made it.
    std::unique_ptr<SoftEncoder> mEncoder;
    SoftPixelFormat mPixelFormat = SoftPixelFormat::RGBA;
    // Worker only: pictures taken by the engine whose packets have not come out, by number.
    std::map<int64_t, Source> mSources;
    int64_t mPictures = 0;
    std::thread mWorker;
    std::condition_variable mWake;
    // Submitting thread only, once Init has made it.
    std::unique_ptr<SoftConverter> mConverter;
    // Guarded by mMutex:
    std::deque<Input> mInputs;
    std::vector<std::vector<uint8_t>> mSparePictures;  // converted pictures' memory, for reuse
    bool mStop = false;
    bool mDrainPending = false;
    bool mRateChanged = false;
};

}  // namespace vsk::amfrt
