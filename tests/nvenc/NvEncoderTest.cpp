// The NVENC session against the stand-in runtime: loading, versions, default parameters, slots,
// submission and collection, failures, and teardown that leaves nothing behind.
#include <VskD3D11Test.h>
#include <VskWin32Test.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "D3D11Support.h"
#include "EncodingTestSupport.h"
#include "NvencTestSupport.h"
#include "encoding/NvEncoderD3D11.h"
#include "encoding/NvEncoderOutputInVidMemD3D11.h"

namespace {

using vesk::test::ApiCall;
using vesk::test::DefaultParams;
using vesk::test::InspectableNvEncoder;
using vesk::test::NvencLine;
using vesk::test::NvencLines;
using vesk::test::ReferencesOf;
using vesk::test::ThrowError;
using Packets = std::vector<std::vector<uint8_t>>;

// Every session in this file is opened at this small size, except the buffer-format checks, which
// use 6 by 5. The default parameters must echo it into the encode, display-aspect and maximum
// width and height fields.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;

// Each test gets a fresh fixture and so its own device and context. Device reference counts and
// the slot textures' descriptions are read from that device.
class NvEncoderTest : public vesk::test::NvencRuntimeTest {
protected:
    // The format defaults to ARGB, whose slot textures the slots test shows to be R8G8B8A8.
    // extraOutputDelay goes straight to the constructor. The slots cases fit slots = P interval +
    // lookahead + extra delay: 1+0+0 = 1 and 1+4+2 = 7.
    std::unique_ptr<InspectableNvEncoder> Open(NV_ENC_BUFFER_FORMAT format = NV_ENC_BUFFER_FORMAT_ARGB,
                                               uint32_t extraOutputDelay = 0) {
        // The session is opened inside the constructor: tests check HasSession right after this
        // returns, with no other call in between.
        return std::make_unique<InspectableNvEncoder>(gpu.device.Get(), kWidth, kHeight, format, extraOutputDelay);
    }

    // A session made as the NVIDIA encoder makes it, with one slot.
    std::unique_ptr<InspectableNvEncoder> OpenAndCreate() {
        // The driver's preset gives the starting values, and only frame rate and rate control are
        // changed here. The P interval and lookahead stay as the preset sets them, which yields
        // the single slot that the per-frame test asserts.
        auto encoder = Open();
        DefaultParams defaults(*encoder);
        // The preset's own frame rate is 30/1, as the default-parameters test checks, so 72 shows
        // the caller's value is the one used.
        defaults.params.frameRateNum = 72;
        defaults.config.rcParams.rateControlMode = NV_ENC_PARAMS_RC_CBR_LOWDELAY_HQ;
        defaults.config.rcParams.averageBitRate = 2000000;
        defaults.config.rcParams.maxBitRate = 2000000;
        // This allocates the slots with their events, bitstream buffers and input registrations.
        // With a null or refused parameter set, the later tests show what is still allocated.
        encoder->CreateEncoder(&defaults.params);
        return encoder;
    }

    // Paints the slot's input texture (as the caller's copy would) and encodes it.
    void EncodeOne(InspectableNvEncoder& encoder, Packets& packets, uint8_t shade) {
        // This returns null when there is no session. A fatal assertion here ends only this
        // helper, not the calling test, so callers then see no packets.
        const NvEncInputFrame* slot = encoder.AcquireInputFrame();
        ASSERT_NE(slot, nullptr);
        // The fill goes through the immediate context and is not flushed here. A slot whose frame
        // is refused keeps the texture held until a test flushes the context.
        vesk::test::FillTexture(gpu.context.Get(), static_cast<ID3D11Texture2D*>(slot->inputResource),
                                vsktest::Rgba(shade, 40, 200));
        // EncodeFrame replaces what the vector held. A caller's old entries are gone afterwards
        // even when nothing is collected.
        encoder.EncodeFrame(packets);
    }

    // EndEncode comes first so frames still in flight are collected, into a local vector that is
    // thrown away. ReleaseEncoder then drains once more, as the two SendEOS lines in the
    // parameter-check test show. Taking the unique_ptr by reference lets the helper destroy and
    // null it.
    static void Release(std::unique_ptr<InspectableNvEncoder>& encoder) {
        Packets packets;
        encoder->EndEncode(packets);
        encoder->ReleaseEncoder();
        encoder.reset();
    }

