// Hooks of the AMF stand-in runtime for tests: injected results, scripted outputs, property logs, live-object counts.
//
// The functions below come with the library VeskAmfTestHooks, which loads the runtime the first
// time one is called (found as "amfrt64.dll" through the Win32 layer) and keeps it loaded for the
// rest of the process, outside the layer's count of loads. The runtime exports them as one table,
// VskAmfTestHooks; it is loaded rather than linked so that it starts as the system starts it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "amf/core/Platform.h"
#include "amf/core/Variant.h"


// Makes calls named `call` answer `result` instead of doing their work: the next `skip` calls run
// as usual, the `count` after them give `result`. Calls: "CreateContext", "InitDX11",
// "AllocSurface", "CreateComponent", "Init" (of a component), "SubmitInput" (the data is not
// taken), "Drain" (nothing is drained), "QueryOutput". A later call for the same name replaces it.
void VskAmfTest_SetResult(const char* call, AMF_RESULT result, unsigned skip, unsigned count);

// One answer of QueryOutput, given before any real output: the result and, with hasData, a
// buffer holding bytes that carries indexProperty = index (no such property when empty).
struct VskAmfScriptedOutput {
    AMF_RESULT result = AMF_OK;
    bool hasData = false;
    std::vector<uint8_t> bytes;
    std::wstring indexProperty;
    amf_int64 index = 0;
};
// Scripted answers are given in the order queued, to whichever component is asked first.
void VskAmfTest_QueueOutput(const VskAmfScriptedOutput& output);
// Scripted answers not given yet.
unsigned VskAmfTest_ScriptedOutputsLeft();

// While on, QueryOutput of every component answers AMF_REPEAT without data after its usual wait,
// as when the hardware has not finished, whatever the component has ready or drained; scripted
// answers and injected results still come. Off at first and after a reset.
void VskAmfTest_HoldOutputs(bool hold);

// Forgets injected results, scripted answers, held outputs, call counts and the property log.
void VskAmfTest_Reset();

// Calls of that name (as for VskAmfTest_SetResult) since the last reset, whatever they answered;
// "Accepted" counts the submissions a component took, "Terminate" the calls of a context's
// Terminate (not the one its destruction makes).
unsigned VskAmfTest_GetCallCount(const char* call);

// Objects of a kind not yet destroyed: "Context", "Component", "Surface", "Buffer"; and
// "RuntimeReference": loads of the runtime library not yet freed.
unsigned VskAmfTest_GetLiveCount(const char* kind);

// Properties set on the component created last, in the order set.
struct VskAmfPropertySet {
    std::wstring name;
    amf::AMFVariantStruct value;
    bool beforeInit;  // set before the component's first successful Init
};
std::vector<VskAmfPropertySet> VskAmfTest_GetPropertiesSet();

// Work of the H.264 components since the last reset, for the benchmarks.
struct VskAmfEncodeTimings {
    uint64_t frames = 0;
    double convertMs = 0;  // RGBA/BGRA to the encoder's input
    double encodeMs = 0;
};
VskAmfEncodeTimings VskAmfTest_GetEncodeTimings();

// What the runtime exports, by the name VSK_AMF_TEST_HOOKS.
struct VskAmfTestHooks {
    void (*setResult)(const char* call, AMF_RESULT result, unsigned skip, unsigned count);
    void (*queueOutput)(const VskAmfScriptedOutput& output);
    unsigned (*scriptedOutputsLeft)();
    void (*reset)();
    unsigned (*getCallCount)(const char* call);
    unsigned (*getLiveCount)(const char* kind);
    std::vector<VskAmfPropertySet> (*getPropertiesSet)();
    VskAmfEncodeTimings (*getEncodeTimings)();
    void (*holdOutputs)(bool hold);
};
#define VSK_AMF_TEST_HOOKS "VskAmfTest_GetHooks"
typedef const VskAmfTestHooks* (*VskAmfTest_GetHooks_Fn)();
