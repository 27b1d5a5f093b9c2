/*
 * Implements PropertyMap's accessors, each of which takes the map's mutex so that properties can
 * be set and read from several threads. Set overwrites an existing name, Get leaves *value
 * untouched when the name is absent, and All copies every pair in name order.
 */
#include "RuntimeObject.h"

namespace vsk::amfrt {

void PropertyMap::Set(const wchar_t* name, const amf::AMFVariantStruct& value) {
    std::lock_guard<std::mutex> lock(mMutex);
    mValues[name] = value;
}

bool PropertyMap::Get(const wchar_t* name, amf::AMFVariantStruct* value) const {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto it = mValues.find(name);
    if (it == mValues.end()) return false;
    *value = it->second;
    return true;
}

bool PropertyMap::Has(const wchar_t* name) const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mValues.count(name) != 0;
}

size_t PropertyMap::Count() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mValues.size();
}

std::vector<std::pair<std::wstring, amf::AMFVariantStruct>> PropertyMap::All() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return {mValues.begin(), mValues.end()};
}

}  // namespace vsk::amfrt
