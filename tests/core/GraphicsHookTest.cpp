// The core's Unity graphics-device hook and its Direct3D 11 back end, driven by the Unity host
// with the core's entries attached as a native plug-in.
#include <gtest/gtest.h>

#include <VskD3D11Test.h>
#include <VskWin32Test.h>

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "D3D11Support.h"
#include "RenderAPI_D3D11TestAccess.h"
#include "UnityHost.h"
#include "runtime/RenderAPI.h"
#include "runtime/UnityGraphicsHook.h"

namespace {

using vsktest::ComPtr;
using vsktest::Rgba;

// The debugger text for an initialize that finds a back end still set; the tests compare it
// exactly, once per such initialize.
constexpr char kAssertion[] = "Assertion failed: s_CurrentAPI == NULL, file veskxrcore, line 84\n";

// Live objects of the kinds the back end makes.
using Counts = std::map<std::string, UINT>;

// Counts live objects of each kind through the test Direct3D layer; tests compare the result
// against the baseline taken in SetUp, so only the back end's objects show as a difference.
Counts LiveResources() {
    Counts counts;
    for (const char* kind : {"Buffer", "VertexShader", "PixelShader", "InputLayout", "RasterizerState", "BlendState",
                             "DepthStencilState"}) {
        counts[kind] = VskD3D11_GetLiveObjectCount(kind);
    }
    return counts;
}

// baseline plus what one back end makes, less the kinds listed as missing.
Counts WithBackend(Counts baseline, const std::vector<std::string>& missing = {}) {
    // The back end adds two buffers and one object of each other kind, so an all-zero baseline
    // becomes Buffer 2 and every other kind 1. A missing kind removes its whole share, so a
    // missing Buffer removes both buffers.
    for (auto& [kind, count] : baseline) count += kind == "Buffer" ? 2 : 1;
    for (const std::string& kind : missing) baseline[kind] -= kind == "Buffer" ? 2 : 1;
    return baseline;
}

// AddRef followed by Release returns the count as it was, read without changing it. Tests use it
// to show that the back end keeps no reference of its own on the device or context.
ULONG PublicReferences(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

class DebugOutput {
public:
    // While an instance lives, debugger output is appended to text_; the destructor removes the
    // hook again.
    DebugOutput() { VskWin32_SetDebugOutputHook(&Append, this); }
    ~DebugOutput() { VskWin32_SetDebugOutputHook(nullptr, nullptr); }
    const std::string& Text() const { return text_; }

private:
    // A static function that takes self as context, because the hook takes a plain function
    // pointer.
    static void Append(const char* text, void* self) { static_cast<DebugOutput*>(self)->text_ += text; }
    std::string text_;
};

// A back end that records what reaches it.
class RecordingBackend final : public RenderAPI {
public:
    // Holds references to the test's vectors, which must outlive the back end, because the hook
    // deletes the back end on shutdown.
    RecordingBackend(std::vector<int>& events, std::vector<IUnityInterfaces*>& interfaces)
        : events_(events), interfaces_(interfaces) {}
    // The deletion is recorded after the events, so a test can see that the shutdown reached the
    // back end before it was deleted.
    ~RecordingBackend() override { events_.push_back(kDeleted); }
    void HandleDeviceEvent(UnityGfxDeviceEventType type, IUnityInterfaces* interfaces) override {
        events_.push_back(type);
        interfaces_.push_back(interfaces);
    }
    bool UsesReverseZ() override { return false; }
    void DrawTriangles(const float*, int, const void*) override {}

    // No event the tests send uses -1, so this value marks the deletion apart from the events.
    static constexpr int kDeleted = -1;

private:
    std::vector<int>& events_;
    std::vector<IUnityInterfaces*>& interfaces_;
};

struct Vertex {
    float x, y, z;
    uint32_t color;
};
// Three floats and a 32-bit colour, 16 bytes, matching what the back end copies per vertex.
static_assert(sizeof(Vertex) == RenderAPI_D3D11::kVertexSize, "the back end's vertex layout");

// Triangles are laid out on a 7 x 3 grid of unit cells; the matrix maps the grid onto a 28 x 12
// target, y down, each cell 4 x 4 pixels: x' = x * 2/7 - 1, y' = 1 - y * 2/3. Read as a column
// vector times the matrix, it would put nothing where the test looks.
constexpr UINT kTargetWidth = 28;
constexpr UINT kTargetHeight = 12;
// Example: grid point (0, 0) maps to (-1, 1), the top-left corner, and (7, 3) maps to (7 * 2/7 -
// 1, 1 - 3 * 2/3) = (1, -1), the bottom-right corner.
constexpr float kGridMatrix[16] = {2.0f / 7, 0, 0, 0, 0, -2.0f / 3, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};

uint32_t TriangleColor(int i) {
    // Gives distinct, non-zero colours for i = 0 to 20 that stay within a byte: triangle 20 gets
    // red 205, green 50 and blue 120.
    return Rgba(static_cast<uint8_t>(10 * i + 5), static_cast<uint8_t>(250 - 10 * i), static_cast<uint8_t>(100 + i));
}

// Triangle i covers the upper-left half of cell i; every other one is wound the other way round,
// which only a state without culling draws.
std::vector<Vertex> GridTriangles() {
    std::vector<Vertex> vertices;
    // Triangle i sits in column i % 7 and row i / 7, so triangle 8 is in column 1, row 1.
    for (int i = 0; i < RenderAPI_D3D11::kMaxTriangles; ++i) {
        const float x = static_cast<float>(i % 7), y = static_cast<float>(i / 7);
        const Vertex corner{x, y, 0.5f, TriangleColor(i)};
        Vertex right{x + 1, y, 0.5f, TriangleColor(i)};
        Vertex below{x, y + 1, 0.5f, TriangleColor(i)};
        // Swapping the two outer corners reverses the winding for odd i.
        if (i % 2 == 1) std::swap(right, below);
        vertices.insert(vertices.end(), {corner, right, below});
    }
    return vertices;
}

class GraphicsHook : public testing::Test {
protected:
    // The baseline is taken after the device exists, so differences in LiveResources come only
    // from objects made later.
    void SetUp() override {
        MakeDevice(D3D_FEATURE_LEVEL_11_0);
        baseline_ = LiveResources();
    }

    void TearDown() override {
        // The hook's state outlives a test: no back end may reach the next one.
        if (s_CurrentAPI != nullptr) HandleGraphicsDeviceEvent(kUnityGfxDeviceEventShutdown);
        // The host goes next, then the injected failures, so none of them carries over into the
        // next test.
        host_.reset();
        VskD3D11_ClearInjectedFailures();
    }

    void MakeDevice(D3D_FEATURE_LEVEL level) {
        // The old context and device are released before a new one is requested. Only the one
        // requested feature level is accepted, so an unsupported level fails the assertion instead
        // of falling back to another.
        context_.Reset();
        device_.Reset();
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                    &device_, nullptr, &context_),
                  S_OK);
    }

