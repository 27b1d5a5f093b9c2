/*
 * Opens a shared texture on a given device and holds its keyed mutex at key 0 until destruction;
 * the status tells a failed open apart from a mutex that was not acquired.
 */
#include "encoding/SharedFrame.h"

#include "runtime/ReleaseAndClear.h"

SharedFrame::SharedFrame(ID3D11Device* device, HANDLE handle) {
    if (device == nullptr || FAILED(device->OpenSharedResource(handle, IID_PPV_ARGS(&mTexture)))) {
        mTexture = nullptr;
        return;
    }
    // Any result but S_OK, a timeout or an abandoned mutex alike, counts as not acquired.
    if (SUCCEEDED(mTexture->QueryInterface(IID_PPV_ARGS(&mKeyedMutex))) &&
        mKeyedMutex->AcquireSync(0, kKeyedMutexWaitMs) != S_OK) {
        ReleaseAndClear(mKeyedMutex);
        ReleaseAndClear(mTexture);
        mStatus = NotAcquired;
        return;
    }
    mStatus = Opened;
}

SharedFrame::~SharedFrame() {
    if (mKeyedMutex != nullptr) {
        mKeyedMutex->ReleaseSync(0);
        mKeyedMutex->Release();
    }
    ReleaseAndClear(mTexture);
}
