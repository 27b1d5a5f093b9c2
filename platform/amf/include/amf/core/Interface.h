// AMF's counted interfaces: the base interface with its interface ids, and the counted smart pointer.
#pragma once

#include <type_traits>
#include <utility>

#include "amf/core/Platform.h"

namespace amf {

struct AMFGuid {
    amf_uint32 data1;
    amf_uint16 data2;
    amf_uint16 data3;
    amf_uint8 data4[8];

    bool operator==(const AMFGuid& other) const {
        if (data1 != other.data1 || data2 != other.data2 || data3 != other.data3) return false;
        for (int i = 0; i < 8; ++i) {
            if (data4[i] != other.data4[i]) return false;
        }
        return true;
    }
    bool operator!=(const AMFGuid& other) const { return !(*this == other); }
};

// Declares T::IID(), the id QueryInterface knows the interface by.
#define AMF_DECLARE_IID(d1, d2, d3, d41, d42, d43, d44, d45, d46, d47, d48)              \
    static const ::amf::AMFGuid& IID() {                                                 \
        static const ::amf::AMFGuid id = {d1, d2, d3, {d41, d42, d43, d44, d45, d46, d47, d48}}; \
        return id;                                                                       \
    }

// Every object of the runtime is counted: it lives until its last Release. Out-parameters of
// the runtime carry one reference for the caller; pointers returned by value (a surface's
// planes, a component's context) carry none.
class AMFInterface {
public:
    AMF_DECLARE_IID(0x9d872f34, 0x90dc, 0x4b93, 0xb6, 0xb2, 0x6c, 0xa3, 0x7c, 0x85, 0x25, 0xdb)

    virtual amf_long AMF_STD_CALL Acquire() = 0;
    virtual amf_long AMF_STD_CALL Release() = 0;
    // AMF_NO_INTERFACE when the object does not offer the interface.
    virtual AMF_RESULT AMF_STD_CALL QueryInterface(const AMFGuid& interfaceID, void** ppInterface) = 0;

protected:
    virtual ~AMFInterface() = default;
};

// Holds one reference. Made from a pointer of another interface type it asks that object for
// T (and stays null when the object does not offer it).
template <class T>
class AMFInterfacePtr_T {
public:
    AMFInterfacePtr_T() = default;
    AMFInterfacePtr_T(std::nullptr_t) {}
    AMFInterfacePtr_T(T* pointer) : m_pInterface(pointer) {
        if (m_pInterface != nullptr) m_pInterface->Acquire();
    }
    template <class U, typename = std::enable_if_t<!std::is_same<U, T>::value>>
    explicit AMFInterfacePtr_T(U* other) {
        QueryFrom(other);
    }
    template <class U, typename = std::enable_if_t<!std::is_same<U, T>::value>>
    explicit AMFInterfacePtr_T(const AMFInterfacePtr_T<U>& other) {
        QueryFrom(other.GetPtr());
    }
    AMFInterfacePtr_T(const AMFInterfacePtr_T& other) : AMFInterfacePtr_T(other.m_pInterface) {}
    AMFInterfacePtr_T(AMFInterfacePtr_T&& other) noexcept : m_pInterface(other.m_pInterface) {
        other.m_pInterface = nullptr;
    }
    ~AMFInterfacePtr_T() { Release(); }

    AMFInterfacePtr_T& operator=(T* pointer) {
        if (pointer != nullptr) pointer->Acquire();
        Release();
        m_pInterface = pointer;
        return *this;
    }
    AMFInterfacePtr_T& operator=(const AMFInterfacePtr_T& other) { return *this = other.m_pInterface; }
    AMFInterfacePtr_T& operator=(AMFInterfacePtr_T&& other) noexcept {
        if (this != &other) {
            Release();
            m_pInterface = other.m_pInterface;
            other.m_pInterface = nullptr;
        }
        return *this;
    }

    // For out-parameters: drops the reference held and gives the slot to fill.
    T** operator&() {
        Release();
        return &m_pInterface;
    }
    T* operator->() const { return m_pInterface; }
    operator T*() const { return m_pInterface; }
    T* GetPtr() const { return m_pInterface; }

    void Release() {
        if (m_pInterface != nullptr) {
            T* held = m_pInterface;
            m_pInterface = nullptr;
            held->Release();
        }
    }
    // Takes over a reference the caller holds.
    void Attach(T* pointer) {
        Release();
        m_pInterface = pointer;
    }
    // Hands the reference to the caller.
    T* Detach() {
        T* held = m_pInterface;
        m_pInterface = nullptr;
        return held;
    }

private:
    template <class U>
    void QueryFrom(U* other) {
        if (other != nullptr) {
            void* found = nullptr;
            if (other->QueryInterface(T::IID(), &found) == AMF_OK) m_pInterface = static_cast<T*>(found);
        }
    }

    T* m_pInterface = nullptr;
};

typedef AMFInterfacePtr_T<AMFInterface> AMFInterfacePtr;

}  // namespace amf