    // A Unity host reporting `renderer` and handing out device_, with the core as its plug-in.
    void MakeHost(UnityGfxRenderer renderer) {
        // The previous host is destroyed first, so only one host exists at a time.
        host_.reset();
        unity_host::UnityHost::Options options;
        options.offer.device = device_.Get();
        options.offer.renderer = renderer;
        options.offer.display = options.offer.input = options.offer.trace = false;
        host_ = std::make_unique<unity_host::UnityHost>(options);
        unity_host::PluginEntries core;
        core.load = &UnityPluginLoad;
        core.unload = &UnityPluginUnload;
        host_->Attach(core);
    }

    void LoadWith(UnityGfxRenderer renderer) {
        MakeHost(renderer);
        // Running UnityPluginLoad registers the hook's device-event callback and, on Direct3D 11,
        // makes the back end, as the tests below check.
        host_->PluginLoad();
    }

    RenderAPI_D3D11& Backend() {
        auto* backend = dynamic_cast<RenderAPI_D3D11*>(s_CurrentAPI);
        EXPECT_NE(backend, nullptr);
        return *backend;
    }

    // A cleared 28 x 12 render target bound with a full viewport, as Unity leaves them for a plug-in.
    void BindTarget() {
        // The target is made once and reused. Each bind clears it to zero and binds it again with
        // a full viewport, because a test's ClearState removes both.
        if (!target_) {
            target_ = vsktest::MakeTexture(device_.Get(), {kTargetWidth, kTargetHeight});
            ASSERT_EQ(device_->CreateRenderTargetView(target_.Get(), nullptr, &targetView_), S_OK);
        }
        const FLOAT clear[4] = {0, 0, 0, 0};
        context_->ClearRenderTargetView(targetView_.Get(), clear);
        context_->OMSetRenderTargets(1, targetView_.GetAddressOf(), nullptr);
        const D3D11_VIEWPORT viewport = vsktest::Viewport(kTargetWidth, kTargetHeight);
        context_->RSSetViewports(1, &viewport);
    }

