// The AMF component wrappers against the stand-in runtime: set-up, the output thread, the drain and shutdown.
#include <gtest/gtest.h>

#include <VskAmfTest.h>
#include <amf/components/VideoEncoderVCE.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "AmfTestSupport.h"
#include "D3D11Support.h"
#include "EncodingTestSupport.h"
#include "LogCapture.h"
#include "encoding/AMFTextureConverter.h"
#include "encoding/AMFTextureEncoder.h"

namespace {

using vesk::test::AmfSession;
using vesk::test::CollectedOutputs;
using vesk::test::NoAmfObjectsLive;
using vesk::test::ScriptedPacket;
using vesk::test::WaitUntil;

// The surfaces stay small, and Init and Picture both use this size, so every submitted picture
// matches the FrameSize property checked below as "size 64x32".
constexpr int kWidth = 64;
constexpr int kHeight = 32;

std::string Info(const std::string& text) { return "[info] " + text; }

// The test counts these exact log lines to prove that Shutdown issued one drain and that it
// finished.
const std::string kDrainLine = Info("------------------------AMFTextureEncoder::Shutdown() m_amfEncoder->Drain");
const std::string kShutdownOkLine = Info("------------------------AMFTextureEncoder::Shutdown() OK.");

// Turns a property value into a type-and-value string, so the whole property sequence compares as
// one vector; any other variant type prints its numeric type, which makes a mismatch readable.
std::string Describe(const amf::AMFVariantStruct& value) {
    switch (value.type) {
        case amf::AMF_VARIANT_BOOL: return value.boolValue ? "bool true" : "bool false";
        case amf::AMF_VARIANT_INT64: return "int " + std::to_string(value.int64Value);
        case amf::AMF_VARIANT_SIZE:
            return "size " + std::to_string(value.sizeValue.width) + "x" + std::to_string(value.sizeValue.height);
        case amf::AMF_VARIANT_RATE:
            return "rate " + std::to_string(value.rateValue.num) + "/" + std::to_string(value.rateValue.den);
        default: return "type " + std::to_string(value.type);
    }
}

class AmfTextureEncoderTest : public ::testing::Test {
protected:
    void SetUp() override { VskAmfTest_Reset(); }
    // The reset comes first, then the outputs are cleared, since they still hold references, then
    // the session is dropped; only after that can the check find no runtime objects left.
    void TearDown() override {
        VskAmfTest_Reset();
        outputs.Clear();
        session.reset();
        EXPECT_TRUE(NoAmfObjectsLive());
    }

    // Every test encoder uses the same size, a frame rate of 72 and RGBA input; only the bit rate
    // varies, and it shows up as TargetBitrate.
    void Init(AMFTextureEncoder& encoder, int64_t bitRate = 2000000) {
        encoder.Init(session->Context(), 0, kWidth, kHeight, 72, bitRate, amf::AMF_SURFACE_RGBA, outputs.Receiver());
    }

    // A picture of the encoder's size, filled with one colour.
    amf::AMFSurfacePtr Picture(uint32_t texel) {
        // The surface is returned even when null, so the caller's Submit sees the failure; the
        // fill reaches the D3D11 texture through the surface's first plane.
        amf::AMFSurfacePtr surface = session->Surface(amf::AMF_SURFACE_RGBA, kWidth, kHeight);
        EXPECT_NE(surface, nullptr);
        if (surface != nullptr) {
            vesk::test::FillTexture(gpu.context.Get(),
                                    static_cast<ID3D11Texture2D*>(surface->GetPlaneAt(0)->GetNative()), texel);
        }
        return surface;
    }

