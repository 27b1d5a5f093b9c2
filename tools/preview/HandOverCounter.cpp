#include "HandOverCounter.h"

#include <dlfcn.h>

#include <atomic>

#include "VeskXRCore.h"

namespace preview {

namespace {

using EncodeFrameCall = void (*)(HeadPose, ID3D11Texture2D*, ID3D11Texture2D*, std::ostream*);

// The plug-in resolves VSK_EncodeFrame through the process's global scope, where this program
// comes first: the one place a count can sit is process-wide.
std::atomic<EncodeFrameCall> s_CoreEncodeFrame{nullptr};
std::atomic<uint64_t> s_HandedOver{0};

}  // namespace

bool AttachHandOverCounter() {
    void* core = dlopen("libVeskXRCore.so", RTLD_LAZY | RTLD_NOLOAD);
    if (core == nullptr) return false;
    auto* call = reinterpret_cast<EncodeFrameCall>(dlsym(core, "VSK_EncodeFrame"));
    dlclose(core);  // the plug-in keeps it loaded
    s_CoreEncodeFrame = call;
    return call != nullptr;
}

void DetachHandOverCounter() { s_CoreEncodeFrame = nullptr; }

uint64_t FramesHandedOver() { return s_HandedOver.load(); }

}  // namespace preview

// Exported from the program (see CMakeLists.txt) so the plug-in binds to it.
void VSK_EncodeFrame(HeadPose pose, ID3D11Texture2D* texture1, ID3D11Texture2D* texture2, std::ostream* dumpStream) {
    ++preview::s_HandedOver;
    if (const preview::EncodeFrameCall call = preview::s_CoreEncodeFrame.load()) {
        call(pose, texture1, texture2, dumpStream);
    }
}