    std::vector<uint32_t> Pixels() { return vsktest::ReadBack(device_.Get(), context_.Get(), target_.Get()); }

    // Each cell's triangle in its colour, the cell's lower-right corner untouched.
    void ExpectGrid() {
        const std::vector<uint32_t> pixels = Pixels();
        ASSERT_EQ(pixels.size(), size_t{kTargetWidth} * kTargetHeight);
        for (int i = 0; i < RenderAPI_D3D11::kMaxTriangles; ++i) {
            // Cell i starts at pixel (4 * (i % 7), 4 * (i / 7)). One pixel in from its top-left
            // corner lies inside the triangle, and three pixels in lies past the diagonal. For
            // triangle 8, pixel 5 * 28 + 5 = 145 must hold its colour and pixel 7 * 28 + 7 = 203
            // must be zero.
            const UINT left = 4 * (i % 7), top = 4 * (i / 7);
            EXPECT_EQ(pixels[(top + 1) * kTargetWidth + left + 1], TriangleColor(i)) << "triangle " << i;
            EXPECT_EQ(pixels[(top + 3) * kTargetWidth + left + 3], 0u) << "beside triangle " << i;
        }
    }

    std::vector<uint8_t> VertexBufferBytes() {
        D3D11_BUFFER_DESC desc{};
        RenderAPI_D3D11TestAccess::VertexBuffer(Backend())->GetDesc(&desc);
        // Only a staging resource can be mapped for reading, so the buffer is copied into one. The
        // size comes from the vertex buffer's own description, so the whole buffer is returned.
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ComPtr<ID3D11Buffer> staging;
        EXPECT_EQ(device_->CreateBuffer(&desc, nullptr, &staging), S_OK);
        context_->CopyResource(staging.Get(), RenderAPI_D3D11TestAccess::VertexBuffer(Backend()));
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context_->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        const auto* bytes = static_cast<const uint8_t*>(mapped.pData);
        std::vector<uint8_t> copy(bytes, bytes + desc.ByteWidth);
        context_->Unmap(staging.Get(), 0);
        return copy;
    }

    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> context_;
    ComPtr<ID3D11Texture2D> target_;
    ComPtr<ID3D11RenderTargetView> targetView_;
    std::unique_ptr<unity_host::UnityHost> host_;
    Counts baseline_;
};