    vsktest::Gpu gpu = vsktest::MakeGpu();
    std::unique_ptr<AmfSession> session = std::make_unique<AmfSession>(gpu.device.Get());
    CollectedOutputs outputs;
    vesk::test::LogCapture log;
};

TEST_F(AmfTextureEncoderTest, SetsTheElevenPropertiesInTableOrderBeforeInit) {
    {
        AMFTextureEncoder encoder;
        Init(encoder, 50000000);
        // The properties are compared as an ordered vector, so both the values and the order in
        // which they were set must match.
        const std::vector<std::pair<std::wstring, std::string>> expected = {
            {L"Usage", "int 1"},
            {L"TargetBitrate", "int 50000000"},
            {L"FrameSize", "size 64x32"},
            {L"FrameRate", "rate 72/1"},
            {L"BPicturesPattern", "int 0"},
            {L"Profile", "int 100"},
            {L"ProfileLevel", "int 51"},
            {L"QualityPreset", "int 1"},
            {L"EnableVBAQ", "bool true"},
            {L"MaxQP", "int 30"},
            {L"LowLatencyInternal", "bool true"},
        };
        std::vector<std::pair<std::wstring, std::string>> set;
        for (const VskAmfPropertySet& property : VskAmfTest_GetPropertiesSet()) {
            // Every property must be set before the component's Init, which must run exactly once.
            EXPECT_TRUE(property.beforeInit);
            set.emplace_back(property.name, Describe(property.value));
        }
        EXPECT_EQ(set, expected);
        EXPECT_EQ(VskAmfTest_GetCallCount("Init"), 1u);
        EXPECT_EQ(VskAmfTest_GetLiveCount("Component"), 1u);
        encoder.Shutdown();
    }
    // Checked after the scope ends, so the count covers the wrapper's destructor as well as
    // Shutdown.
    EXPECT_EQ(VskAmfTest_GetLiveCount("Component"), 0u);
}

TEST_F(AmfTextureEncoderTest, AComponentThatCannotBeMadeOrStartedThrowsAmfError) {
    for (const char* call : {"CreateComponent", "Init"}) {
        SCOPED_TRACE(call);
        VskAmfTest_SetResult(call, AMF_FAIL, 0, 1);
        AMFTextureEncoder encoder;
        try {
            // Whichever of the two calls fails, Init must surface it as a runtime_error with the
            // fixed message.
            Init(encoder);
            ADD_FAILURE() << "Init did not throw";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "AMF Error.");
        }
        // Whatever was made goes with the shutdown; there is no output thread to join.
        encoder.Shutdown();
        // Once Shutdown has run, no component is left live after a failed Init, whichever call
        // failed.
        EXPECT_EQ(VskAmfTest_GetLiveCount("Component"), 0u);
    }
}

// Data that comes with AMF_OK or AMF_REPEAT goes to the receiver in order; AMF_REPEAT without
// data only makes the thread poll again.
TEST_F(AmfTextureEncoderTest, TheOutputThreadHandsOnDataThatComesWithOkOrRepeat) {
    AMFTextureEncoder encoder;
    Init(encoder);
    // A negative tag queues an answer without data; any other tag queues a ScriptedPacket carrying
    // that tag, so the receiver's bytes show which answers it was handed.
    const auto script = [](AMF_RESULT result, int tag) {
        VskAmfScriptedOutput output;
        output.result = result;
        output.hasData = tag >= 0;
        if (output.hasData) output.bytes = ScriptedPacket(static_cast<uint8_t>(tag));
        VskAmfTest_QueueOutput(output);
    };
    // Of the five answers, only the first and the last carry data, so exactly two outputs are
    // expected, tagged 1 and then 2.
    script(AMF_REPEAT, 1);
    script(AMF_REPEAT, -1);
    script(AMF_OK, -1);
    script(AMF_REPEAT, -1);
    script(AMF_OK, 2);
    encoder.Start();
    ASSERT_TRUE(outputs.WaitForCount(2));
    // Once every scripted answer is used up, the poll count must still grow, which shows that
    // answers without data did not stop the thread.
    ASSERT_TRUE(WaitUntil([] { return VskAmfTest_ScriptedOutputsLeft() == 0; }));
    // Still polling after the answers without data.
    const unsigned polls = VskAmfTest_GetCallCount("QueryOutput");
    ASSERT_TRUE(WaitUntil([&] { return VskAmfTest_GetCallCount("QueryOutput") > polls; }));
    encoder.Shutdown();
    EXPECT_EQ(outputs.Bytes(), (std::vector<std::vector<uint8_t>>{ScriptedPacket(1), ScriptedPacket(2)}));
    outputs.Clear();
}