    // This is built per fixture instance, so no device state carries from one test to the next.
    vsktest::Gpu gpu = vsktest::MakeGpu();
};

TEST_F(NvEncoderTest, WithoutTheLibraryEveryOperationLogsAndChangesNothing) {
    // The block must be set before Open, because the library is loaded during construction. The
    // first expected line comes from LoadNvEncApi, reached from the constructor.
    VskWin32_SetLibraryBlocked(L"nvEncodeAPI64.dll", TRUE);
    // This is the baseline for showing that a failed construction and teardown take and leave no
    // device reference.
    const unsigned long deviceReferences = ReferencesOf(gpu.device.Get());
    auto encoder = Open();
    EXPECT_FALSE(encoder->HasSession());
    EXPECT_EQ(ReferencesOf(gpu.device.Get()), deviceReferences);

    NV_ENC_CONFIG config{};
    // Both versions are arbitrary markers. The default-parameters call with no session must leave
    // them as they were.
    config.version = 1234;
    NV_ENC_INITIALIZE_PARAMS params{};
    params.version = 5678;
    params.encodeConfig = &config;
    encoder->CreateDefaultEncoderParams(&params, NV_ENC_CODEC_H264_GUID, NV_ENC_PRESET_LOW_LATENCY_HQ_GUID,
                                        NV_ENC_TUNING_INFO_UNDEFINED);
    EXPECT_EQ(params.version, 5678u);
    EXPECT_EQ(config.version, 1234u);
    encoder->CreateEncoder(&params);
    EXPECT_EQ(encoder->Slots(), 0);
    EXPECT_EQ(encoder->QueryCapability(NV_ENC_CODEC_H264_GUID, NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT), 0);
    EXPECT_EQ(encoder->AcquireInputFrame(), nullptr);
    // Three filled entries, so that an empty vector afterwards proves EncodeFrame clears the
    // caller's packets even with no session.
    Packets packets(3, std::vector<uint8_t>{1, 2, 3});
    encoder->EncodeFrame(packets);
    EXPECT_TRUE(packets.empty());
    encoder->EndEncode(packets);
    encoder->ReleaseEncoder();
    encoder.reset();
    EXPECT_EQ(ReferencesOf(gpu.device.Get()), deviceReferences);

    // The whole sequence is compared, so both the order and the number of lines are pinned. One
    // line comes from each failing call made above, the constructor's two levels included.
    const std::vector<NvencLine> expected = {
        ThrowError("NVENC library file is not found. Please ensure NV driver is installed", 1,
                   "NvEncoder::LoadNvEncApi"),
        ThrowError("EncodeAPI not found", 1, "NvEncoder::NvEncoder"),
        ThrowError("Encoder Initialization failed", 4, "NvEncoderD3D11::NvEncoderD3D11"),
        ThrowError("Encoder Initialization failed", 1, "NvEncoder::CreateDefaultEncoderParams"),
        ThrowError("Encoder Initialization failed", 1, "NvEncoder::CreateEncoder"),
        ThrowError("Encoder device not found", 1, "NvEncoder::EncodeFrame"),
        ThrowError("Encoder device not initialized", 11, "NvEncoder::EndEncode"),
    };
    // NvencLines keeps only the encoder's lines from the capture, so other log output does not
    // affect the comparison.
    EXPECT_EQ(NvencLines(log), expected);
    ExpectEverythingReleased();
}

TEST_F(NvEncoderTest, AnOlderDriverGetsTheVersionLineAndTheSessionStillOpens) {
    // Only versions below 177 get the upgrade line. The session opens for all three values either
    // way.
    for (uint32_t version : {176u, 177u, 0x120u}) {
        SCOPED_TRACE(version);
        // A capture per iteration checks each version's lines on their own, apart from the
        // fixture-wide log.
        vesk::test::LogCapture lines;
        // This must be set before Open for the same reason as the library block: the version check
        // runs during construction.
        VskNvEnc_SetMaxSupportedVersion(version);
        auto encoder = Open();
        EXPECT_TRUE(encoder->HasSession());
        const std::vector<NvencLine> expected =
            version < 177 ? std::vector<NvencLine>{ThrowError(
                                "Current Driver Version does not support this NvEncodeAPI version, please upgrade driver",
                                15, "NvEncoder::LoadNvEncApi")}
                          : std::vector<NvencLine>{};
        EXPECT_EQ(NvencLines(lines), expected);
    }
    ExpectEverythingReleased();
}

TEST_F(NvEncoderTest, OpensTheSessionWithTheVersionsOfApi11_1) {
    // The runtime takes a session only with API 11.1 in both records: a session that opens
    // shows the component sent exactly those.
    NV_ENCODE_API_FUNCTION_LIST table{};
    // One below the header's version is refused, so the runtime checks the table version instead
    // of taking any value.
    table.version = NV_ENCODE_API_FUNCTION_LIST_VER - 1;
    EXPECT_EQ(NvEncodeAPICreateInstance(&table), NV_ENC_ERR_INVALID_VERSION);
    table.version = 0x7102000B;
    // The raw table value is accepted and fills the function table used just below.
    ASSERT_EQ(NvEncodeAPICreateInstance(&table), NV_ENC_SUCCESS);
    NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS open{};
    open.version = 0x7101000B;
    open.deviceType = NV_ENC_DEVICE_TYPE_DIRECTX;
    open.device = gpu.device.Get();
    open.apiVersion = 0x0100000A;
    void* session = nullptr;
    // These open values are refused and leave the session null. The component's own successful
    // open below must therefore have sent different values.
    EXPECT_EQ(table.nvEncOpenEncodeSessionEx(&open, &session), NV_ENC_ERR_INVALID_VERSION);
    EXPECT_EQ(session, nullptr);

    auto encoder = Open();
    EXPECT_TRUE(encoder->HasSession());
    // The direct open above failed, so the one session counted is the component's.
    EXPECT_EQ(VskNvEnc_GetCounts().sessions, 1u);
    EXPECT_TRUE(NvencLines(log).empty());
    encoder.reset();
    ExpectEverythingReleased();
}

TEST_F(NvEncoderTest, DefaultParametersForH264AndArgbComeFromTheDriversPreset) {
    // Each pass opens a new session, so the capability set below is read afresh.
    for (int async : {1, 0}) {
        SCOPED_TRACE(async);
        // This is set before Open. QueryCapability reports it back, and enableEncodeAsync follows
        // it.
        VskNvEnc_SetCapability(NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT, async);
        auto encoder = Open();
        EXPECT_EQ(encoder->QueryCapability(NV_ENC_CODEC_H264_GUID, NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT), async);
        // params.encodeConfig points into this object (checked just below). Params built this way
        // must not outlive it.
        DefaultParams defaults(*encoder);
        const NV_ENC_INITIALIZE_PARAMS& p = defaults.params;
        EXPECT_EQ(p.version, NV_ENC_INITIALIZE_PARAMS_VER);
        EXPECT_EQ(p.encodeConfig, &defaults.config);
        EXPECT_EQ(defaults.config.version, NV_ENC_CONFIG_VER);
        EXPECT_TRUE(p.encodeGUID == NV_ENC_CODEC_H264_GUID);
        EXPECT_TRUE(p.presetGUID == NV_ENC_PRESET_LOW_LATENCY_HQ_GUID);
        EXPECT_EQ(p.encodeWidth, kWidth);
        EXPECT_EQ(p.darWidth, kWidth);
        EXPECT_EQ(p.maxEncodeWidth, kWidth);
        EXPECT_EQ(p.encodeHeight, kHeight);
        EXPECT_EQ(p.darHeight, kHeight);
        EXPECT_EQ(p.maxEncodeHeight, kHeight);
        // This is the preset's frame rate, which is why OpenAndCreate overrides it with 72.
        EXPECT_EQ(p.frameRateNum, 30u);
        EXPECT_EQ(p.frameRateDen, 1u);
        EXPECT_EQ(p.enablePTD, 1u);
        EXPECT_EQ(p.enableEncodeAsync, static_cast<uint32_t>(async));
        EXPECT_EQ(p.enableMEOnlyMode, 0u);
        EXPECT_EQ(p.enableOutputInVidmem, 0u);
        EXPECT_EQ(p.tuningInfo, NV_ENC_TUNING_INFO_UNDEFINED);
        // The session was opened with ARGB, yet the default parameters leave the buffer format
        // undefined.
        EXPECT_EQ(p.bufferFormat, NV_ENC_BUFFER_FORMAT_UNDEFINED);
        // The tuned preset replaces the whole config, the plain preset's overrides included.
        EXPECT_NE(defaults.config.gopLength, NVENC_INFINITE_GOPLENGTH);
        EXPECT_NE(defaults.config.rcParams.rateControlMode, NV_ENC_PARAMS_RC_CONSTQP);
        // The IDR period is kept equal to the GOP length chosen by the tuned preset.
        EXPECT_EQ(defaults.config.encodeCodecConfig.h264Config.idrPeriod, defaults.config.gopLength);
    }
    ExpectEverythingReleased();
}

TEST_F(NvEncoderTest, SlotsAndLagFollowThePIntervalLookaheadAndExtraDelay) {
    struct Case {
        uint32_t lookahead;
        uint32_t extraDelay;
        int32_t slots;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{4, 2, 7}}) {
        SCOPED_TRACE(c.slots);
        auto encoder = Open(NV_ENC_BUFFER_FORMAT_ARGB, c.extraDelay);
        DefaultParams defaults(*encoder);
        // Fixing the P interval at 1 leaves lookahead and extra delay as the only inputs to the
        // slot count.
        defaults.config.frameIntervalP = 1;
        defaults.config.rcParams.lookaheadDepth = c.lookahead;
        encoder->CreateEncoder(&defaults.params);
        EXPECT_EQ(encoder->Slots(), c.slots);
        // The lag is one less than the slot count. With one slot it is zero, so a frame comes back
        // in the same call, as the per-frame test relies on.
        EXPECT_EQ(encoder->Lag(), c.slots - 1);
        EXPECT_EQ(encoder->Events(), static_cast<size_t>(c.slots));
        EXPECT_EQ(encoder->BitstreamBuffers(), static_cast<size_t>(c.slots));
        EXPECT_EQ(encoder->InputFrames(), static_cast<size_t>(c.slots));
        // The runtime's counts must agree with the encoder's own: one event, one bitstream buffer
        // and one input registration per slot.
        const VskNvEncCounts counts = VskNvEnc_GetCounts();
        EXPECT_EQ(counts.events, static_cast<uint32_t>(c.slots));
        EXPECT_EQ(counts.bitstreamBuffers, static_cast<uint32_t>(c.slots));
        EXPECT_EQ(counts.registrations, static_cast<uint32_t>(c.slots));

        // Each slot is a texture of the encode size in the compositor's format.
        const NvEncInputFrame* slot = encoder->AcquireInputFrame();
        ASSERT_NE(slot, nullptr);
        D3D11_TEXTURE2D_DESC desc{};
        static_cast<ID3D11Texture2D*>(slot->inputResource)->GetDesc(&desc);
        EXPECT_EQ(desc.Width, kWidth);
        EXPECT_EQ(desc.Height, kHeight);
        EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
        EXPECT_EQ(desc.BindFlags, 0x28u);
        EXPECT_EQ(desc.MipLevels, 1u);
        EXPECT_EQ(slot->bufferFormat, NV_ENC_BUFFER_FORMAT_ARGB);
        EXPECT_EQ(slot->resourceType, NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX);
        // A texture input has no pitch or chroma planes. This matches the helpers' ARGB row, which
        // has zero chroma planes.
        EXPECT_EQ(slot->pitch, 0u);
        EXPECT_EQ(slot->numChromaPlanes, 0u);
        // Releasing inside the loop frees the first case's objects before the second case's counts
        // are read.
        Release(encoder);
    }
    ExpectEverythingReleased();
}

