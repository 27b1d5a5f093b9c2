// Releases a COM-style reference and clears the pointer, so a second release cannot happen.
#pragma once

template <typename Object>
void ReleaseAndClear(Object*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}
