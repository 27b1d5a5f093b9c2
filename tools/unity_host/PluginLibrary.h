// The plug-in's entries, looked up in a library opened with dlopen or handed in by a test.
#pragma once

#include <cstdint>
#include <string>

#include "IUnityInterface.h"
#include "UnityVeskVR.h"

namespace unity_host {

struct PluginEntries {
    PluginLoadFunc load = nullptr;
    PluginUnloadFunc unload = nullptr;
    bool (*connectDirectPreview)(const char*, int32_t, int32_t, int32_t) = nullptr;
    int32_t (*getSubmitIndex)() = nullptr;
    void (*setUserDefinedSettings)(UserDefinedSettings) = nullptr;
};

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();

    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Both the plug-in and the core export UnityPluginLoad: every entry is looked up through the
    // plug-in's own handle, which finds the plug-in's before its dependencies'.
    bool Open(const std::string& path, std::string& error);
    // Any native plug-in: only UnityPluginLoad and UnityPluginUnload are looked up.
    bool OpenNative(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const { return m_Handle != nullptr; }
    const PluginEntries& Entries() const { return m_Entries; }

private:
    bool OpenHandle(const std::string& path, std::string& error);

    void* m_Handle = nullptr;
    PluginEntries m_Entries;
};

}  // namespace unity_host