TEST_F(GraphicsHook, LoadOnDirect3D11MakesTheResourcesOnceAndShutdownReleasesThemOnce) {
    const ULONG deviceReferences = PublicReferences(device_.Get());
    DebugOutput output;
    LoadWith(kUnityGfxRendererD3D11);

    // The load registers exactly one device-event callback, the hook's own.
    EXPECT_EQ(host_->DeviceEventCallbacks(),
              std::vector<IUnityGraphicsDeviceEventCallback>{&HandleGraphicsDeviceEvent});
    EXPECT_EQ(s_RendererType, kUnityGfxRendererD3D11);
    ASSERT_NE(s_CurrentAPI, nullptr);
    EXPECT_EQ(LiveResources(), WithBackend(baseline_));
    EXPECT_EQ(PublicReferences(device_.Get()), deviceReferences);  // borrowed, not referenced

    // Checks the state objects as the back end builds them: solid fill without culling, blending
    // off with all channels written, depth tested but not written, and stencil off.
    D3D11_RASTERIZER_DESC raster{};
    RenderAPI_D3D11TestAccess::RasterState(Backend())->GetDesc(&raster);
    EXPECT_EQ(raster.FillMode, D3D11_FILL_SOLID);
    EXPECT_EQ(raster.CullMode, D3D11_CULL_NONE);
    EXPECT_TRUE(raster.DepthClipEnable);
    EXPECT_FALSE(raster.FrontCounterClockwise);
    D3D11_BLEND_DESC blend{};
    RenderAPI_D3D11TestAccess::BlendState(Backend())->GetDesc(&blend);
    EXPECT_FALSE(blend.AlphaToCoverageEnable);
    EXPECT_FALSE(blend.RenderTarget[0].BlendEnable);
    EXPECT_EQ(blend.RenderTarget[0].RenderTargetWriteMask, D3D11_COLOR_WRITE_ENABLE_ALL);
    D3D11_DEPTH_STENCIL_DESC depth{};
    RenderAPI_D3D11TestAccess::DepthState(Backend())->GetDesc(&depth);
    EXPECT_TRUE(depth.DepthEnable);
    EXPECT_EQ(depth.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ZERO);
    EXPECT_FALSE(depth.StencilEnable);

    // Shutdown deletes the back end, resets the renderer and releases every object it made,
    // leaving the device's count where it was.
    host_->SendDeviceEvent(kUnityGfxDeviceEventShutdown);
    EXPECT_EQ(s_CurrentAPI, nullptr);
    EXPECT_EQ(s_RendererType, kUnityGfxRendererNull);
    EXPECT_EQ(LiveResources(), baseline_);
    EXPECT_EQ(PublicReferences(device_.Get()), deviceReferences);

    // A device that starts again gets a back end again.
    host_->SendDeviceEvent(kUnityGfxDeviceEventInitialize);
    EXPECT_EQ(LiveResources(), WithBackend(baseline_));
    host_->SendDeviceEvent(kUnityGfxDeviceEventShutdown);
    EXPECT_EQ(LiveResources(), baseline_);
    // Neither the load nor either shutdown wrote to the debugger.
    EXPECT_EQ(output.Text(), "");
}

TEST_F(GraphicsHook, OtherRenderersGetNoBackendAndShutdownStillResetsTheRenderer) {
    // Direct3D 12, the null renderer and an arbitrary number all leave s_CurrentAPI null, while
    // s_RendererType records each of them.
    for (UnityGfxRenderer renderer : {kUnityGfxRendererD3D12, kUnityGfxRendererNull, static_cast<UnityGfxRenderer>(17)}) {
        SCOPED_TRACE(renderer);
        LoadWith(renderer);
        EXPECT_EQ(s_CurrentAPI, nullptr);
        EXPECT_EQ(s_RendererType, renderer);
        EXPECT_EQ(host_->DeviceEventCallbacks().size(), 1u);
        // A before-reset event leaves the renderer as it is; only shutdown sets it back to null.
        host_->SendDeviceEvent(kUnityGfxDeviceEventBeforeReset);
        EXPECT_EQ(s_RendererType, renderer);
        host_->SendDeviceEvent(kUnityGfxDeviceEventShutdown);
        EXPECT_EQ(s_RendererType, kUnityGfxRendererNull);
        EXPECT_EQ(LiveResources(), baseline_);
    }
}

