// The preview's frame pipeline on this machine, stage by stage, each figure printed beside the
// reference it is judged against, both measured in the same run (interleaved, so both see the
// same load on a shared machine).
//
//   pipeline_bench            300 frames a figure, the 72 frames/s search in steps of 64 pixels
//   pipeline_bench --short    a quick look: 24 to 30 frames a figure, steps of 128
//   pipeline_bench --fine     the 72 frames/s search in steps of 16 pixels, longer probes
//
// Measured:
// - composite: the eye compositor's draw of two 1440 x 1440 eyes into the 2880 x 1440 picture,
//   beside a plain copy of the picture's bytes (target: within 2 times the copy);
// - scene: a test scene of a few dozen solid quads drawn into one eye, beside a plain copy of
//   one eye's bytes;
// - the whole pipeline through the real path, once with the AMF encoder and once with NVENC (the
//   AMF runtime made unavailable): the test scene rendered into both eyes for the pose the link
//   fetched, VSK_EncodeFrame, the runtime's conversion and encode, the send queue and the
//   service link to a headset service; each stage's time per frame, and frames/s with one frame
//   in flight beside libx264 alone encoding the same pictures with the same settings (target:
//   0.9 or more); and the largest eye size at which the pipeline keeps up with a host at 72
//   frames/s.
// Each part runs in a process of its own: the encoder front keeps the encoder it chose first for
// the life of the library.
#include <d3d11.h>
#include <wrl/client.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "EyeTextureDesc.h"
#include "PipelineRun.h"
#include "ScopedWorkingDirectory.h"
#include "VskD3D11Test.h"
#include "encoding/TextureRenderTarget.h"

extern char** environ;

namespace {

using Microsoft::WRL::ComPtr;
using Clock = std::chrono::steady_clock;

constexpr UINT kEye = 1440;
constexpr UINT kPictureWidth = 2 * kEye;
constexpr UINT kPictureHeight = kEye;
constexpr int kSceneQuads = 40;
constexpr char kColorVs[] = "VSK-SHADER:hook.color.vs";
constexpr char kColorPs[] = "VSK-SHADER:hook.color.ps";

struct Figure {
    double medianMs = 0;
    double meanMs = 0;
};

Figure Summarise(std::vector<double> ms) {
    Figure figure;
    if (ms.empty()) return figure;
    std::sort(ms.begin(), ms.end());
    figure.medianMs = ms[ms.size() / 2];
    double sum = 0;
    for (double value : ms) sum += value;
    figure.meanMs = sum / static_cast<double>(ms.size());
    return figure;
}

double TimeMs(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A stage and its reference, one frame of each in turn.
struct Pair {
    Figure measured;
    Figure reference;
};

Pair Interleaved(int frames, const std::function<void()>& measured, const std::function<void()>& reference) {
    measured();  // first frames make views, shaders and page mappings
    reference();
    std::vector<double> a, b;
    for (int i = 0; i < frames; ++i) {
        a.push_back(TimeMs(measured));
        b.push_back(TimeMs(reference));
    }
    return {Summarise(std::move(a)), Summarise(std::move(b))};
}

void PrintPair(const char* stage, const char* referenceName, const Pair& pair, const char* target) {
    std::printf("%-10s %8.3f ms/frame (mean %.3f)   %-28s %8.3f ms (mean %.3f)   ratio %5.2f%s\n", stage,
                pair.measured.medianMs, pair.measured.meanMs, referenceName, pair.reference.medianMs,
                pair.reference.meanMs, pair.reference.medianMs > 0 ? pair.measured.medianMs / pair.reference.medianMs : 0.0,
                target);
}

// The bytes a plain copy moves, in buffers of their own.
class PlainCopy {
public:
    explicit PlainCopy(size_t bytes) : from_(bytes, 0x5A), to_(bytes, 0) {}
    void operator()() {
        std::memcpy(to_.data(), from_.data(), from_.size());
        Touch(to_.data());
    }

private:
    static void Touch(const uint8_t* data) { asm volatile("" : : "r"(data) : "memory"); }
    std::vector<uint8_t> from_;
    std::vector<uint8_t> to_;
};

struct Gpu {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
};

Gpu MakeGpu() {
    Gpu gpu;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                 &gpu.device, nullptr, &gpu.context))) {
        std::fprintf(stderr, "pipeline_bench: no Direct3D 11 device\n");
        std::exit(1);
    }
    return gpu;
}

