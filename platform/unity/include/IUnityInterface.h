// Unity's interface registry: every engine interface is a function table looked up by GUID.
#pragma once

#include <cstdint>

#if defined(_WIN32)
// On Windows every interface function uses __stdcall. Elsewhere the macro is empty and the default
// convention applies, so the same pointer types match Unity's calls on each platform.
#define UNITY_INTERFACE_API __stdcall
#define UNITY_INTERFACE_EXPORT __declspec(dllexport)
#else
#define UNITY_INTERFACE_API
#define UNITY_INTERFACE_EXPORT __attribute__((visibility("default")))
#endif

// A 128-bit identifier held as two 64-bit halves, high then low. Its 16-byte size is asserted
// below because GetInterface takes it by value across the binary boundary.
struct UnityInterfaceGUID {
    constexpr UnityInterfaceGUID() : m_GUIDHigh(0), m_GUIDLow(0) {}
    constexpr UnityInterfaceGUID(unsigned long long high, unsigned long long low)
        : m_GUIDHigh(high), m_GUIDLow(low) {}

    unsigned long long m_GUIDHigh;
    unsigned long long m_GUIDLow;
};

// Two GUIDs are equal only when both halves match.
inline bool operator==(const UnityInterfaceGUID& a, const UnityInterfaceGUID& b) {
    return a.m_GUIDHigh == b.m_GUIDHigh && a.m_GUIDLow == b.m_GUIDLow;
}
inline bool operator!=(const UnityInterfaceGUID& a, const UnityInterfaceGUID& b) { return !(a == b); }

static_assert(sizeof(UnityInterfaceGUID) == 16, "a GUID is two 64-bit halves, high then low");

// The primary template is declared but never defined. Get<T>() or Register<T>() for a type that
// has no UNITY_REGISTER_INTERFACE_GUID therefore fails to build instead of using a wrong GUID.
template <typename Interface>
inline UnityInterfaceGUID GetUnityInterfaceGUID();

// Ties an interface type to its GUID so IUnityInterfaces::Get<T>() can find it.
#define UNITY_REGISTER_INTERFACE_GUID(high, low, TYPE)               \
    template <>                                                        \
    inline UnityInterfaceGUID GetUnityInterfaceGUID<TYPE>() {          \
        return UnityInterfaceGUID(high##ULL, low##ULL);                \
    }

// This empty base lets every UNITY_DECLARE_INTERFACE table travel as an IUnityInterface*. Get<T>()
// then turns that pointer back into T*.
struct IUnityInterface {};

#define UNITY_DECLARE_INTERFACE(NAME) struct NAME : IUnityInterface

// This is the table handed to PluginLoadFunc, and every other Unity interface is fetched through
// it. The Split variants take the same GUID as two separate 64-bit arguments.
struct IUnityInterfaces {
    IUnityInterface*(UNITY_INTERFACE_API* GetInterface)(UnityInterfaceGUID guid);
    void(UNITY_INTERFACE_API* RegisterInterface)(UnityInterfaceGUID guid, IUnityInterface* ptr);
    IUnityInterface*(UNITY_INTERFACE_API* GetInterfaceSplit)(unsigned long long guidHigh,
                                                             unsigned long long guidLow);
    void(UNITY_INTERFACE_API* RegisterInterfaceSplit)(unsigned long long guidHigh,
                                                      unsigned long long guidLow, IUnityInterface* ptr);

    // The static_cast does no checking. The GUID registered for Interface must therefore be the
    // one under which Unity stores that very table, or the cast yields a pointer of the wrong
    // type.
    template <typename Interface>
    Interface* Get() {
        return static_cast<Interface*>(GetInterface(GetUnityInterfaceGUID<Interface>()));
    }

    template <typename Interface>
    void Register(IUnityInterface* ptr) {
        RegisterInterface(GetUnityInterfaceGUID<Interface>(), ptr);
    }
};

extern "C" {
// The load entry point receives the IUnityInterfaces table, from which the graphics, display and
// input interfaces are obtained. The unload entry point takes no arguments.
typedef void(UNITY_INTERFACE_API* PluginLoadFunc)(IUnityInterfaces* unityInterfaces);
typedef void(UNITY_INTERFACE_API* PluginUnloadFunc)();
}
