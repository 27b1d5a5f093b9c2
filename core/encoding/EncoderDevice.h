// Makes the Direct3D 11 device that an encoder thread works on, apart from the host's.
#pragma once

#include <d3d11.h>

// Creates a device with its immediate context on adapter, with the debug layer where there is
// one. False when no device was made or it is below feature level 11_0 (a device made is still
// handed out then). The context is multithread protected.
bool CreateD3D11Device(IDXGIAdapter* adapter, ID3D11Device** device, ID3D11DeviceContext** context);
