// The runtime's side of its test hooks (VskAmfTest.h): counts, injected results and scripted outputs.
#pragma once

#include "amf/core/Data.h"

namespace vsk::amfrt {

enum class LiveKind { Context, Component, Surface, Buffer };

// Counts one object of its kind from construction to destruction.
class LiveObject {
public:
    explicit LiveObject(LiveKind kind);
    ~LiveObject();
    LiveObject(const LiveObject&) = delete;
    LiveObject& operator=(const LiveObject&) = delete;

private:
    LiveKind mKind;
};

// Counts one call of `call`; true with *result set when a test asked it to answer that.
bool InjectedResult(const char* call, AMF_RESULT* result);
// Counts an event without any result to inject, e.g. "Accepted".
void CountCall(const char* call);

// The next scripted answer of QueryOutput, if any: its result and its data (null without).
bool TakeScriptedOutput(AMF_RESULT* result, amf::AMFData** data);
// A test holds the components' outputs back.
bool OutputsHeld();

void ComponentCreated(const void* component);
void PropertySet(const void* component, const wchar_t* name, const amf::AMFVariantStruct& value, bool beforeInit);

void AddEncodeTimings(double convertMs, double encodeMs);

}  // namespace vsk::amfrt
