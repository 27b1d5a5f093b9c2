// The entry points of "nvEncodeAPI64.dll" and its function table: each call checks the session
// handle and the record's version, answers a status a test injected, or passes on to the session.
#include <d3d11.h>

#include <mutex>
#include <set>

#include "Hooks.h"
#include "Session.h"

// Gives the two entry points C names and default visibility, so the library exports them under
// exactly those names.
#define VSK_NVENC_EXPORT extern "C" __attribute__((visibility("default")))

namespace vsk::nvenc {
namespace {

// Registry of live sessions: a handle given to clients is the raw Session pointer, and membership
// in open is what makes it valid.
struct Sessions {
    std::mutex mutex;
    std::set<Session*> open;
};

// Never freed, so the registry is still there for calls made while the process exits.
Sessions& TheSessions() {
    static Sessions* sessions = new Sessions();
    return *sessions;
}

// Looks the pointer up in the set before anything dereferences it. Null, destroyed or foreign
// pointers all give nullptr, and the cast alone reads nothing.
Session* Find(void* encoder) {
    Sessions& sessions = TheSessions();
    std::lock_guard<std::mutex> lock(sessions.mutex);
    auto* session = static_cast<Session*>(encoder);
    return sessions.open.count(session) != 0 ? session : nullptr;
}

// The frame of every call: an injected status first, then the session, then the call itself.
template <typename Call>
NVENCSTATUS OnSession(const char* name, void* encoder, Call&& call) {
    // The injection is consulted before the handle, so a test can make a call fail even with a bad
    // handle. Every call spends the injection's skip or count, valid or not.
    if (auto injected = InjectedStatus(name)) return *injected;
    Session* session = Find(encoder);
    if (session == nullptr) return NV_ENC_ERR_INVALID_PTR;
    return call(*session);
}

template <typename Record>
bool Versioned(const Record* record, uint32_t version) {
    // A null record fails this check too, so a null record pointer is reported as
    // NV_ENC_ERR_INVALID_VERSION, not NV_ENC_ERR_INVALID_PTR.
    return record != nullptr && record->version == version;
}

NVENCSTATUS NVENCAPI OpenEncodeSessionEx(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS* params, void** encoder) {
    // Checks run in this order: injection, null pointers, both versions, device type, then the
    // device itself. *encoder is cleared before the version checks, so every later failure leaves
    // it null.
    if (auto injected = InjectedStatus("nvEncOpenEncodeSessionEx")) return *injected;
    if (encoder == nullptr || params == nullptr) return NV_ENC_ERR_INVALID_PTR;
    *encoder = nullptr;
    if (params->version != NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER || params->apiVersion != NVENCAPI_VERSION) {
        return NV_ENC_ERR_INVALID_VERSION;
    }
    if (params->deviceType != NV_ENC_DEVICE_TYPE_DIRECTX) return NV_ENC_ERR_UNSUPPORTED_DEVICE;
    if (params->device == nullptr) return NV_ENC_ERR_INVALID_PTR;
    Microsoft::WRL::ComPtr<ID3D11Device> device;
    // The device must be a COM object that answers for ID3D11Device; any device lacking that
    // interface fails here with NV_ENC_ERR_INVALID_DEVICE.
    if (FAILED(static_cast<IUnknown*>(params->device)->QueryInterface(IID_PPV_ARGS(&device)))) {
        return NV_ENC_ERR_INVALID_DEVICE;
    }
    // The session joins the registry before its pointer is handed out, so the first call through
    // the handle already finds it.
    auto* session = new Session(device.Get());
    {
        Sessions& sessions = TheSessions();
        std::lock_guard<std::mutex> lock(sessions.mutex);
        sessions.open.insert(session);
    }
    // Counts live sessions for the test hooks; DestroyEncoder lowers it only after a handle is
    // really removed.
    Counts().sessions.fetch_add(1);
    *encoder = session;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI GetEncodeCaps(void* encoder, GUID encodeGUID, NV_ENC_CAPS_PARAM* capsParam, int* capsVal) {
    // capsVal goes to the session unchecked here; only the record is validated.
    return OnSession("nvEncGetEncodeCaps", encoder, [&](Session& session) {
        if (!Versioned(capsParam, NV_ENC_CAPS_PARAM_VER)) return NV_ENC_ERR_INVALID_VERSION;
        return session.Capability(encodeGUID, capsParam->capsToQuery, capsVal);
    });
}

NVENCSTATUS NVENCAPI GetEncodePresetConfig(void* encoder, GUID encodeGUID, GUID presetGUID,
                                           NV_ENC_PRESET_CONFIG* presetConfig) {
    return OnSession("nvEncGetEncodePresetConfig", encoder, [&](Session& session) {
        if (!Versioned(presetConfig, NV_ENC_PRESET_CONFIG_VER)) return NV_ENC_ERR_INVALID_VERSION;
        return session.PresetConfig(encodeGUID, presetGUID, *presetConfig);
    });
}

// Every tuning gets the one low-latency configuration of this runtime.
NVENCSTATUS NVENCAPI GetEncodePresetConfigEx(void* encoder, GUID encodeGUID, GUID presetGUID, NV_ENC_TUNING_INFO,
                                             NV_ENC_PRESET_CONFIG* presetConfig) {
    return OnSession("nvEncGetEncodePresetConfigEx", encoder, [&](Session& session) {
        if (!Versioned(presetConfig, NV_ENC_PRESET_CONFIG_VER)) return NV_ENC_ERR_INVALID_VERSION;
        return session.PresetConfig(encodeGUID, presetGUID, *presetConfig);
    });
}

NVENCSTATUS NVENCAPI InitializeEncoder(void* encoder, NV_ENC_INITIALIZE_PARAMS* params) {
    return OnSession("nvEncInitializeEncoder", encoder, [&](Session& session) {
        if (!Versioned(params, NV_ENC_INITIALIZE_PARAMS_VER)) return NV_ENC_ERR_INVALID_VERSION;
        return session.Initialize(*params);
    });
}

NVENCSTATUS NVENCAPI ReconfigureEncoder(void* encoder, NV_ENC_RECONFIGURE_PARAMS* params) {
    return OnSession("nvEncReconfigureEncoder", encoder, [&](Session& session) {
        if (!Versioned(params, NV_ENC_RECONFIGURE_PARAMS_VER)) return NV_ENC_ERR_INVALID_VERSION;
        return session.Reconfigure(*params);
    });
}

NVENCSTATUS NVENCAPI CreateBitstreamBuffer(void* encoder, NV_ENC_CREATE_BITSTREAM_BUFFER* params) {
    return OnSession("nvEncCreateBitstreamBuffer", encoder, [&](Session& session) {
        if (!Versioned(params, NV_ENC_CREATE_BITSTREAM_BUFFER_VER)) return NV_ENC_ERR_INVALID_VERSION;
        return session.CreateBitstreamBuffer(*params);
    });
}

NVENCSTATUS NVENCAPI DestroyBitstreamBuffer(void* encoder, NV_ENC_OUTPUT_PTR buffer) {
    // Takes the handle itself rather than a record, so there is no version to check; the session
    // decides whether the buffer is known.
    return OnSession("nvEncDestroyBitstreamBuffer", encoder,
                     [&](Session& session) { return session.DestroyBitstreamBuffer(buffer); });
}

// Motion estimation alone is not offered by this runtime.
NVENCSTATUS NVENCAPI CreateMVBuffer(void* encoder, NV_ENC_CREATE_MV_BUFFER*) {
    return OnSession("nvEncCreateMVBuffer", encoder, [](Session&) { return NV_ENC_ERR_UNIMPLEMENTED; });
}

NVENCSTATUS NVENCAPI DestroyMVBuffer(void* encoder, NV_ENC_OUTPUT_PTR) {
    return OnSession("nvEncDestroyMVBuffer", encoder, [](Session&) { return NV_ENC_ERR_UNIMPLEMENTED; });
}

NVENCSTATUS NVENCAPI RunMotionEstimationOnly(void* encoder, NV_ENC_MEONLY_PARAMS*) {
    return OnSession("nvEncRunMotionEstimationOnly", encoder, [](Session&) { return NV_ENC_ERR_UNIMPLEMENTED; });
}

// With a live handle this answers NV_ENC_ERR_UNIMPLEMENTED and leaves the payload record
// untouched.
NVENCSTATUS NVENCAPI GetSequenceParams(void* encoder, NV_ENC_SEQUENCE_PARAM_PAYLOAD*) {
    return OnSession("nvEncGetSequenceParams", encoder, [](Session&) { return NV_ENC_ERR_UNIMPLEMENTED; });
}

NVENCSTATUS NVENCAPI EncodePicture(void* encoder, NV_ENC_PIC_PARAMS* params) {
    // A picture given "need more input" is still taken, as the driver does when it holds one.
    NVENCSTATUS took = NV_ENC_SUCCESS;
    // Does not use OnSession because one injected status must let the call go on.
    // NV_ENC_ERR_NEED_MORE_INPUT sets took and falls through; any other injected status is
    // returned before the session is looked up.
    if (auto injected = InjectedStatus("nvEncEncodePicture")) {
        if (*injected != NV_ENC_ERR_NEED_MORE_INPUT) return *injected;
        took = NV_ENC_ERR_NEED_MORE_INPUT;
    }
    Session* session = Find(encoder);
    if (session == nullptr) return NV_ENC_ERR_INVALID_PTR;
    if (!Versioned(params, NV_ENC_PIC_PARAMS_VER)) return NV_ENC_ERR_INVALID_VERSION;
    return session->EncodePicture(*params, took);
}

NVENCSTATUS NVENCAPI LockBitstream(void* encoder, NV_ENC_LOCK_BITSTREAM* params) {
    return OnSession("nvEncLockBitstream", encoder, [&](Session& session) {
        if (!Versioned(params, NV_ENC_LOCK_BITSTREAM_VER)) return NV_ENC_ERR_INVALID_VERSION;
        return session.LockBitstream(*params);
    });
}

NVENCSTATUS NVENCAPI UnlockBitstream(void* encoder, NV_ENC_OUTPUT_PTR buffer) {
    return OnSession("nvEncUnlockBitstream", encoder, [&](Session& session) { return session.UnlockBitstream(buffer); });
}

NVENCSTATUS NVENCAPI RegisterResource(void* encoder, NV_ENC_REGISTER_RESOURCE* params) {
    return OnSession("nvEncRegisterResource", encoder, [&](Session& session) {
        if (!Versioned(params, NV_ENC_REGISTER_RESOURCE_VER)) return NV_ENC_ERR_INVALID_VERSION;
        return session.RegisterResource(*params);
    });
}

NVENCSTATUS NVENCAPI UnregisterResource(void* encoder, NV_ENC_REGISTERED_PTR resource) {
    return OnSession("nvEncUnregisterResource", encoder,
                     [&](Session& session) { return session.UnregisterResource(resource); });
}

NVENCSTATUS NVENCAPI MapInputResource(void* encoder, NV_ENC_MAP_INPUT_RESOURCE* params) {
    return OnSession("nvEncMapInputResource", encoder, [&](Session& session) {
        if (!Versioned(params, NV_ENC_MAP_INPUT_RESOURCE_VER)) return NV_ENC_ERR_INVALID_VERSION;
        return session.MapInput(*params);
    });
}

NVENCSTATUS NVENCAPI UnmapInputResource(void* encoder, NV_ENC_INPUT_PTR mapped) {
    return OnSession("nvEncUnmapInputResource", encoder, [&](Session& session) { return session.UnmapInput(mapped); });
}

NVENCSTATUS NVENCAPI RegisterAsyncEvent(void* encoder, NV_ENC_EVENT_PARAMS* params) {
    return OnSession("nvEncRegisterAsyncEvent", encoder, [&](Session& session) {
        if (!Versioned(params, NV_ENC_EVENT_PARAMS_VER)) return NV_ENC_ERR_INVALID_VERSION;
        // Only completionEvent is passed on; a null event reaches the session as is.
        return session.RegisterEvent(params->completionEvent);
    });
}

NVENCSTATUS NVENCAPI UnregisterAsyncEvent(void* encoder, NV_ENC_EVENT_PARAMS* params) {
    return OnSession("nvEncUnregisterAsyncEvent", encoder, [&](Session& session) {
        if (!Versioned(params, NV_ENC_EVENT_PARAMS_VER)) return NV_ENC_ERR_INVALID_VERSION;
        return session.UnregisterEvent(params->completionEvent);
    });
}

NVENCSTATUS NVENCAPI DestroyEncoder(void* encoder) {
    // The injection is checked before the handle, as in OnSession, but Find is not used. Here
    // erase both checks the handle and removes it in one step under the lock.
    if (auto injected = InjectedStatus("nvEncDestroyEncoder")) return *injected;
    auto* session = static_cast<Session*>(encoder);
    {
        Sessions& sessions = TheSessions();
        std::lock_guard<std::mutex> lock(sessions.mutex);
        // An unknown or already destroyed handle erases nothing and gets NV_ENC_ERR_INVALID_PTR,
        // so a second destroy of the same handle never deletes twice.
        if (sessions.open.erase(session) == 0) return NV_ENC_ERR_INVALID_PTR;
    }
    // Deleted outside the lock, after it has left the registry.
    delete session;
    Counts().sessions.fetch_sub(1);
    return NV_ENC_SUCCESS;
}

}  // namespace
}  // namespace vsk::nvenc

using namespace vsk::nvenc;

VSK_NVENC_EXPORT NVENCSTATUS NVENCAPI NvEncodeAPIGetMaxSupportedVersion(uint32_t* version) {
    // Answers the hooks' version, 177 by default, that is (11 << 4) | 1;
    // VskNvEnc_SetMaxSupportedVersion changes it.
    if (auto injected = InjectedStatus("NvEncodeAPIGetMaxSupportedVersion")) return *injected;
    if (version == nullptr) return NV_ENC_ERR_INVALID_PTR;
    *version = ReportedVersion();
    return NV_ENC_SUCCESS;
}

VSK_NVENC_EXPORT NVENCSTATUS NVENCAPI NvEncodeAPICreateInstance(NV_ENCODE_API_FUNCTION_LIST* functionList) {
    if (auto injected = InjectedStatus("NvEncodeAPICreateInstance")) return *injected;
    if (functionList == nullptr) return NV_ENC_ERR_INVALID_PTR;
    // Any other version, zero included, answers NV_ENC_ERR_INVALID_VERSION with the table
    // untouched.
    if (functionList->version != NV_ENCODE_API_FUNCTION_LIST_VER) return NV_ENC_ERR_INVALID_VERSION;
    // Every entry is replaced, the unimplemented ones included, so each slot a client calls
    // returns a status rather than being left as the caller set it.
    functionList->nvEncOpenEncodeSessionEx = OpenEncodeSessionEx;
    functionList->nvEncGetEncodeCaps = GetEncodeCaps;
    functionList->nvEncGetEncodePresetConfig = GetEncodePresetConfig;
    functionList->nvEncGetEncodePresetConfigEx = GetEncodePresetConfigEx;
    functionList->nvEncInitializeEncoder = InitializeEncoder;
    functionList->nvEncCreateBitstreamBuffer = CreateBitstreamBuffer;
    functionList->nvEncDestroyBitstreamBuffer = DestroyBitstreamBuffer;
    functionList->nvEncCreateMVBuffer = CreateMVBuffer;
    functionList->nvEncDestroyMVBuffer = DestroyMVBuffer;
    functionList->nvEncEncodePicture = EncodePicture;
    functionList->nvEncLockBitstream = LockBitstream;
    functionList->nvEncUnlockBitstream = UnlockBitstream;
    functionList->nvEncRegisterResource = RegisterResource;
    functionList->nvEncUnregisterResource = UnregisterResource;
    functionList->nvEncMapInputResource = MapInputResource;
    functionList->nvEncUnmapInputResource = UnmapInputResource;
    functionList->nvEncRegisterAsyncEvent = RegisterAsyncEvent;
    functionList->nvEncUnregisterAsyncEvent = UnregisterAsyncEvent;
    functionList->nvEncRunMotionEstimationOnly = RunMotionEstimationOnly;
    functionList->nvEncReconfigureEncoder = ReconfigureEncoder;
    functionList->nvEncGetSequenceParams = GetSequenceParams;
    functionList->nvEncDestroyEncoder = DestroyEncoder;
    return NV_ENC_SUCCESS;
}
