// One NVENC encode session of the stand-in runtime: a Direct3D 11 layer device, the textures
// registered and mapped as input (and the buffers a client registers for output in video
// memory), bitstream buffers, completion events and a libx264 engine.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "VskSoftEncoder.h"
#include "nvEncodeAPI.h"

namespace vsk::nvenc {

// The calls of one session come from one client thread at a time; each call still takes the
// session's lock, so a client that breaks that rule gets errors rather than torn state.
class Session {
public:
    // Takes a reference to device, as long as the session lives.
    explicit Session(ID3D11Device* device);
    // Frees what the client left made (it stays counted) and lets the device go.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    NVENCSTATUS Capability(const GUID& codec, NV_ENC_CAPS capsToQuery, int* value);
    NVENCSTATUS PresetConfig(const GUID& codec, const GUID& preset, NV_ENC_PRESET_CONFIG& presetConfig);
    NVENCSTATUS Initialize(const NV_ENC_INITIALIZE_PARAMS& params);
    NVENCSTATUS Reconfigure(const NV_ENC_RECONFIGURE_PARAMS& params);
    NVENCSTATUS CreateBitstreamBuffer(NV_ENC_CREATE_BITSTREAM_BUFFER& params);
    NVENCSTATUS DestroyBitstreamBuffer(NV_ENC_OUTPUT_PTR buffer);
    NVENCSTATUS RegisterResource(NV_ENC_REGISTER_RESOURCE& params);
    NVENCSTATUS UnregisterResource(NV_ENC_REGISTERED_PTR resource);
    NVENCSTATUS MapInput(NV_ENC_MAP_INPUT_RESOURCE& params);
    NVENCSTATUS UnmapInput(NV_ENC_INPUT_PTR mapped);
    NVENCSTATUS RegisterEvent(HANDLE event);
    NVENCSTATUS UnregisterEvent(HANDLE event);
    // took: the status to report for a picture that was encoded (NV_ENC_SUCCESS, or an injected
    // NV_ENC_ERR_NEED_MORE_INPUT).
    NVENCSTATUS EncodePicture(const NV_ENC_PIC_PARAMS& params, NVENCSTATUS took);
    NVENCSTATUS LockBitstream(NV_ENC_LOCK_BITSTREAM& params);
    NVENCSTATUS UnlockBitstream(NV_ENC_OUTPUT_PTR buffer);

private:
    // An input texture, or a buffer that a client keeps its output in video memory in. Only
    // inputs are encoded from: this runtime itself writes every bitstream to system memory.
    struct Registration {
        Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
        Microsoft::WRL::ComPtr<ID3D11Buffer> outputBuffer;
        NV_ENC_BUFFER_FORMAT bufferFormat = NV_ENC_BUFFER_FORMAT_UNDEFINED;
        uint32_t mappings = 0;
    };
    struct Mapping {
        Registration* registration = nullptr;
    };
    struct Bitstream {
        std::vector<uint8_t> bytes;
        bool ready = false;   // holds an encoded picture not yet unlocked
        bool locked = false;
        bool idr = false;
        uint32_t frameIdx = 0;
        uint64_t timeStamp = 0;
    };

    NVENCSTATUS RegisterInput(NV_ENC_REGISTER_RESOURCE& params, Registration& registration);
    NVENCSTATUS RegisterOutputBuffer(NV_ENC_REGISTER_RESOURCE& params, Registration& registration);
    NVENCSTATUS EncodeInto(Mapping& input, Bitstream& output, bool forceIdr);
    // Completion events matter only to asynchronous sessions.
    NVENCSTATUS CheckEvent(void* event) const;

    std::mutex mutex_;
    Microsoft::WRL::ComPtr<ID3D11Device> device_;
    bool initialised_ = false;
    bool async_ = false;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::unique_ptr<SoftEncoder> engine_;
    std::map<void*, std::unique_ptr<Registration>> registrations_;
    std::map<void*, std::unique_ptr<Mapping>> mappings_;
    std::map<void*, std::unique_ptr<Bitstream>> bitstreams_;
    std::set<HANDLE> events_;
};

}  // namespace vsk::nvenc