// An eye texture as Unity leaves it after rendering: every texel differs from its neighbours.
ComPtr<ID3D11Texture2D> MakeEye(ID3D11Device* device, uint32_t seed) {
    std::vector<uint32_t> texels(size_t{kEye} * kEye);
    std::mt19937 random(seed);
    for (auto& texel : texels) texel = random();
    const D3D11_TEXTURE2D_DESC desc = EyeTextureDesc(kEye, kEye);
    const D3D11_SUBRESOURCE_DATA data{texels.data(), kEye * 4, 0};
    ComPtr<ID3D11Texture2D> texture;
    device->CreateTexture2D(&desc, &data, &texture);
    return texture;
}

// A few dozen solid quads in one draw, with the colour programs a test scene uses.
class SolidScene {
public:
    SolidScene(ID3D11Device* device, ID3D11DeviceContext* context) : context_(context) {
        const D3D11_TEXTURE2D_DESC desc = EyeTextureDesc(kEye, kEye);
        device->CreateTexture2D(&desc, nullptr, &target_);
        device->CreateRenderTargetView(target_.Get(), nullptr, &view_);
        device->CreateVertexShader(kColorVs, sizeof(kColorVs), nullptr, &vs_);
        device->CreatePixelShader(kColorPs, sizeof(kColorPs), nullptr, &ps_);
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        device->CreateInputLayout(elements, 2, kColorVs, sizeof(kColorVs), &layout_);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        matrix_ = MakeBuffer(device, D3D11_BIND_CONSTANT_BUFFER, identity, sizeof(identity));

        struct Vertex {
            float x, y, z;
            uint32_t color;
        };
        std::vector<Vertex> vertices;
        std::mt19937 random(7);
        std::uniform_real_distribution<float> corner(-1.0f, 0.8f), side(0.05f, 0.6f);
        for (int i = 0; i < kSceneQuads; ++i) {
            const float left = corner(random), bottom = corner(random);
            const float right = std::min(1.0f, left + side(random)), top = std::min(1.0f, bottom + side(random));
            const uint32_t color = random() | 0xFF000000u;
            const Vertex quad[6] = {{left, bottom, 0.5f, color}, {left, top, 0.5f, color},  {right, top, 0.5f, color},
                                    {left, bottom, 0.5f, color}, {right, top, 0.5f, color}, {right, bottom, 0.5f, color}};
            vertices.insert(vertices.end(), quad, quad + 6);
        }
        vertexCount_ = static_cast<UINT>(vertices.size());
        vertices_ = MakeBuffer(device, D3D11_BIND_VERTEX_BUFFER, vertices.data(),
                               static_cast<UINT>(vertices.size() * sizeof(Vertex)));
    }

    void operator()() {
        ID3D11DeviceContext* c = context_;
        const FLOAT background[4] = {0.1f, 0.2f, 0.3f, 1.0f};
        c->ClearRenderTargetView(view_.Get(), background);
        c->OMSetRenderTargets(1, view_.GetAddressOf(), nullptr);
        const D3D11_VIEWPORT viewport{0, 0, static_cast<float>(kEye), static_cast<float>(kEye), 0, 1};
        c->RSSetViewports(1, &viewport);
        c->IASetInputLayout(layout_.Get());
        c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        const UINT stride = 16, offset = 0;
        c->IASetVertexBuffers(0, 1, vertices_.GetAddressOf(), &stride, &offset);
        c->VSSetShader(vs_.Get(), nullptr, 0);
        c->VSSetConstantBuffers(0, 1, matrix_.GetAddressOf());
        c->PSSetShader(ps_.Get(), nullptr, 0);
        c->Draw(vertexCount_, 0);
    }

private:
    static ComPtr<ID3D11Buffer> MakeBuffer(ID3D11Device* device, UINT bind, const void* data, UINT size) {
        D3D11_BUFFER_DESC desc{size, D3D11_USAGE_DEFAULT, bind, 0, 0, 0};
        D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
        ComPtr<ID3D11Buffer> buffer;
        device->CreateBuffer(&desc, &initial, &buffer);
        return buffer;
    }