// Shutdown retries a drain the component cannot take yet, 1 ms apart, and returns once every
// packet of what was submitted reached the receiver.
TEST_F(AmfTextureEncoderTest, ShutdownRetriesADrainThatFindsTheInputFullAndDeliversEveryPacket) {
    AMFTextureEncoder encoder;
    Init(encoder);
    encoder.Start();
    constexpr int kFrames = 3;
    for (int n = 0; n < kFrames; ++n) {
        ASSERT_EQ(encoder.Submit(Picture(vsktest::Rgba(static_cast<uint8_t>(40 * n), 80, 120))), AMF_OK);
    }
    // Drain refuses with AMF_INPUT_FULL for the next few calls; the expected four calls below are
    // those refusals plus the one that is finally taken.
    VskAmfTest_SetResult("Drain", AMF_INPUT_FULL, 0, 3);
    encoder.Shutdown();
    EXPECT_EQ(VskAmfTest_GetCallCount("Drain"), 4u);
    // Every submitted frame reached the receiver before Shutdown returned.
    EXPECT_EQ(outputs.Count(), static_cast<size_t>(kFrames));
    EXPECT_EQ(log.Count(kDrainLine), 1u);
    EXPECT_EQ(log.Count(kShutdownOkLine), 1u);
    for (const auto& packet : outputs.Bytes()) {
        ASSERT_GE(packet.size(), 5u);
        // Each packet must start with a four-byte start code and carry at least one byte after it.
        EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
    }
    outputs.Clear();
}

// An output thread that ended on an error collects nothing more, and a shutdown neither waits
// for it nor retries a drain for ever.
TEST_F(AmfTextureEncoderTest, AnOutputThreadThatEndedEarlyLeavesShutdownBounded) {
    AMFTextureEncoder encoder;
    Init(encoder);
    VskAmfScriptedOutput failure;
    failure.result = AMF_FAIL;
    VskAmfTest_QueueOutput(failure);
    encoder.Start();
    // The single scripted AMF_FAIL ends the output thread; the poll count is taken only after that
    // answer is consumed.
    ASSERT_TRUE(WaitUntil([] { return VskAmfTest_ScriptedOutputsLeft() == 0; }));
    // The thread has ended: it polls no more.
    const unsigned polls = VskAmfTest_GetCallCount("QueryOutput");
    EXPECT_EQ(encoder.Submit(Picture(vsktest::Rgba(1, 2, 3))), AMF_OK);
    // Drain refuses for far longer than the test lasts, so Shutdown must give up, staying under
    // 1000 calls, instead of retrying until the refusals run out.
    VskAmfTest_SetResult("Drain", AMF_INPUT_FULL, 0, 20000);
    encoder.Shutdown();
    // No poll happened after the thread ended, and the submitted picture never reached the
    // receiver.
    EXPECT_EQ(VskAmfTest_GetCallCount("QueryOutput"), polls);
    EXPECT_LT(VskAmfTest_GetCallCount("Drain"), 1000u);
    EXPECT_EQ(outputs.Count(), 0u);
    EXPECT_EQ(log.Count(kShutdownOkLine), 1u);
}

