// Counting, interface lookup and named properties shared by every object the AMF stand-in runtime hands out.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "amf/core/PropertyStorage.h"

namespace vsk::amfrt {

// Acquire, Release and QueryInterface of an object offering Interface and its bases, which
// Chain lists (down to AMFInterface). It starts with no reference and deletes itself with the
// last Release.
template <class Interface, class... Chain>
class RuntimeObject : public Interface {
public:
    amf_long AMF_STD_CALL Acquire() override { return ++mReferences; }
    amf_long AMF_STD_CALL Release() override {
        const amf_long left = --mReferences;
        if (left == 0) delete this;
        return left;
    }
    AMF_RESULT AMF_STD_CALL QueryInterface(const amf::AMFGuid& id, void** ppInterface) override {
        if (ppInterface == nullptr) return AMF_INVALID_POINTER;
        *ppInterface = nullptr;
        if (!Find<Interface, Chain...>(id, ppInterface)) return AMF_NO_INTERFACE;
        Acquire();
        return AMF_OK;
    }

protected:
    RuntimeObject() = default;

private:
    template <class First, class... Rest>
    bool Find(const amf::AMFGuid& id, void** found) {
        if (id == First::IID()) {
            *found = static_cast<First*>(this);
            return true;
        }
        if constexpr (sizeof...(Rest) > 0) {
            return Find<Rest...>(id, found);
        } else {
            return false;
        }
    }

    std::atomic<amf_long> mReferences{0};
};

// Hands a new object to an out-parameter with the caller's reference.
template <class Out, class Object>
void HandOut(Object* object, Out** out) {
    object->Acquire();
    *out = object;
}

// Named properties, safe from any thread.
class PropertyMap {
public:
    void Set(const wchar_t* name, const amf::AMFVariantStruct& value);
    bool Get(const wchar_t* name, amf::AMFVariantStruct* value) const;
    bool Has(const wchar_t* name) const;
    size_t Count() const;
    std::vector<std::pair<std::wstring, amf::AMFVariantStruct>> All() const;

private:
    mutable std::mutex mMutex;
    std::map<std::wstring, amf::AMFVariantStruct> mValues;
};

// A RuntimeObject whose interface is a property storage, with its properties in a PropertyMap.
template <class Interface, class... Chain>
class PropertyObject : public RuntimeObject<Interface, Chain...> {
public:
    using amf::AMFPropertyStorage::GetProperty;
    using amf::AMFPropertyStorage::SetProperty;

    AMF_RESULT AMF_STD_CALL SetProperty(const wchar_t* name, amf::AMFVariantStruct value) override {
        if (name == nullptr) return AMF_INVALID_POINTER;
        mProperties.Set(name, value);
        return AMF_OK;
    }
    AMF_RESULT AMF_STD_CALL GetProperty(const wchar_t* name, amf::AMFVariantStruct* pValue) const override {
        if (name == nullptr || pValue == nullptr) return AMF_INVALID_POINTER;
        return mProperties.Get(name, pValue) ? AMF_OK : AMF_NOT_FOUND;
    }
    amf_bool AMF_STD_CALL HasProperty(const wchar_t* name) const override {
        return name != nullptr && mProperties.Has(name);
    }
    amf_size AMF_STD_CALL GetPropertyCount() const override { return mProperties.Count(); }
    AMF_RESULT AMF_STD_CALL CopyTo(amf::AMFPropertyStorage* dest) const override {
        if (dest == nullptr) return AMF_INVALID_POINTER;
        for (const auto& property : mProperties.All()) {
            dest->SetProperty(property.first.c_str(), property.second);
        }
        return AMF_OK;
    }

    std::vector<std::pair<std::wstring, amf::AMFVariantStruct>> PropertySnapshot() const {
        return mProperties.All();
    }

protected:
    PropertyMap mProperties;
};

}  // namespace vsk::amfrt
