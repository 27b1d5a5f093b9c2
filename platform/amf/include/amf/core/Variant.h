// AMF property values: the variant record the runtime stores, and the typed variant that builds and reads it.
#pragma once

#include <type_traits>

#include "amf/core/Platform.h"

namespace amf {

enum AMF_VARIANT_TYPE {
    AMF_VARIANT_EMPTY = 0,
    AMF_VARIANT_BOOL = 1,
    AMF_VARIANT_INT64 = 2,
    AMF_VARIANT_DOUBLE = 3,
    AMF_VARIANT_SIZE = 5,
    AMF_VARIANT_RATE = 7,
};

// A plain record, copied by value; integers and enumerations are stored as 64-bit integers.
struct AMFVariantStruct {
    AMF_VARIANT_TYPE type;
    union {
        amf_bool boolValue;
        amf_int64 int64Value;
        amf_double doubleValue;
        AMFSize sizeValue;
        AMFRate rateValue;
    };
};

class AMFVariant : public AMFVariantStruct {
public:
    AMFVariant() {
        type = AMF_VARIANT_EMPTY;
        int64Value = 0;
    }
    AMFVariant(const AMFVariantStruct& other) : AMFVariantStruct(other) {}
    AMFVariant(bool value) {
        type = AMF_VARIANT_BOOL;
        int64Value = 0;
        boolValue = value;
    }
    // Every integer and enumeration type.
    template <typename T,
              typename = std::enable_if_t<(std::is_integral<T>::value && !std::is_same<T, bool>::value) ||
                                          std::is_enum<T>::value>>
    AMFVariant(T value) {
        type = AMF_VARIANT_INT64;
        int64Value = static_cast<amf_int64>(value);
    }
    AMFVariant(double value) {
        type = AMF_VARIANT_DOUBLE;
        doubleValue = value;
    }
    AMFVariant(const AMFSize& value) {
        type = AMF_VARIANT_SIZE;
        int64Value = 0;
        sizeValue = value;
    }
    AMFVariant(const AMFRate& value) {
        type = AMF_VARIANT_RATE;
        int64Value = 0;
        rateValue = value;
    }

    bool Empty() const { return type == AMF_VARIANT_EMPTY; }

    // Conversions between the scalar kinds; a size or rate reads as 0 / false.
    amf_int64 ToInt64() const {
        switch (type) {
            case AMF_VARIANT_BOOL: return boolValue ? 1 : 0;
            case AMF_VARIANT_INT64: return int64Value;
            case AMF_VARIANT_DOUBLE: return static_cast<amf_int64>(doubleValue);
            default: return 0;
        }
    }
    amf_bool ToBool() const { return type == AMF_VARIANT_BOOL ? boolValue : ToInt64() != 0; }
    amf_double ToDouble() const {
        return type == AMF_VARIANT_DOUBLE ? doubleValue : static_cast<amf_double>(ToInt64());
    }
    AMFSize ToSize() const { return type == AMF_VARIANT_SIZE ? sizeValue : AMFSize{0, 0}; }
    AMFRate ToRate() const { return type == AMF_VARIANT_RATE ? rateValue : AMFRate{0, 1}; }
};

// Reads a variant as T: a bool, an integer or enumeration, a double, an AMFSize or an AMFRate.
template <typename T>
T AMFVariantTo(const AMFVariant& value) {
    if constexpr (std::is_same<T, bool>::value) {
        return value.ToBool();
    } else if constexpr (std::is_integral<T>::value || std::is_enum<T>::value) {
        return static_cast<T>(value.ToInt64());
    } else if constexpr (std::is_floating_point<T>::value) {
        return static_cast<T>(value.ToDouble());
    } else if constexpr (std::is_same<T, AMFSize>::value) {
        return value.ToSize();
    } else if constexpr (std::is_same<T, AMFRate>::value) {
        return value.ToRate();
    } else {
        static_assert(std::is_base_of<AMFVariantStruct, T>::value, "no conversion from an AMF variant");
        return T(value);
    }
}

}  // namespace amf
