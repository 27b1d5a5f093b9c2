/*
 * Drives a component's lifecycle around the derived class's hooks. Init, SubmitInput and Drain
 * check state under mMutex and then call OnInit, OnSubmit or OnDrain with no lock held. A derived
 * component queues results with Deliver and marks the end of a drain with FinishDrain. Both wake
 * QueryOutput through mOutputChanged. Init, Drain, SubmitInput and QueryOutput first ask
 * InjectedResult and return the result it writes when it answers true. Terminate clears the state
 * flags and drops the queued outputs.
 */
#include "ComponentBase.h"

#include <chrono>
#include <utility>

namespace vsk::amfrt {

ComponentBase::ComponentBase(Context* context) : mContext(context) { ComponentCreated(this); }

ComponentBase::~ComponentBase() = default;

AMF_RESULT ComponentBase::SetProperty(const wchar_t* name, amf::AMFVariantStruct value) {
    if (name == nullptr) return AMF_INVALID_POINTER;
    bool beforeInit = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Only the first successful Init sets mEverInitialised, and Terminate leaves it set, so
        // beforeInit stays true only until the component is first made.
        beforeInit = !mEverInitialised;
    }
    PropertySet(this, name, value, beforeInit);
    mProperties.Set(name, value);
    // This runs after the value is stored, so the derived hook reads the new value.
    OnPropertySet(name);
    return AMF_OK;
}

AMF_RESULT ComponentBase::Init(amf::AMF_SURFACE_FORMAT format, amf_int32 width, amf_int32 height) {
    AMF_RESULT injected = AMF_OK;
    // This is asked before any state check, so an injected result wins even on an uninitialised
    // component.
    if (InjectedResult("Init", &injected)) return injected;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mInitialised) return AMF_ALREADY_INITIALIZED;
    }
    if (width <= 0 || height <= 0) return AMF_INVALID_ARG;
    const AMF_RESULT result = OnInit(format, width, height);
    // If OnInit fails, no state changes and the component stays uninitialised.
    if (result != AMF_OK) return result;
    std::lock_guard<std::mutex> lock(mMutex);
    mFormat = format;
    mWidth = width;
    mHeight = height;
    mInitialised = true;
    mEverInitialised = true;
    // These are cleared so that a component made again after a drain takes input again.
    mDraining = false;
    mDrained = false;
    return AMF_OK;
}

AMF_RESULT ComponentBase::ReInit(amf_int32 width, amf_int32 height) {
    amf::AMF_SURFACE_FORMAT format = amf::AMF_SURFACE_UNKNOWN;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mInitialised) return AMF_NOT_INITIALIZED;
        format = mFormat;
    }
    // The format is kept and the size replaced: NV12 at 1920x1080 with ReInit(1280, 720) becomes
    // Init(NV12, 1280, 720). If that Init fails, the component is left terminated.
    Terminate();
    return Init(format, width, height);
}

AMF_RESULT ComponentBase::Terminate() {
    // The derived work is stopped before the queue is emptied. The outputs swapped into dropped
    // are released only on return, after mMutex is unlocked.
    OnTerminate();
    std::deque<amf::AMFDataPtr> dropped;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        dropped.swap(mOutputs);
        mInitialised = false;
        mDraining = false;
        mDrained = false;
    }
    // This wakes a waiting QueryOutput, which then answers AMF_NOT_INITIALIZED.
    mOutputChanged.notify_all();
    return AMF_OK;
}

AMF_RESULT ComponentBase::Drain() {
    AMF_RESULT injected = AMF_OK;
    if (InjectedResult("Drain", &injected)) return injected;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mInitialised) return AMF_NOT_INITIALIZED;
        // A second Drain while one is under way returns AMF_OK without calling OnDrain again.
        if (mDraining) return AMF_OK;
    }
    const AMF_RESULT result = OnDrain();
    // mDraining is set only on success, so AMF_INPUT_FULL lets the caller retry the drain.
    if (result == AMF_OK) {
        std::lock_guard<std::mutex> lock(mMutex);
        mDraining = true;
    }
    return result;
}

AMF_RESULT ComponentBase::Flush() {
    // dropped is declared before the lock, so the outputs are released after mMutex is unlocked.
    // The state flags are untouched.
    std::deque<amf::AMFDataPtr> dropped;
    std::lock_guard<std::mutex> lock(mMutex);
    dropped.swap(mOutputs);
    return AMF_OK;
}

AMF_RESULT ComponentBase::SubmitInput(amf::AMFData* pData) {
    AMF_RESULT injected = AMF_OK;
    if (InjectedResult("SubmitInput", &injected)) return injected;
    if (pData == nullptr) return AMF_INVALID_POINTER;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mInitialised) return AMF_NOT_INITIALIZED;
        // A drained component takes nothing more until it is made again.
        if (mDraining) return AMF_EOF;
    }
    const AMF_RESULT result = OnSubmit(pData);
    if (result == AMF_OK) CountCall("Accepted");
    return result;
}

AMF_RESULT ComponentBase::QueryOutput(amf::AMFData** ppData) {
    if (ppData == nullptr) return AMF_INVALID_POINTER;
    *ppData = nullptr;
    AMF_RESULT result = AMF_OK;
    // A scripted output is taken before injected results and before any state check.
    if (TakeScriptedOutput(&result, ppData)) return result;
    if (InjectedResult("QueryOutput", &result)) return result;
    std::unique_lock<std::mutex> lock(mMutex);
    // With an empty queue, initialised and not drained, this waits the full 4 ms and then falls
    // through to AMF_REPEAT.
    mOutputChanged.wait_for(lock, std::chrono::milliseconds(kOutputWaitMs),
                            [this] { return !mOutputs.empty() || !mInitialised || mDrained; });
    // Asked after the wait, so that an output that came meanwhile is held as well.
    if (OutputsHeld()) return AMF_REPEAT;
    if (!mOutputs.empty()) {
        *ppData = mOutputs.front().Detach();
        mOutputs.pop_front();
        return AMF_OK;
    }
    if (!mInitialised) return AMF_NOT_INITIALIZED;
    // AMF_EOF comes only once the queue is empty, so outputs delivered before FinishDrain come out
    // first.
    return mDrained ? AMF_EOF : AMF_REPEAT;
}

void ComponentBase::Deliver(amf::AMFDataPtr output) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOutputs.push_back(std::move(output));
    }
    // Notified after unlocking, so a woken QueryOutput can take the lock at once.
    mOutputChanged.notify_all();
}

void ComponentBase::FinishDrain() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mDrained = true;
    }
    mOutputChanged.notify_all();
}

}  // namespace vsk::amfrt
