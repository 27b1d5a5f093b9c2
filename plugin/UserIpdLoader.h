// Reads the user's IPD from the outside library "korvel.dll" that lies beside the plug-in.
#pragma once

#include <cstdint>

#include <windows.h>

class UserIpdLoader {
public:
    UserIpdLoader() = default;
    // Leaves the module loaded.
    ~UserIpdLoader() = default;

    UserIpdLoader(const UserIpdLoader&) = delete;
    UserIpdLoader& operator=(const UserIpdLoader&) = delete;

    // True once both the library and its entry "VSK_GetUserIPD" are found; a library without the
    // entry is unloaded again.
    bool Load();
    // The user's IPD in metres; 0 while no entry is resolved.
    float GetUserIpd() const;
    // False when no module is loaded; otherwise whether it could be freed.
    bool Unload();

private:
    typedef int32_t (*GetUserIpdEntry)();

    GetUserIpdEntry entry = nullptr;
    HMODULE m_Module = nullptr;
};
