// The plug-in's entries, looked up in a library opened with dlopen or handed in by a test.
#pragma once

#include <cstdint>
#include <string>

#include "IUnityInterface.h"
#include "UnityVeskVR.h"
#include "VeskTypes.h"

namespace unity_host {

struct PluginEntries {
    PluginLoadFunc load = nullptr;
    PluginUnloadFunc unload = nullptr;
    bool (*connectDirectPreview)(const char*, int32_t, int32_t, int32_t) = nullptr;
    int32_t (*getSubmitIndex)() = nullptr;
    void (*setUserDefinedSettings)(UserDefinedSettings) = nullptr;
};

// Exports of the core the plug-in was linked against, which the test application reads as a
// script may; null when not found.
struct CoreEntries {
    void (*getPredictedHeadPose)(HeadPose*) = nullptr;
    bool (*clientIsReady)() = nullptr;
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
    // Found among the plug-in's dependencies.
    const CoreEntries& Core() const { return m_Core; }

private:
    bool OpenHandle(const std::string& path, std::string& error);

    void* m_Handle = nullptr;
    PluginEntries m_Entries;
    CoreEntries m_Core;
};

// The plug-in library in the running program's folder, where the build puts both.
std::string PluginBesideProgram();

// The core's entries among the libraries already loaded into the process (a plug-in linked into
// the calling program).
CoreEntries FindLoadedCore();

}  // namespace unity_host
