// What the stand-in's AMF components share: state, properties, the output queue, drain and end of stream.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "Context.h"
#include "RuntimeObject.h"
#include "TestHooks.h"
#include "amf/components/Component.h"

namespace vsk::amfrt {

// Submission and QueryOutput may come from two threads. A component made by Init answers
// QueryOutput with its outputs in order, AMF_REPEAT while none is ready, and AMF_EOF once a
// Drain has brought out everything taken before it. With nothing ready, QueryOutput first waits
// up to kOutputWaitMs for an output, as a caller blocked on the hardware's completion would, so a
// poller picks a packet up as it comes rather than at its next look.
class ComponentBase : public PropertyObject<amf::AMFComponent, amf::AMFPropertyStorage, amf::AMFInterface> {
public:
    using amf::AMFPropertyStorage::SetProperty;
    static constexpr int kOutputWaitMs = 4;

    explicit ComponentBase(Context* context);
    // A derived component stops its own work (Terminate) in its destructor.
    ~ComponentBase() override;

    AMF_RESULT AMF_STD_CALL SetProperty(const wchar_t* name, amf::AMFVariantStruct value) override;
    AMF_RESULT AMF_STD_CALL Init(amf::AMF_SURFACE_FORMAT format, amf_int32 width, amf_int32 height) override;
    AMF_RESULT AMF_STD_CALL ReInit(amf_int32 width, amf_int32 height) override;
    AMF_RESULT AMF_STD_CALL Terminate() override;
    AMF_RESULT AMF_STD_CALL Drain() override;
    AMF_RESULT AMF_STD_CALL Flush() override;
    AMF_RESULT AMF_STD_CALL SubmitInput(amf::AMFData* pData) override;
    AMF_RESULT AMF_STD_CALL QueryOutput(amf::AMFData** ppData) override;
    amf::AMFContext* AMF_STD_CALL GetContext() override { return mContext.GetPtr(); }

protected:
    // Called with no lock held.
    virtual AMF_RESULT OnInit(amf::AMF_SURFACE_FORMAT format, amf_int32 width, amf_int32 height) = 0;
    // Takes data (a surface the caller checked nothing of yet) or refuses it.
    virtual AMF_RESULT OnSubmit(amf::AMFData* data) = 0;
    // Everything taken so far is to come out, then FinishDrain; AMF_INPUT_FULL when the drain
    // cannot be taken yet.
    virtual AMF_RESULT OnDrain() = 0;
    // Stops the component's work and drops its inputs; the base drops the outputs.
    virtual void OnTerminate() = 0;
    virtual void OnPropertySet(const wchar_t* name) { (void)name; }

    // Reads a property of this component, or fallback when it was never set.
    template <typename T>
    T PropertyOr(const wchar_t* name, T fallback) const {
        T value{};
        return GetProperty(name, &value) == AMF_OK ? value : fallback;
    }

    void Deliver(amf::AMFDataPtr output);
    void FinishDrain();

    amf::AMFInterfacePtr_T<Context> mContext;
    // Guards the state below and whatever a derived component keeps with it.
    std::mutex mMutex;
    amf::AMF_SURFACE_FORMAT mFormat = amf::AMF_SURFACE_UNKNOWN;
    amf_int32 mWidth = 0;
    amf_int32 mHeight = 0;

private:
    LiveObject mLive{LiveKind::Component};
    bool mInitialised = false;
    bool mEverInitialised = false;
    bool mDraining = false;
    bool mDrained = false;
    std::deque<amf::AMFDataPtr> mOutputs;
    std::condition_variable mOutputChanged;  // an output, the end of a drain, or Terminate
};

}  // namespace vsk::amfrt
