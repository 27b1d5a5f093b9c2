// Named properties of AMF objects (contexts, components, surfaces, buffers), by wide-character name.
#pragma once

#include "amf/core/Interface.h"
#include "amf/core/Variant.h"

namespace amf {

class AMFPropertyStorage : public AMFInterface {
public:
    AMF_DECLARE_IID(0xc7cec05b, 0xcfb9, 0x48af, 0xac, 0xe3, 0xf6, 0x8d, 0xf8, 0x39, 0x5f, 0xe3)

    virtual AMF_RESULT AMF_STD_CALL SetProperty(const wchar_t* name, AMFVariantStruct value) = 0;
    // AMF_NOT_FOUND when the property was never set.
    virtual AMF_RESULT AMF_STD_CALL GetProperty(const wchar_t* name, AMFVariantStruct* pValue) const = 0;
    virtual amf_bool AMF_STD_CALL HasProperty(const wchar_t* name) const = 0;
    virtual amf_size AMF_STD_CALL GetPropertyCount() const = 0;
    // Sets every property of this object on dest.
    virtual AMF_RESULT AMF_STD_CALL CopyTo(AMFPropertyStorage* dest) const = 0;

    template <typename T>
    AMF_RESULT SetProperty(const wchar_t* name, const T& value) {
        const AMFVariant variant(value);
        return SetProperty(name, static_cast<const AMFVariantStruct&>(variant));
    }
    template <typename T>
    AMF_RESULT GetProperty(const wchar_t* name, T* value) const {
        AMFVariantStruct found{};
        const AMF_RESULT result = GetProperty(name, &found);
        if (result == AMF_OK && value != nullptr) *value = AMFVariantTo<T>(AMFVariant(found));
        return result;
    }
};

typedef AMFInterfacePtr_T<AMFPropertyStorage> AMFPropertyStoragePtr;

}  // namespace amf