TEST_F(GraphicsHook, EveryEventReachesTheBackendWithUnitysInterfaces) {
    // Loading on the null renderer leaves no back end, so the recording back end can be placed
    // without replacing another one.
    LoadWith(kUnityGfxRendererNull);
    std::vector<int> events;
    std::vector<IUnityInterfaces*> interfaces;
    s_CurrentAPI = new RecordingBackend(events, interfaces);

    for (int type : {2, 3, 42, -7}) host_->SendDeviceEvent(static_cast<UnityGfxDeviceEventType>(type));
    host_->SendDeviceEvent(kUnityGfxDeviceEventShutdown);
    // Every event, including undefined numbers, is forwarded. Shutdown (1) is forwarded too, and
    // then the back end is deleted.
    EXPECT_EQ(events, (std::vector<int>{2, 3, 42, -7, 1, RecordingBackend::kDeleted}));
    // All five forwarded events carry the host's interfaces.
    EXPECT_EQ(interfaces, std::vector<IUnityInterfaces*>(5, host_->Interfaces()));
    EXPECT_EQ(s_CurrentAPI, nullptr);
}

TEST_F(GraphicsHook, OtherEventsChangeNothingOnDirect3D11) {
    LoadWith(kUnityGfxRendererD3D11);
    RenderAPI* const backend = s_CurrentAPI;
    // None of these events creates, replaces or frees anything on Direct3D 11.
    for (int type : {2, 3, 5, 1000}) host_->SendDeviceEvent(static_cast<UnityGfxDeviceEventType>(type));
    EXPECT_EQ(s_CurrentAPI, backend);
    EXPECT_EQ(s_RendererType, kUnityGfxRendererD3D11);
    EXPECT_EQ(LiveResources(), WithBackend(baseline_));
}

TEST_F(GraphicsHook, ReverseZFromFeatureLevel10) {
    const struct {
        D3D_FEATURE_LEVEL level;
        bool reverseZ;
        D3D11_COMPARISON_FUNC depthFunc;
    } cases[] = {
        {D3D_FEATURE_LEVEL_11_0, true, D3D11_COMPARISON_GREATER_EQUAL},
        {D3D_FEATURE_LEVEL_10_1, true, D3D11_COMPARISON_GREATER_EQUAL},
        {D3D_FEATURE_LEVEL_10_0, true, D3D11_COMPARISON_GREATER_EQUAL},
        {D3D_FEATURE_LEVEL_9_3, false, D3D11_COMPARISON_LESS_EQUAL},
        {D3D_FEATURE_LEVEL_9_1, false, D3D11_COMPARISON_LESS_EQUAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.level);
        // The host is dropped before the device it was handed is replaced.
        host_.reset();
        MakeDevice(c.level);
        LoadWith(kUnityGfxRendererD3D11);
        ASSERT_NE(s_CurrentAPI, nullptr);
        // Feature levels 10_0 and above use reverse Z with a greater-equal depth test; the 9_x
        // levels use less-equal.
        EXPECT_EQ(s_CurrentAPI->UsesReverseZ(), c.reverseZ);
        D3D11_DEPTH_STENCIL_DESC depth{};
        RenderAPI_D3D11TestAccess::DepthState(Backend())->GetDesc(&depth);
        EXPECT_EQ(depth.DepthFunc, c.depthFunc);
        host_->SendDeviceEvent(kUnityGfxDeviceEventShutdown);
    }
}

TEST_F(GraphicsHook, UnloadWithoutShutdownOnlyStopsTheEvents) {
    LoadWith(kUnityGfxRendererD3D11);
    RenderAPI* const backend = s_CurrentAPI;
    // Unload removes the callback but leaves the back end and its objects in place. TearDown later
    // sends the shutdown itself, because s_CurrentAPI is still set.
    host_->PluginUnload();

    EXPECT_TRUE(host_->DeviceEventCallbacks().empty());
    host_->SendDeviceEvent(kUnityGfxDeviceEventShutdown);  // reaches nobody now
    EXPECT_EQ(s_CurrentAPI, backend);
    EXPECT_EQ(s_RendererType, kUnityGfxRendererD3D11);
    EXPECT_EQ(LiveResources(), WithBackend(baseline_));
}

