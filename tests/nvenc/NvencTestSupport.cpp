/*
 * Parses the NVENC log lines, resets the runtime hooks and checks that a test released what it
 * opened. NvencLines matches each captured line against two patterns. The file and line groups
 * must match but are not kept, so an expected NvencLine names only kind, message, code and
 * operation. SetUp restores the hooks before it takes the live-object and unknown-unmap baselines
 * that ExpectEverythingReleased compares with.
 */
#include "NvencTestSupport.h"

#include <VskD3D11Test.h>
#include <VskWin32Test.h>

#include <ostream>
#include <regex>

namespace vesk::test {

std::ostream& operator<<(std::ostream& out, const NvencLine& line) {
    return out << line.kind << " {" << line.message << "} " << line.code << " " << line.operation;
}

NvencLine ThrowError(std::string message, int code, std::string operation) {
    return {"NVENC_THROW_ERROR", std::move(message), code, std::move(operation)};
}

NvencLine ApiCall(int code, std::string operation) { return {"NVENC_API_CALL", "", code, std::move(operation)}; }

std::vector<NvencLine> NvencLines(const LogCapture& log) {
    // The patterns are static, so they are built once for every call. regex_match needs the whole
    // line to fit, so trailing text makes a line malformed.
    static const std::regex throwError(
        R"(\[info\] NVENC_THROW_ERROR errorStr is (.*) errorCode is (-?\d+) ; (\S+) ; (\S+\.cpp);(\d+))");
    static const std::regex apiCall(R"(\[info\] NVENC_API_CALL errorCode is (-?\d+); (\S+); (\S+\.cpp); (\d+);)");
    std::vector<NvencLine> lines;
    for (const std::string& text : log.Lines()) {
        std::smatch match;
        if (std::regex_match(text, match, throwError)) {
            lines.push_back(ThrowError(match[1], std::stoi(match[2]), match[3]));
        } else if (std::regex_match(text, match, apiCall)) {
            lines.push_back(ApiCall(std::stoi(match[1]), match[2]));
        } else {
            // Any other line that mentions NVENC_ fails the current test but does not stop the
            // parse.
            EXPECT_EQ(text.find("NVENC_"), std::string::npos) << "malformed: " << text;
        }
    }
    return lines;
}

void NvencRuntimeTest::ResetHooks() {
    VskNvEnc_Reset();
    VskD3D11_ClearInjectedFailures();
    VskWin32_SetLibraryBlocked(L"nvEncodeAPI64.dll", FALSE);
}

void NvencRuntimeTest::SetUp() {
    ResetHooks();
    mLiveObjectsBefore = VskD3D11_GetLiveObjectCount(nullptr);
    mUnknownUnmapsBefore = VskNvEnc_GetUnknownUnmaps();
}

void NvencRuntimeTest::TearDown() { ResetHooks(); }

void NvencRuntimeTest::ExpectEverythingReleased() const {
    const VskNvEncCounts counts = VskNvEnc_GetCounts();
    EXPECT_EQ(counts.sessions, 0u);
    EXPECT_EQ(counts.registrations, 0u);
    EXPECT_EQ(counts.mappings, 0u);
    EXPECT_EQ(counts.bitstreamBuffers, 0u);
    EXPECT_EQ(counts.events, 0u);
    EXPECT_EQ(VskNvEnc_GetUnknownUnmaps(), mUnknownUnmapsBefore);
    EXPECT_EQ(VskD3D11_GetLiveObjectCount(nullptr), mLiveObjectsBefore);
}

DefaultParams::DefaultParams(NvEncoder& encoder) {
    params.version = NV_ENC_INITIALIZE_PARAMS_VER;
    config.version = NV_ENC_CONFIG_VER;
    params.encodeConfig = &config;
    // The default parameters are written through encodeConfig, so the pointer to config must be
    // set before this call.
    encoder.CreateDefaultEncoderParams(&params, NV_ENC_CODEC_H264_GUID, NV_ENC_PRESET_LOW_LATENCY_HQ_GUID,
                                       NV_ENC_TUNING_INFO_UNDEFINED);
}

// AddRef followed by Release leaves the count as it was and returns the value Release reports.
unsigned long ReferencesOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

}  // namespace vesk::test
