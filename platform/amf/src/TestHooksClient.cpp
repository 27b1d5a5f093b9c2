// The runtime's test hooks, reached through the runtime as the system loads it.
#include <dlfcn.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "VskAmfTest.h"
#include "amf/core/Factory.h"

namespace {

const VskAmfTestHooks& Hooks() {
    static const VskAmfTestHooks* hooks = [] {
        HMODULE module = LoadLibraryW(AMF_DLL_NAME);
        auto get = module != nullptr ? reinterpret_cast<VskAmfTest_GetHooks_Fn>(GetProcAddress(module, VSK_AMF_TEST_HOOKS))
                                     : nullptr;
        Dl_info info{};
        // Held by a load of our own, so that its counts live as long as the process and the
        // Win32 layer's count of loads stays the system's.
        if (get == nullptr || dladdr(reinterpret_cast<void*>(get), &info) == 0 ||
            dlopen(info.dli_fname, RTLD_NOW) == nullptr) {
            std::fprintf(stderr, "the AMF runtime's test hooks cannot be loaded\n");
            std::abort();
        }
        FreeLibrary(module);
        return get();
    }();
    return *hooks;
}

}  // namespace

void VskAmfTest_SetResult(const char* call, AMF_RESULT result, unsigned skip, unsigned count) {
    Hooks().setResult(call, result, skip, count);
}
void VskAmfTest_QueueOutput(const VskAmfScriptedOutput& output) { Hooks().queueOutput(output); }
unsigned VskAmfTest_ScriptedOutputsLeft() { return Hooks().scriptedOutputsLeft(); }
void VskAmfTest_HoldOutputs(bool hold) { Hooks().holdOutputs(hold); }
void VskAmfTest_Reset() { Hooks().reset(); }
unsigned VskAmfTest_GetCallCount(const char* call) { return Hooks().getCallCount(call); }
unsigned VskAmfTest_GetLiveCount(const char* kind) { return Hooks().getLiveCount(kind); }
std::vector<VskAmfPropertySet> VskAmfTest_GetPropertiesSet() { return Hooks().getPropertiesSet(); }
VskAmfEncodeTimings VskAmfTest_GetEncodeTimings() { return Hooks().getEncodeTimings(); }