TEST_F(GraphicsHook, ShaderFailuresGoToTheDebuggerAndOtherFailuresLeaveTheirObjectOut) {
    const struct {
        const char* call;
        std::vector<std::string> missing;
        std::string output;
    } cases[] = {
        {"CreateVertexShader", {"VertexShader", "InputLayout"}, "Failed to create vertex shader.\n"},
        {"CreatePixelShader", {"PixelShader"}, "Failed to create pixel shader.\n"},
        {"CreateBuffer", {"Buffer"}, ""},
        {"CreateInputLayout", {"InputLayout"}, ""},
        {"CreateRasterizerState", {"RasterizerState"}, ""},
        {"CreateDepthStencilState", {"DepthStencilState"}, ""},
        {"CreateBlendState", {"BlendState"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Only the named creation call fails during the load. The failures are cleared right after
        // the load, so the shutdown and the next case run normally.
        VskD3D11_InjectFailure(c.call, E_OUTOFMEMORY, 0, 2);
        DebugOutput output;
        LoadWith(kUnityGfxRendererD3D11);
        VskD3D11_ClearInjectedFailures();
        EXPECT_EQ(output.Text(), c.output);
        // Only shader failures reach the debugger. Every failure leaves its own object out, and a
        // failed vertex shader leaves the input layout out as well.
        EXPECT_EQ(LiveResources(), WithBackend(baseline_, c.missing));
        host_->SendDeviceEvent(kUnityGfxDeviceEventShutdown);
        EXPECT_EQ(LiveResources(), baseline_);
    }
}

TEST_F(GraphicsHook, InitializeWhileABackendExistsReportsAndReplacesIt) {
    DebugOutput output;
    LoadWith(kUnityGfxRendererD3D11);
    host_->PluginLoad();  // UnityPluginLoad again, no shutdown in between

    // The second load reports the back end that is still set and replaces it, so the resources and
    // the callback list stay at one set.
    EXPECT_EQ(output.Text(), kAssertion);
    ASSERT_NE(s_CurrentAPI, nullptr);
    EXPECT_EQ(LiveResources(), WithBackend(baseline_));  // one set, not two
    EXPECT_EQ(host_->DeviceEventCallbacks().size(), 1u);
    host_->SendDeviceEvent(kUnityGfxDeviceEventShutdown);
    EXPECT_EQ(LiveResources(), baseline_);

    // A host whose renderer changed in between: the old back end goes and none is made.
    LoadWith(kUnityGfxRendererD3D11);
    // The D3D11 back end from the load just before is still set, so this load reports again and
    // deletes it, and on Direct3D 12 it makes no new one.
    LoadWith(kUnityGfxRendererD3D12);
    EXPECT_EQ(output.Text(), std::string(kAssertion) + kAssertion);
    EXPECT_EQ(s_CurrentAPI, nullptr);
    EXPECT_EQ(s_RendererType, kUnityGfxRendererD3D12);
    EXPECT_EQ(LiveResources(), baseline_);

    // The old back end hears of it as of a shutdown before it goes.
    std::vector<int> events;
    std::vector<IUnityInterfaces*> interfaces;
    s_CurrentAPI = new RecordingBackend(events, interfaces);
    host_->SendDeviceEvent(kUnityGfxDeviceEventInitialize);
    EXPECT_EQ(events, (std::vector<int>{1, RecordingBackend::kDeleted}));
}

TEST_F(GraphicsHook, DrawOf21TrianglesLandsWhereTheMatrixPutsThem) {
    LoadWith(kUnityGfxRendererD3D11);
    BindTarget();
    std::vector<Vertex> vertices = GridTriangles();
    // 21 triangles of three 16-byte vertices take 1008 bytes.
    ASSERT_EQ(vertices.size() * sizeof(Vertex), 1008u);
    // The 64th vertex makes the array exactly as large as the 1024-byte vertex buffer, so a copy
    // of the whole array would show its 0xEE bytes past byte 1008.
    vertices.push_back({9, 9, 9, 0xEEEEEEEEu});  // fills the caller's array to 64 vertices: not copied
    const ULONG contextReferences = PublicReferences(context_.Get());

    s_CurrentAPI->DrawTriangles(kGridMatrix, 21, vertices.data());

    ExpectGrid();
    const std::vector<uint8_t> buffer = VertexBufferBytes();
    ASSERT_EQ(buffer.size(), 1024u);
    // The first 1008 bytes are the caller's vertices, and the last 16 stay zero.
    EXPECT_EQ(std::memcmp(buffer.data(), vertices.data(), 1008), 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 1008, buffer.end()), std::vector<uint8_t>(16, 0));
    // Drawing takes no lasting reference on the context.
    EXPECT_EQ(PublicReferences(context_.Get()), contextReferences);
}

TEST_F(GraphicsHook, DrawCutsOffAtTheVertexBuffer) {
    LoadWith(kUnityGfxRendererD3D11);
    std::vector<Vertex> triangles = GridTriangles();
    // A 22nd triangle over cell 0's lower-right corner, white.
    triangles.insert(triangles.end(), {{1, 0, 0.5f, ~0u}, {1, 1, 0.5f, ~0u}, {0, 1, 0.5f, ~0u}});
    const struct {
        const char* name;
        int count;
        size_t given;  // triangles in the caller's array, which ends there
    } cases[] = {{"22 of 22", 22, 22}, {"INT_MAX of 21", INT_MAX, 21}, {"100 of 21", 100, 21}};
    // Counts above 21 are cut to 21. The white 22nd triangle would cover the pixel that ExpectGrid
    // needs empty in cell 0, and an array that ends after 21 triangles is read no further.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BindTarget();
        const std::vector<Vertex> given(triangles.begin(), triangles.begin() + c.given * 3);
        s_CurrentAPI->DrawTriangles(kGridMatrix, c.count, given.data());
        ExpectGrid();
        const std::vector<uint8_t> buffer = VertexBufferBytes();
        EXPECT_EQ(std::memcmp(buffer.data(), given.data(), 1008), 0);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 1008, buffer.end()), std::vector<uint8_t>(16, 0));
    }
}

