/*
 * Loads the library named by kLibraryName from the plug-in's own folder and resolves its IPD
 * entry, which GetUserIpd calls and scales to a float. Load must succeed before GetUserIpd returns
 * anything but 0, and Unload clears the entry so Load can run again.
 */
#include "UserIpdLoader.h"

#include <string>

namespace {

constexpr const wchar_t* kLibraryName = L"korvel.dll";
constexpr const char* kEntryName = "VSK_GetUserIPD";

// Any function of this module: its address tells which module the plug-in is.
void ModuleAnchor() {}

}  // namespace

bool UserIpdLoader::Load() {
    // A repeated Load does not reload the library; it only reports whether the earlier load left
    // an entry.
    if (m_Module != nullptr) return entry != nullptr;

    MEMORY_BASIC_INFORMATION memory{};
    // The allocation base of the page holding ModuleAnchor is the plug-in's own module handle, so
    // the path found next is the plug-in's, not the host executable's.
    if (VirtualQuery(reinterpret_cast<LPCVOID>(&ModuleAnchor), &memory, sizeof(memory)) == 0) return false;

    WCHAR path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(memory.AllocationBase), path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;  // none, or cut short

    const std::wstring modulePath(path, length);
    const size_t slash = modulePath.rfind(L'\\');
    if (slash == std::wstring::npos) return false;
    const std::wstring libraryPath = modulePath.substr(0, slash) + L"\\" + kLibraryName;

    m_Module = LoadLibraryW(libraryPath.c_str());
    if (m_Module == nullptr) return false;
    entry = reinterpret_cast<GetUserIpdEntry>(GetProcAddress(m_Module, kEntryName));
    if (entry == nullptr) {
        FreeLibrary(m_Module);
        m_Module = nullptr;
        return false;
    }
    return true;
}

float UserIpdLoader::GetUserIpd() const {
    if (entry == nullptr) return 0.0f;
    // The entry's integer is scaled by 1/1000, so 64 becomes 0.064.
    return static_cast<float>(entry()) * 0.001f;
}

bool UserIpdLoader::Unload() {
    if (m_Module == nullptr) return false;
    const BOOL freed = FreeLibrary(m_Module);
    m_Module = nullptr;
    entry = nullptr;
    return freed != FALSE;
}
