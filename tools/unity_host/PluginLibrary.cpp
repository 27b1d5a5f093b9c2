/*
 * Opens a plug-in shared library with dlopen and resolves its entry points into function pointer
 * tables. Required entries must all be found, or the library is closed again and the error names
 * the first one missing. Optional core entries are left null when absent. Close releases the
 * handle and clears both tables, so no pointer into an unloaded library remains.
 */
#include "PluginLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace unity_host {

namespace {

template <typename Function>
bool Lookup(void* handle, const char* name, Function& entry, std::string& error) {
    // A missing symbol leaves entry null as well as setting the error.
    entry = reinterpret_cast<Function>(dlsym(handle, name));
    if (entry == nullptr) error = std::string("the plug-in does not export ") + name;
    return entry != nullptr;
}

template <typename Function>
void LookupOptional(void* handle, const char* name, Function& entry) {
    entry = reinterpret_cast<Function>(dlsym(handle, name));
}

// Given a library handle, dlsym searches that library and then its dependencies. Given
// RTLD_DEFAULT, it searches the libraries already in the process's global scope.
CoreEntries LookupCore(void* handle) {
    CoreEntries core;
    LookupOptional(handle, "VSK_GetPredictedHeadPose", core.getPredictedHeadPose);
    LookupOptional(handle, "VSK_ClientIsReady", core.clientIsReady);
    return core;
}

}  // namespace

// A library that Open loads with RTLD_LOCAL is not in the global scope, so this finds only a core
// linked into or globally loaded by the program.
CoreEntries FindLoadedCore() { return LookupCore(RTLD_DEFAULT); }

PluginLibrary::~PluginLibrary() { Close(); }

bool PluginLibrary::OpenHandle(const std::string& path, std::string& error) {
    // Closing first releases any earlier library and resets the tables before the new handle
    // replaces it.
    Close();
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
    m_Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_Handle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "dlopen failed";
        return false;
    }
    return true;
}

bool PluginLibrary::Open(const std::string& path, std::string& error) {
    if (!OpenHandle(path, error)) return false;
    PluginEntries entries;
    if (!Lookup(m_Handle, "UnityPluginLoad", entries.load, error) ||
        !Lookup(m_Handle, "UnityPluginUnload", entries.unload, error) ||
        !Lookup(m_Handle, "VeskPlugin_ConnectDirectPreview", entries.connectDirectPreview, error) ||
        !Lookup(m_Handle, "VeskPlugin_GetSubmitIndex", entries.getSubmitIndex, error) ||
        !Lookup(m_Handle, "SetUserDefinedSettings", entries.setUserDefinedSettings, error)) {
        // Closing on failure leaves IsOpen false. m_Entries is only assigned once every entry is
        // found.
        Close();
        return false;
    }
    m_Entries = entries;
    // The plug-in exports none of the core's names: these come from its dependency, the core.
    m_Core = LookupCore(m_Handle);
    return true;
}

bool PluginLibrary::OpenNative(const std::string& path, std::string& error) {
    if (!OpenHandle(path, error)) return false;
    PluginEntries entries;
    if (!Lookup(m_Handle, "UnityPluginLoad", entries.load, error) ||
        !Lookup(m_Handle, "UnityPluginUnload", entries.unload, error)) {
        Close();
        return false;
    }
    // m_Core stays empty from the Close inside OpenHandle.
    m_Entries = entries;
    return true;
}

void PluginLibrary::Close() {
    if (m_Handle != nullptr) dlclose(m_Handle);
    m_Handle = nullptr;
    m_Entries = PluginEntries();
    m_Core = CoreEntries();
}

std::string PluginBesideProgram() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    // On failure, the bare file name makes dlopen search the standard library paths.
    if (length <= 0) return "libUnityVeskVR.so";
    const std::string exe(path, static_cast<size_t>(length));
    // readlink does not null-terminate, so only length bytes are used. Example: "/opt/app/host"
    // keeps "/opt/app/" and appends the library name.
    return exe.substr(0, exe.find_last_of('/') + 1) + "libUnityVeskVR.so";
}

}  // namespace unity_host
