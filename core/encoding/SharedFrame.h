// The front's shared render target as an encoder thread reads it: opened on the thread's own
// device and held under its keyed mutex for as long as this object lives.
#pragma once

#include <d3d11.h>
#include <dxgi.h>
#include <windows.h>

class SharedFrame {
public:
    enum Status { Opened, NotOpened, NotAcquired };

    // A texture without a keyed mutex is read as it is; one whose mutex is not had within the
    // wait is released again at once.
    SharedFrame(ID3D11Device* device, HANDLE handle);
    ~SharedFrame();
    SharedFrame(const SharedFrame&) = delete;
    SharedFrame& operator=(const SharedFrame&) = delete;

    Status GetStatus() const { return mStatus; }
    // Null unless the status is Opened.
    ID3D11Texture2D* Texture() const { return mTexture; }

private:
    static constexpr DWORD kKeyedMutexWaitMs = 10;

    Status mStatus = NotOpened;
    ID3D11Texture2D* mTexture = nullptr;
    IDXGIKeyedMutex* mKeyedMutex = nullptr;
};
