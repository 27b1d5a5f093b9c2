// Shared pieces of the NVENC tests: the runtime's hooks reset around each test, the NVENC log
// lines parsed, and a look at what a session object holds.
#pragma once

#include <VskNvEncTest.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "encoding/NvEncoderD3D11.h"

namespace vesk::test {

// One NVENC_THROW_ERROR or NVENC_API_CALL line; file and line checked when parsed.
struct NvencLine {
    std::string kind;     // "NVENC_THROW_ERROR" or "NVENC_API_CALL"
    std::string message;  // empty for NVENC_API_CALL
    int code = 0;
    std::string operation;
    bool operator==(const NvencLine& other) const {
        return kind == other.kind && message == other.message && code == other.code && operation == other.operation;
    }
};
std::ostream& operator<<(std::ostream& out, const NvencLine& line);
NvencLine ThrowError(std::string message, int code, std::string operation);
NvencLine ApiCall(int code, std::string operation);

// The NVENC lines among the captured ones, in order. A line of either kind that does not end
// with a source file and line fails the test.
std::vector<NvencLine> NvencLines(const LogCapture& log);

// Runtime hooks and Direct3D 11 failure injection back to their defaults before and after each
// test, the runtime visible (not blocked), and the objects alive at the start remembered.
class NvencRuntimeTest : public ::testing::Test {
public:
    // The hooks alone, for tests without the fixture.
    static void ResetHooks();

protected:
    void SetUp() override;
    void TearDown() override;
    // No session, registration, mapping, bitstream buffer or event left in the runtime, no
    // handle unmapped that the runtime did not know, and no Direct3D 11 object more alive than at
    // the start.
    void ExpectEverythingReleased() const;

    LogCapture log;

private:
    unsigned int mLiveObjectsBefore = 0;
    uint32_t mUnknownUnmapsBefore = 0;
};

// Opens the protected state of a session for tests.
class InspectableNvEncoder : public NvEncoderD3D11 {
public:
    InspectableNvEncoder(ID3D11Device* device, uint32_t width, uint32_t height,
                         NV_ENC_BUFFER_FORMAT format = NV_ENC_BUFFER_FORMAT_ARGB, uint32_t extraOutputDelay = 0)
        : NvEncoderD3D11(device, width, height, format, extraOutputDelay, false, false) {}
    bool HasSession() const { return m_hEncoder != nullptr; }
    int32_t Slots() const { return m_nEncoderBuffer; }
    int32_t Lag() const { return m_nOutputLag; }
    int32_t Sent() const { return m_iSent; }
    int32_t Got() const { return m_iGot; }
    size_t Events() const { return m_vCompletionEvents.size(); }
    size_t InputFrames() const { return m_vInputFrames.size(); }
    size_t BitstreamBuffers() const { return m_vBitstreamOutputBuffers.size(); }
};

// An initialise record with its config for codec H.264 and the low-latency preset, as the
// session's defaults give it.
struct DefaultParams {
    explicit DefaultParams(NvEncoder& encoder);
    DefaultParams(const DefaultParams&) = delete;
    DefaultParams& operator=(const DefaultParams&) = delete;
    NV_ENC_INITIALIZE_PARAMS params{};
    NV_ENC_CONFIG config{};
};

// Device reference count, read without changing it.
unsigned long ReferencesOf(IUnknown* object);

}  // namespace vesk::test