TEST_F(AmfTextureEncoderTest, ShutdownWithoutAnOutputThreadOrAComponentIsHarmless) {
    struct Case {
        const char* name;
        bool init;
        bool start;
        bool drainRefused;  // Drain answers AMF_INPUT_FULL for far longer than any test waits
    };
    // The cases cover a Shutdown with no component, a Shutdown with a component but no thread, and
    // a Shutdown with both.
    const Case cases[] = {
        {"never initialised", false, false, false},
        {"initialised, never started", true, false, false},
        // No output thread will ever empty the component, so retrying the drain would never end.
        {"initialised, never started, drain refused", true, false, true},
        {"started", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AMFTextureEncoder encoder;
        if (c.init) Init(encoder);
        if (c.start) encoder.Start();
        if (c.drainRefused) VskAmfTest_SetResult("Drain", AMF_INPUT_FULL, 0, 5000);
        const unsigned drains = VskAmfTest_GetCallCount("Drain");
        encoder.Shutdown();
        // Drain is tried exactly once whenever Init made a component, even when refused, and never
        // without Init.
        EXPECT_EQ(VskAmfTest_GetCallCount("Drain"), drains + (c.init ? 1u : 0u));
        // Restores Drain so that a refusal does not carry into the next case.
        VskAmfTest_SetResult("Drain", AMF_OK, 0, 0);
        EXPECT_FALSE(encoder.IsActive());
        encoder.Shutdown();  // a second one finds nothing either
        // After Shutdown, Submit reports AMF_NOT_INITIALIZED even for a null surface.
        EXPECT_EQ(encoder.Submit(nullptr), AMF_NOT_INITIALIZED);
    }
    // Each of the four cases calls Shutdown twice, and every call logs the OK line: eight in all.
    EXPECT_EQ(log.Count(kShutdownOkLine), 8u);
}

TEST_F(AmfTextureEncoderTest, AWrapperThatGoesWhileItsThreadRunsStopsItFirst) {
    {
        AMFTextureEncoder encoder;
        Init(encoder);
        encoder.Start();
        ASSERT_EQ(encoder.Submit(Picture(vsktest::Rgba(9, 9, 9))), AMF_OK);
    }
    EXPECT_EQ(outputs.Count(), 1u);
    EXPECT_EQ(VskAmfTest_GetLiveCount("Component"), 0u);
    outputs.Clear();
}

TEST_F(AmfTextureEncoderTest, GetComponentHandsOutACountedReference) {
    AMFTextureEncoder encoder;
    // Before Init there is no component to hand out.
    EXPECT_EQ(encoder.GetComponent(), nullptr);
    Init(encoder);
    amf::AMFComponentPtr component = encoder.GetComponent();
    ASSERT_NE(component, nullptr);
    // Shutdown drops only the wrapper's reference; component still holds its own.
    encoder.Shutdown();
    // Still ours after the wrapper let go.
    EXPECT_EQ(VskAmfTest_GetLiveCount("Component"), 1u);
    component.Release();
    EXPECT_EQ(VskAmfTest_GetLiveCount("Component"), 0u);
}

TEST_F(AmfTextureEncoderTest, TheConverterTurnsRgbaSurfacesIntoBgraOnesWithTheirProperties) {
    {
        AMFTextureConverter converter(session->Context(), 4, 2, amf::AMF_SURFACE_RGBA, amf::AMF_SURFACE_BGRA,
                                      outputs.Receiver());
        converter.Start();
        amf::AMFSurfacePtr input = session->Surface(amf::AMF_SURFACE_RGBA, 4, 2);
        ASSERT_NE(input, nullptr);
        const std::vector<uint32_t> texels = vsktest::Pattern(4, 2, 7);
        // A row pitch of 16 bytes is four texels of four bytes each.
        gpu.context->UpdateSubresource(static_cast<ID3D11Texture2D*>(input->GetPlaneAt(0)->GetNative()), 0, nullptr,
                                       texels.data(), 16, 0);
        // A tag set on the input must reappear on the output, which shows that properties are
        // copied across the conversion.
        input->SetProperty(L"Tag", 42);
        EXPECT_EQ(converter.Submit(input), AMF_OK);
        converter.Shutdown();
        ASSERT_EQ(outputs.Count(), 1u);

        // The only output, queried as a surface; a non-surface output would give null.
        amf::AMFSurfacePtr output(outputs.Data()[0]);
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->GetFormat(), amf::AMF_SURFACE_BGRA);
        amf_int64 tag = 0;
        EXPECT_EQ(output->GetProperty(L"Tag", &tag), AMF_OK);
        EXPECT_EQ(tag, 42);
        const std::vector<uint32_t> converted = vsktest::ReadBack(
            gpu.device.Get(), gpu.context.Get(), static_cast<ID3D11Texture2D*>(output->GetPlaneAt(0)->GetNative()));
        ASSERT_EQ(converted.size(), texels.size());
        for (size_t i = 0; i < texels.size(); ++i) {
            const auto* from = reinterpret_cast<const uint8_t*>(&texels[i]);
            // The conversion must swap bytes 0 and 2 of each texel and keep bytes 1 and 3, so the
            // expected value is rebuilt from the input's bytes in that order.
            EXPECT_EQ(converted[i], vsktest::Rgba(from[2], from[1], from[0], from[3])) << "texel " << i;
        }
        outputs.Clear();
    }
    // Checked after the converter's scope, so Shutdown logs exactly these three lines, in order,
    // and destruction adds none.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{Info("AMFTextureConverter::Shutdown() m_amfConverter->Drain"),
                                                     Info("AMFTextureConverter::Shutdown() m_thread->join"),
                                                     Info("AMFTextureConverter::Shutdown() joined.")}));

    // A converter the runtime cannot start throws.
    EXPECT_THROW(AMFTextureConverter(session->Context(), 4, 2, amf::AMF_SURFACE_NV12, amf::AMF_SURFACE_BGRA,
                                     outputs.Receiver()),
                 std::runtime_error);
}

}  // namespace
