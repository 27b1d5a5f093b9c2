// Stand-in for <unknwn.h>: IUnknown and the interface-id lookup of COM.
//
// Every interface type has an IID constant IID_<Type>; __uuidof(Type) finds it for a type, and
// IID_PPV_ARGS(pp) gives the IID and the void** of a pointer to an interface pointer.
// VSK_INTERFACE_ID(Type) declares both for a new interface (the library that owns the interface
// defines the constant).
#pragma once

#include "windows.h"

template <class T>
struct VskInterfaceId;

#define VSK_INTERFACE_ID(T)                                                           \
    extern "C" __attribute__((visibility("default"))) const IID IID_##T;             \
    template <>                                                                       \
    struct VskInterfaceId<T> {                                                        \
        static const IID& Get() { return IID_##T; }                                   \
    };

#define __uuidof(T) (::VskInterfaceId<T>::Get())

template <class T>
inline const IID& VskIidOfPointer(T**) {
    return VskInterfaceId<T>::Get();
}
template <class T>
inline void** VskPpvOfPointer(T** pp) {
    return reinterpret_cast<void**>(pp);
}
#define IID_PPV_ARGS(pp) ::VskIidOfPointer(pp), ::VskPpvOfPointer(pp)

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

    template <class Q>
    HRESULT STDMETHODCALLTYPE QueryInterface(Q** pp) {
        return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
    }
};
VSK_INTERFACE_ID(IUnknown)