TEST_F(GraphicsHook, DrawWithNoTrianglesOrANullPointerDrawsNothing) {
    LoadWith(kUnityGfxRendererD3D11);
    const std::vector<Vertex> vertices = GridTriangles();
    BindTarget();
    // This draw leaves buffers that would draw the grid again, so a bad call below that still drew
    // anything would show up.
    s_CurrentAPI->DrawTriangles(kGridMatrix, 21, vertices.data());  // buffers that would draw the grid again
    const struct {
        const char* name;
        int count;
        const float* matrix;
        const void* vertices;
    } cases[] = {
        {"0 triangles", 0, kGridMatrix, vertices.data()},
        {"-1 triangles", -1, kGridMatrix, vertices.data()},
        {"INT_MIN triangles", INT_MIN, kGridMatrix, vertices.data()},
        {"no vertices", 21, kGridMatrix, nullptr},
        {"no matrix", 21, nullptr, vertices.data()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ClearState unbinds every shader and the target. BindTarget restores the target and
        // viewport but no shader, so a shader bound afterwards can only come from the back end.
        context_->ClearState();
        BindTarget();
        s_CurrentAPI->DrawTriangles(c.matrix, c.count, c.vertices);
        // Zero, negative and null inputs draw nothing and leave the pipeline unset.
        EXPECT_EQ(Pixels(), std::vector<uint32_t>(kTargetWidth * kTargetHeight, 0u));
        ComPtr<ID3D11VertexShader> shader;
        context_->VSGetShader(&shader, nullptr, nullptr);
        EXPECT_EQ(shader.Get(), nullptr) << "the pipeline was set up";
    }
}

}  // namespace