    ID3D11DeviceContext* context_;
    ComPtr<ID3D11Texture2D> target_;
    ComPtr<ID3D11RenderTargetView> view_;
    ComPtr<ID3D11VertexShader> vs_;
    ComPtr<ID3D11PixelShader> ps_;
    ComPtr<ID3D11InputLayout> layout_;
    ComPtr<ID3D11Buffer> matrix_;
    ComPtr<ID3D11Buffer> vertices_;
    UINT vertexCount_ = 0;
};

struct Options {
    bool shortRun = false;
    bool fine = false;
};

int CompositeSection(const Options& options) {
    const int frames = options.shortRun ? 30 : 300;
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("pipeline_bench: median of %d frames a figure, eyes of %u x %u into %u x %u; %u hardware threads, "
                "load average %.1f\n",
                frames, kEye, kEye, kPictureWidth, kPictureHeight, std::thread::hardware_concurrency(), load[0]);

    Gpu gpu = MakeGpu();
    const ComPtr<ID3D11Texture2D> left = MakeEye(gpu.device.Get(), 1);
    const ComPtr<ID3D11Texture2D> right = MakeEye(gpu.device.Get(), 2);
    TextureRenderTarget compositor;
    if (FAILED(compositor.Initialize(gpu.device.Get(), gpu.context.Get(), kPictureWidth, kPictureHeight, false, false))) {
        std::fprintf(stderr, "pipeline_bench: the compositor did not initialise\n");
        return 1;
    }
    auto composite = [&] { compositor.RenderQuad(left.Get(), right.Get()); };
    PlainCopy pictureCopy(size_t{kPictureWidth} * kPictureHeight * 4);
    PrintPair("composite", "plain copy of the picture", Interleaved(frames, composite, pictureCopy),
              "   (target: 2 or less)");

    SolidScene scene(gpu.device.Get(), gpu.context.Get());
    PlainCopy eyeCopy(size_t{kEye} * kEye * 4);
    char sceneName[32];
    std::snprintf(sceneName, sizeof(sceneName), "scene %d", kSceneQuads);
    PrintPair(sceneName, "plain copy of one eye", Interleaved(frames, scene, eyeCopy), "");

    // The same composite drawn pixel by pixel on one thread, for scale.
    VskD3D11_UseReferenceDraw(TRUE);
    const Pair reference = Interleaved(options.shortRun ? 1 : 3, composite, pictureCopy);
    VskD3D11_UseReferenceDraw(FALSE);
    std::printf("%-10s %8.3f ms/frame through the reference draw (every pixel tested and shaded on its own)\n",
                "composite", reference.measured.medianMs);
    return 0;
}

// The largest eye size, a multiple of step, at which the pipeline keeps up with a host at 72
// frames/s; sizes above it are taken not to.
int LargestSustainedEye(vesk::bench::PipelineRun& run, int step, double seconds, std::string& probes) {
    int low = 256 / step, high = 2048 / step;  // low is assumed to keep up
    if (!run.Paced(low * step, seconds).Sustained()) return 0;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        const vesk::bench::PacedResult result = run.Paced(middle * step, seconds);
        char line[96];
        std::snprintf(line, sizeof(line), "%s%d: %d of %d offered, %d arrived, %d refused", probes.empty() ? "" : "; ",
                      middle * step, result.offered, result.expected, result.received, result.refused);
        probes += line;
        if (result.Sustained()) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low * step;
}