TEST_F(NvEncoderTest, EachFrameIsOnePacketCollectedByTheCallThatSubmittedIt) {
    // OpenAndCreate's preset values give one slot, so each EncodeFrame both submits and collects.
    auto encoder = OpenAndCreate();
    ASSERT_EQ(encoder->Slots(), 1);
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        Packets packets(3, std::vector<uint8_t>{9, 9, 9});  // what the caller held before goes
        EncodeOne(*encoder, packets, static_cast<uint8_t>(n * 60));
        ASSERT_EQ(packets.size(), 1u);
        ASSERT_GE(packets[0].size(), 5u);
        // Each packet begins with the four-byte H.264 Annex B start code.
        EXPECT_EQ(std::vector<uint8_t>(packets[0].begin(), packets[0].begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
        // Sent and Got rise together, one per call. No frame stays in flight between calls.
        EXPECT_EQ(encoder->Sent(), n + 1);
        EXPECT_EQ(encoder->Got(), n + 1);
        // The input is unmapped as soon as its frame is collected, so no mapping outlives a call.
        EXPECT_EQ(VskNvEnc_GetCounts().mappings, 0u);
    }
    // End of stream right after a frame, and again through the release's drain: nothing left.
    Packets packets(2);
    encoder->EndEncode(packets);
    EXPECT_TRUE(packets.empty());
    encoder->ReleaseEncoder();
    encoder.reset();
    EXPECT_TRUE(NvencLines(log).empty());
    ExpectEverythingReleased();
}

TEST_F(NvEncoderTest, ASubmissionCountsOnlyWhenTheDriverTookIt) {
    struct Case {
        NVENCSTATUS status;
        bool taken;
    };
    // NEED_MORE_INPUT means the driver accepted the picture, so it counts as sent. The other three
    // statuses are refusals.
    for (const Case& c : {Case{NV_ENC_ERR_NEED_MORE_INPUT, true}, Case{NV_ENC_ERR_INVALID_PARAM, false},
                          Case{NV_ENC_ERR_GENERIC, false}, Case{NV_ENC_ERR_ENCODER_BUSY, false}}) {
        SCOPED_TRACE(c.status);
        vesk::test::LogCapture lines;
        auto encoder = OpenAndCreate();
        Packets packets;
        EncodeOne(*encoder, packets, 10);
        // The injection affects the frame encoded next. The frame encoded after it goes through
        // normally, as its single packet shows.
        VskNvEnc_InjectStatus("nvEncEncodePicture", c.status, 0, 1);
        EncodeOne(*encoder, packets, 20);
        EXPECT_EQ(encoder->Sent(), c.taken ? 2 : 1);
        // Got follows Sent in every case: a refused frame is neither counted as sent nor waited
        // for.
        EXPECT_EQ(encoder->Got(), encoder->Sent());
        EXPECT_EQ(packets.size(), c.taken ? 1u : 0u);
        // A refused frame leaves no mapping behind, so the next map of its slot is the only one.
        EXPECT_EQ(VskNvEnc_GetCounts().mappings, 0u);
        const std::vector<NvencLine> expected =
            c.taken ? std::vector<NvencLine>{}
                    : std::vector<NvencLine>{ThrowError("nvEncEncodePicture API failed", c.status, "NvEncoder::EncodeFrame")};
        EXPECT_EQ(NvencLines(lines), expected);
        // A refusal does not wedge its slot. The next frame in the same slot encodes and yields
        // one packet.
        EncodeOne(*encoder, packets, 30);
        EXPECT_EQ(packets.size(), 1u);
        EXPECT_EQ(VskNvEnc_GetCounts().mappings, 0u);
        // The last frame refused too: teardown finds nothing of it to unmap a second time.
        const uint32_t unknownUnmaps = VskNvEnc_GetUnknownUnmaps();
        VskNvEnc_InjectStatus("nvEncEncodePicture", c.status, 0, 1);
        EncodeOne(*encoder, packets, 40);
        Release(encoder);
        EXPECT_EQ(VskNvEnc_GetUnknownUnmaps(), unknownUnmaps);
    }
    gpu.context->Flush();  // the fill that was never read holds its texture until then
    ExpectEverythingReleased();
}

// Output in video memory, two slots, the first without its output buffer: each slot maps the
// buffer it owns (the first none, which the runtime refuses), and a refused frame leaves neither
// its input nor its output mapped.
TEST_F(NvEncoderTest, AVideoMemorySessionMapsEachSlotsOwnBufferAndUnmapsARefusedFrame) {
    // The last argument is the motion-only flag, as the motion-estimation cases pass it, so this
    // session is made for pictures.
    auto encoder = std::make_unique<NvEncoderOutputInVidMemD3D11>(gpu.device.Get(), kWidth, kHeight,
                                                                  NV_ENC_BUFFER_FORMAT_ARGB, false);
    DefaultParams defaults(*encoder);
    // With lookahead depth 1 the session gets two slots, the two inputs counted among the
    // registrations below.
    defaults.config.rcParams.lookaheadDepth = 1;
    // The single CreateBuffer failure leaves the first slot without an output buffer. The failure
    // is logged as the buffer-allocation line in the expected list.
    VskD3D11_InjectFailure("CreateBuffer", E_OUTOFMEMORY, 0, 1);
    // This runtime writes no bitstream to video memory: it refuses to initialise the session, and
    // so every picture submitted, which is what this test needs.
    encoder->CreateEncoder(&defaults.params);
    EXPECT_EQ(VskNvEnc_GetCounts().registrations, 3u);  // two inputs, one output buffer

    std::vector<ID3D11Buffer*> outputs;
    {
        vesk::test::LogCapture slot0;
        // Success is forced for this one submission even though the session was never initialised,
        // so slot 0 has a frame in flight.
        VskNvEnc_InjectStatus("nvEncEncodePicture", NV_ENC_SUCCESS, 0, 1);  // taken, collected a frame later
        encoder->EncodeFrame(outputs);
        EXPECT_TRUE(outputs.empty());
        // Mapping the missing output buffer is refused as not registered, and only that line
        // reaches this capture.
        EXPECT_EQ(NvencLines(slot0), std::vector<NvencLine>{ApiCall(NV_ENC_ERR_RESOURCE_NOT_REGISTERED,
                                                                    "NvEncoderOutputInVidMemD3D11::MapResources")});
    }
    encoder->EncodeFrame(outputs);  // slot 1, refused
    EXPECT_TRUE(outputs.empty());
    EXPECT_EQ(VskNvEnc_GetCounts().mappings, 1u) << "only the input of the frame in flight";

    // There is no EndEncode here. The SendEOS line in the expected list comes from
    // ReleaseEncoder's own drain.
    encoder->ReleaseEncoder();
    encoder.reset();
    const std::vector<NvencLine> expected = {
        ApiCall(NV_ENC_ERR_UNSUPPORTED_PARAM, "NvEncoder::CreateEncoder"),
        ThrowError("Failed to create ID3D11Buffer", 10, "NvEncoderOutputInVidMemD3D11::AllocateOutputBuffers"),
        // (slot 0's lines went to its own capture)
        ThrowError("nvEncEncodePicture API failed", NV_ENC_ERR_ENCODER_NOT_INITIALIZED,
                   "NvEncoderOutputInVidMemD3D11::EncodeFrame"),
        ApiCall(NV_ENC_ERR_ENCODER_NOT_INITIALIZED, "NvEncoder::SendEOS"),
    };
    EXPECT_EQ(NvencLines(log), expected);
    ExpectEverythingReleased();
}

// Motion estimation without slots, reference frames or motion-vector buffers to work with is
// refused with a line; one the driver refuses leaves nothing mapped.
TEST_F(NvEncoderTest, MotionEstimationRunsOnlyOnASessionMadeForItAndLeavesNothingMapped) {
    struct Case {
        const char* name;
        bool motionOnly;
        bool created;
        bool videoMemory;
        std::vector<NvencLine> lines;
    };
    // Both the never-created and the picture sessions must be rejected before any map, with the
    // same line.
    const NvencLine notReady = ThrowError("Encoder Initialization failed", 1, "NvEncoder::RunMotionEstimation");
    const std::vector<Case> cases = {
        {"never created", true, false, false, {notReady}},
        {"never created, output in video memory", true, false, true,
         {ThrowError("Encoder Initialization failed", 1, "NvEncoderOutputInVidMemD3D11::RunMotionEstimation")}},
        {"made for pictures", false, true, false, {notReady}},
        // This runtime does no motion estimation: it refuses every one.
        {"refused", true, true, false,
         {ThrowError("nvEncEncodePicture API failed", NV_ENC_ERR_UNIMPLEMENTED, "NvEncoder::RunMotionEstimation")}},
        {"refused, output in video memory", true, true, true,
         {ApiCall(NV_ENC_ERR_RESOURCE_NOT_REGISTERED, "NvEncoderOutputInVidMemD3D11::MapResources"),
          ThrowError("nvEncRunMotionEstimationOnly API failed", NV_ENC_ERR_UNIMPLEMENTED,
                     "NvEncoderOutputInVidMemD3D11::RunMotionEstimation")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The base type holds both variants. The video-memory variant is cast back to reach its
        // overload that returns buffers.
        std::unique_ptr<NvEncoderD3D11> encoder;
        if (c.videoMemory) {
            encoder = std::make_unique<NvEncoderOutputInVidMemD3D11>(gpu.device.Get(), kWidth, kHeight,
                                                                     NV_ENC_BUFFER_FORMAT_ARGB, c.motionOnly);
        } else {
            // The 0 is the extra output delay, followed by the motion-only flag.
            encoder = std::make_unique<NvEncoderD3D11>(gpu.device.Get(), kWidth, kHeight, NV_ENC_BUFFER_FORMAT_ARGB, 0,
                                                       c.motionOnly, false);
        }
        // The never-created cases call RunMotionEstimation before any CreateEncoder.
        if (c.created) {
            DefaultParams defaults(*encoder);
            encoder->CreateEncoder(&defaults.params);
        }
        // Capturing starts only after creation, so creation lines are not part of each case's
        // expected lines.
        vesk::test::LogCapture lines;
        if (c.videoMemory) {
            // One null entry is put in so that an empty vector afterwards shows the call cleared
            // it.
            std::vector<ID3D11Buffer*> outputs(1, nullptr);
            static_cast<NvEncoderOutputInVidMemD3D11&>(*encoder).RunMotionEstimation(outputs);
            EXPECT_TRUE(outputs.empty());
        } else {
            std::vector<uint8_t> mvData = {7};
            encoder->RunMotionEstimation(mvData);
            // Unlike EncodeFrame, the plain variant leaves the caller's vector untouched when it
            // fails.
            EXPECT_EQ(mvData, std::vector<uint8_t>{7});
        }
        EXPECT_EQ(NvencLines(lines), c.lines);
        // This holds in every case, including the refused video-memory one whose output map failed
        // first.
        EXPECT_EQ(VskNvEnc_GetCounts().mappings, 0u);
        encoder->ReleaseEncoder();
        encoder.reset();
    }
    ExpectEverythingReleased();
}

TEST_F(NvEncoderTest, TeardownReleasesEveryDriverObjectAndEveryDeviceReference) {
    const unsigned long deviceReferences = ReferencesOf(gpu.device.Get());
    auto encoder = OpenAndCreate();
    // An open session holds at least one reference on the device.
    EXPECT_GT(ReferencesOf(gpu.device.Get()), deviceReferences);
    Packets packets;
    for (int n = 0; n < 3; ++n) {
        EncodeOne(*encoder, packets, 50);
    }
    Release(encoder);
    // The reference count returns exactly to the baseline once Release has run.
    EXPECT_EQ(ReferencesOf(gpu.device.Get()), deviceReferences);
    ExpectEverythingReleased();
}

TEST_F(NvEncoderTest, ASessionThatDoesNotOpenTakesNoDeviceReference) {
    struct Case {
        const char* name;
        bool nullDevice;
    };
    for (const Case& c : {Case{"null device", true}, Case{"open refused", false}}) {
        SCOPED_TRACE(c.name);
        vesk::test::LogCapture lines;
        const unsigned long deviceReferences = ReferencesOf(gpu.device.Get());
        // Only the second case injects. The first fails on the null device before any session can
        // open.
        if (!c.nullDevice) {
            VskNvEnc_InjectStatus("nvEncOpenEncodeSessionEx", NV_ENC_ERR_OUT_OF_MEMORY, 0, 1);
        }
        auto encoder = std::make_unique<InspectableNvEncoder>(c.nullDevice ? nullptr : gpu.device.Get(), kWidth,
                                                              kHeight);
        EXPECT_FALSE(encoder->HasSession());
        // This is checked both after the failed constructor and after its teardown. Neither may
        // take or drop a reference.
        EXPECT_EQ(ReferencesOf(gpu.device.Get()), deviceReferences);
        encoder->ReleaseEncoder();
        encoder.reset();
        EXPECT_EQ(ReferencesOf(gpu.device.Get()), deviceReferences);
        const int openStatus = c.nullDevice ? NV_ENC_ERR_INVALID_PTR : NV_ENC_ERR_OUT_OF_MEMORY;
        // The first two lines are shared by both cases. Only the D3D11 constructor's line differs,
        // by cause.
        std::vector<NvencLine> expected = {ApiCall(openStatus, "NvEncoder::NvEncoder"),
                                           ThrowError("nvEncOpenEncodeSessionEx", 1, "NvEncoder::NvEncoder")};
        expected.push_back(c.nullDevice ? ThrowError("Bad d3d11device ptr", 6, "NvEncoderD3D11::NvEncoderD3D11")
                                        : ThrowError("Encoder Initialization failed", 4, "NvEncoderD3D11::NvEncoderD3D11"));
        EXPECT_EQ(NvencLines(lines), expected);
    }
    ExpectEverythingReleased();
}

TEST_F(NvEncoderTest, CreateEncoderChecksItsParametersAndGoesOnWhateverTheDriverSays) {
    {
        auto encoder = Open();
        // A null parameter set is rejected before anything is allocated. The block scope then
        // destroys this encoder, whose drain adds the EndEncode line.
        encoder->CreateEncoder(nullptr);
        EXPECT_EQ(encoder->Slots(), 0);
    }
    // An unknown codec: logged, passed on to the driver, which refuses it, and the session is
    // marked initialised all the same; every submission is then refused.
    auto encoder = Open();
    DefaultParams defaults(*encoder);
    // Flipping one bit makes a codec GUID the driver does not know.
    defaults.params.encodeGUID.Data1 ^= 1;
    encoder->CreateEncoder(&defaults.params);
    // The driver refuses the unknown codec, yet a slot is still allocated.
    EXPECT_EQ(encoder->Slots(), 1);
    Packets packets;
    EncodeOne(*encoder, packets, 0);
    EXPECT_TRUE(packets.empty());
    // Every submission is refused, so nothing counts as sent and nothing is collected.
    EXPECT_EQ(encoder->Sent(), 0);
    Release(encoder);
    gpu.context->Flush();  // the fill that was never read holds its texture until then
    const std::vector<NvencLine> expected = {
        ThrowError("Invalid NV_ENC_INITIALIZE_PARAMS ptr", 6, "NvEncoder::CreateEncoder"),
        // A session never created drains all the same when it goes.
        ThrowError("Encoder device not initialized", 11, "NvEncoder::EndEncode"),
        ThrowError("Invalid codec guid", 8, "NvEncoder::CreateEncoder"),
        ApiCall(NV_ENC_ERR_UNSUPPORTED_PARAM, "NvEncoder::CreateEncoder"),
        ThrowError("nvEncEncodePicture API failed", NV_ENC_ERR_ENCODER_NOT_INITIALIZED, "NvEncoder::EncodeFrame"),
        ApiCall(NV_ENC_ERR_ENCODER_NOT_INITIALIZED, "NvEncoder::SendEOS"),
        ApiCall(NV_ENC_ERR_ENCODER_NOT_INITIALIZED, "NvEncoder::SendEOS"),
    };
    EXPECT_EQ(NvencLines(log), expected);
    ExpectEverythingReleased();
}

TEST_F(NvEncoderTest, BufferFormatHelpers) {
    struct Case {
        NV_ENC_BUFFER_FORMAT format;
        uint32_t widthInBytes;
        int32_t chromaPlanes;
        int32_t chromaPitch;
        // Chroma height rounds up for 4:2:0 formats, (5 + 1) / 2 = 3, and is the full height 5 for
        // 4:4:4.
        uint32_t chromaHeight;
        uint32_t chromaWidthInBytes;
        // Offsets count from the plane start in pitch units. For NV12 the single plane starts at 8
        // × 5 = 40. For YV12 the second plane is at 40 + chroma pitch 4 × chroma height 3 = 52.
        // For YUV444 both planes are full size, giving 40 and 80.
        std::vector<uint32_t> offsets;
        // Planar sizes use the width in bytes, not the pitch. NV12 is 6 × (5 luma + 3 chroma rows)
        // = 48, the 10-bit case is 12 × 8, and packed formats are 4 bytes × 6 × 5 = 120.
        int32_t frameSize;
        DXGI_FORMAT dxgi;
    };
    // Width 6, height 5, pitch 8.
    const std::vector<Case> cases = {
        {NV_ENC_BUFFER_FORMAT_NV12, 6, 1, 8, 3, 6, {40}, 6 * 8, DXGI_FORMAT_NV12},
        {NV_ENC_BUFFER_FORMAT_YV12, 6, 2, 4, 3, 3, {40, 52}, 6 * 8, DXGI_FORMAT_UNKNOWN},
        {NV_ENC_BUFFER_FORMAT_IYUV, 6, 2, 4, 3, 3, {40, 52}, 6 * 8, DXGI_FORMAT_UNKNOWN},
        {NV_ENC_BUFFER_FORMAT_YUV444, 6, 2, 8, 5, 6, {40, 80}, 3 * 6 * 5, DXGI_FORMAT_UNKNOWN},
        {NV_ENC_BUFFER_FORMAT_YUV420_10BIT, 12, 1, 8, 3, 12, {40}, 12 * 8, DXGI_FORMAT_UNKNOWN},
        {NV_ENC_BUFFER_FORMAT_YUV444_10BIT, 12, 2, 8, 5, 12, {40, 80}, 3 * 12 * 5, DXGI_FORMAT_UNKNOWN},
        {NV_ENC_BUFFER_FORMAT_ARGB, 24, 0, 0, 0, 0, {}, 4 * 6 * 5, DXGI_FORMAT_R8G8B8A8_UNORM},
        {NV_ENC_BUFFER_FORMAT_ARGB10, 24, 0, 0, 0, 0, {}, 4 * 6 * 5, DXGI_FORMAT_UNKNOWN},
        {NV_ENC_BUFFER_FORMAT_AYUV, 24, 0, 0, 0, 0, {}, 4 * 6 * 5, DXGI_FORMAT_UNKNOWN},
        {NV_ENC_BUFFER_FORMAT_ABGR, 24, 0, 0, 0, 0, {}, 4 * 6 * 5, DXGI_FORMAT_UNKNOWN},
        {NV_ENC_BUFFER_FORMAT_ABGR10, 24, 0, 0, 0, 0, {}, 4 * 6 * 5, DXGI_FORMAT_UNKNOWN},
        {NV_ENC_BUFFER_FORMAT_U8, 0, -1, -1, 0, 0, {}, 0, DXGI_FORMAT_UNKNOWN},
    };
    // With the library blocked, each per-format session opens nothing. GetFrameSize still works
    // from the format and size it was given.
    VskWin32_SetLibraryBlocked(L"nvEncodeAPI64.dll", TRUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        vesk::test::LogCapture lines;
        EXPECT_EQ(NvEncoder::GetWidthInBytes(c.format, 6), c.widthInBytes);
        EXPECT_EQ(NvEncoder::GetNumChromaPlanes(c.format), c.chromaPlanes);
        EXPECT_EQ(NvEncoder::GetChromaPitch(c.format, 8), c.chromaPitch);
        EXPECT_EQ(NvEncoder::GetChromaHeight(c.format, 5), c.chromaHeight);
        EXPECT_EQ(NvEncoder::GetChromaWidthInBytes(c.format, 6), c.chromaWidthInBytes);
        // Filled with 7s so that an empty result for packed formats proves the helper replaces the
        // vector.
        std::vector<uint32_t> offsets = {7, 7, 7};
        NvEncoder::GetChromaSubPlaneOffsets(c.format, 8, 5, offsets);
        EXPECT_EQ(offsets, c.offsets);
        EXPECT_EQ(ToDxgiFormat(c.format), c.dxgi);
        InspectableNvEncoder session(gpu.device.Get(), 6, 5, c.format);
        EXPECT_EQ(session.GetFrameSize(), c.frameSize);

        // An unknown format: every helper says so once, and the session says it cannot take it.
        const bool known = c.format != NV_ENC_BUFFER_FORMAT_U8;
        size_t invalid = 0;
        size_t unsupported = 0;
        for (const NvencLine& line : NvencLines(lines)) {
            invalid += line.message == "Invalid Buffer format" ? 1 : 0;
            unsupported += line.message == "Unsupported Buffer format" ? 1 : 0;
        }
        EXPECT_EQ(invalid, known ? 0u : 7u);
        // Ten of the twelve formats have no DXGI mapping, and each of them expects exactly one
        // such line, not only U8.
        EXPECT_EQ(unsupported, c.dxgi == DXGI_FORMAT_UNKNOWN ? 1u : 0u);
    }
}

}  // namespace