int EncoderSection(vesk::bench::EncoderKind kind, const Options& options) {
    const vesk::test::ScopedWorkingDirectory directory;  // the core's log goes there
    vesk::bench::PipelineRun run(kind);
    const int frames = options.shortRun ? 24 : 240;
    const int block = options.shortRun ? 12 : 24;
    const vesk::bench::PipelineFigures f = run.Measure(static_cast<int>(kEye), frames, block);
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("\n%s encoder, direct mode through the exports: eyes of %u x %u, %d frames at 72 frames/s and 50 Mbit/s, "
                "medians per frame (load average %.1f)\n",
                run.EncoderName(), kEye, kEye, f.frames, load[0]);
    std::printf("  render      %7.2f ms  the test scene into both eyes for the fetched pose\n", f.renderMs);
    std::printf("  composite   %7.2f ms  both eyes side by side (the compositor alone on the same eyes)\n", f.compositeMs);
    std::printf("  copy        %7.2f ms  the picture into an encoder-owned texture\n", f.copyMs);
    std::printf("  convert     %7.2f ms  RGBA to the encoder's planar input, in the runtime\n", f.convertMs);
    std::printf("  encode      %7.2f ms  H.264 in the runtime\n", f.encodeMs);
    std::printf("  queue       %7.2f ms  the rest of the way to the send queue (hand-offs, PushToBuffer)\n", f.queueMs);
    std::printf("  send        %7.2f ms  from the send queue to the headset service\n", f.sendMs);
    std::printf("  (VSK_EncodeFrame's own call %.2f ms; %.1f frames/s when each frame waits for the one before to "
                "reach the send queue)\n",
                f.insideMs, f.strictFps);
    const double ratio = f.referenceFps > 0 ? f.pipelineFps / f.referenceFps : 0;
    std::printf("  pipeline    %7.1f frames/s, the next frame prepared while one is encoding   libx264 alone on the same pictures and settings %.1f frames/s (%.2f ms "
                "a picture)   ratio %.2f (target: 0.9 or more)\n",
                f.pipelineFps, f.referenceFps, f.referenceMs, ratio);
    const int step = options.fine ? 16 : options.shortRun ? 128 : 64;
    const double seconds = options.fine ? 4.0 : options.shortRun ? 1.0 : 2.0;
    std::string probes;
    const int largest = LargestSustainedEye(run, step, seconds, probes);
    std::printf("  largest eye at 72 frames/s: %d x %d (picture %d x %d; steps of %d, %.0f s a probe)\n", largest,
                largest, 2 * largest, largest, step, seconds);
    std::printf("    probes: %s\n", probes.c_str());
    return 0;
}

int RunSection(const char* self, const char* section, const Options& options) {
    std::vector<std::string> args = {self, "--section", section};
    if (options.shortRun) args.push_back("--short");
    if (options.fine) args.push_back("--fine");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "pipeline_bench: cannot start the %s part\n", section);
        return 1;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "pipeline_bench: the %s part failed\n", section);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const char* section = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            options.shortRun = true;
        } else if (std::strcmp(argv[i], "--fine") == 0) {
            options.fine = true;
        } else if (std::strcmp(argv[i], "--section") == 0 && i + 1 < argc) {
            section = argv[++i];
        } else {
            std::fprintf(stderr, "usage: pipeline_bench [--short] [--fine]\n");
            return 2;
        }
    }
    if (section == nullptr) {
        int failed = 0;
        for (const char* part : {"composite", "amf", "nvenc"}) failed += RunSection(argv[0], part, options);
        return failed == 0 ? 0 : 1;
    }
    if (std::strcmp(section, "composite") == 0) return CompositeSection(options);
    if (std::strcmp(section, "amf") == 0) return EncoderSection(vesk::bench::EncoderKind::Amf, options);
    if (std::strcmp(section, "nvenc") == 0) return EncoderSection(vesk::bench::EncoderKind::Nvenc, options);
    std::fprintf(stderr, "pipeline_bench: no part named %s\n", section);
    return 2;
}
