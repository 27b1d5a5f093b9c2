// vesk_unity_host: loads UnityVeskVR as Unity would, connects the preview to a headset service,
// renders the test scene into the display provider's eye textures every frame (which the plug-in
// hands to the core's encoder, whose stream goes to the service), keeps a mirror view, and prints
// once a second what Unity sees of the headset and the controllers and what the display did.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <d3d11.h>
#include <wrl/client.h>

#include "PreviewSettings.h"
#include "UnityHost.h"

namespace {

// Set by OnSignal and read at the top of each loop pass, so an interrupt ends the run after the
// current frame and still goes through the orderly stop, shutdown and unload below.
std::atomic<bool> s_Quit{false};

void OnSignal(int) { s_Quit = true; }

// Command-line values; preview holds the address, port, fps and resolution, which
// CheckPreviewSettings checks together once parsing is done.
struct Settings {
    std::string plugin;
    unity_host::PreviewSettings preview;
    int unityFps = 90;
    // The main loop compares the elapsed time against this only when it is above 0, so 0 runs
    // until SIGINT or SIGTERM.
    double seconds = 0;  // 0: until interrupted
    // Small: the described blit scales the eye in software on Unity's graphics thread.
    int mirrorWidth = 160;
    int mirrorHeight = 100;
    // nativeMirror feeds DisplayOptions::nativeMirrorBlit and scene feeds renderEyes.
    bool nativeMirror = false;
    bool scene = true;
};

// Printed whenever Parse returns false, whether for --help or for a bad option; main then returns
// 2.
void Usage() {
    std::printf(
        "usage: vesk_unity_host [--address A] [--port P] [--fps N] [--resolution R]\n"
        "                       [--unity-fps N] [--seconds S] [--mirror WxH] [--native-mirror]\n"
        "                       [--no-scene] [--plugin PATH]\n"
        "  --address        headset service address (default 127.0.0.1)\n"
        "  --port           headset service port, 1 to 65535 (default 45999)\n"
        "  --fps            preview frame rate: head-pose fetches and encoded frames a second, 1 to 240\n"
        "                   (default 72)\n"
        "  --resolution     edge of each eye picture in pixels, even, 16 to 4096 (default 1440)\n"
        "  --unity-fps      frames the host runs per second (default 90)\n"
        "  --seconds        run time, 0 until interrupted (default 0); exits 1 if the link to the service\n"
        "                   never became ready\n"
        "  --mirror         size of the desktop mirror view, 0 for none (default 160x100; it is drawn\n"
        "                   in software on the graphics thread, so a large one slows the stream)\n"
        "  --native-mirror  let the plug-in clear the mirror itself instead of describing a blit\n"
        "  --no-scene       leave the eye textures as the plug-in made them\n"
        "  --plugin         the plug-in library (default libUnityVeskVR.so beside this program)\n");
}

// Accepts only a whole base-10 string: "12" gives 12, while "", "12x" or a number outside int's
// range return false and leave value unchanged.
bool ParseInt(const char* text, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX) return false;
    value = static_cast<int>(parsed);
    return true;
}

// "WxH", or "0" for none.
bool ParseSize(const char* text, int& width, int& height) {
    // "0" is handled before the search for 'x', so no mirror sets both sizes to 0 instead of
    // failing the split.
    if (std::strcmp(text, "0") == 0) {
        width = height = 0;
        return true;
    }
    // "160x100" splits at the first 'x' into "160" and "100"; each half must parse in full and lie
    // in 1..4096, so "0x100" or "160x" are refused.
    const char* x = std::strchr(text, 'x');
    if (x == nullptr) return false;
    const std::string w(text, x);
    return ParseInt(w.c_str(), width) && ParseInt(x + 1, height) && width > 0 && height > 0 && width <= 4096 &&
           height <= 4096;
}

bool Parse(int argc, char** argv, Settings& settings) {
    // The default is set before the loop so that a later --plugin replaces it.
    settings.plugin = unity_host::PluginBesideProgram();
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Returning false makes main print the usage and exit 2, the same as any bad option.
        if (option == "--help" || option == "-h") return false;
        if (option == "--native-mirror") {
            settings.nativeMirror = true;
            continue;
        }
        if (option == "--no-scene") {
            settings.scene = false;
            continue;
        }
        // Every option except the two flags takes the next argument, so an option in last place
        // with nothing after it is refused.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", option.c_str());
            return false;
        }
        // The pre-increment consumes the value, so the loop does not read it again as an option.
        const char* value = argv[++i];
        bool ok = true;
        if (option == "--address") settings.preview.address = value;
        else if (option == "--plugin") settings.plugin = value;
        else if (option == "--port") ok = ParseInt(value, settings.preview.port);
        else if (option == "--fps") ok = ParseInt(value, settings.preview.fps);
        else if (option == "--resolution") ok = ParseInt(value, settings.preview.resolution);
        else if (option == "--unity-fps") ok = ParseInt(value, settings.unityFps) && settings.unityFps > 0;
        else if (option == "--mirror") ok = ParseSize(value, settings.mirrorWidth, settings.mirrorHeight);
        else if (option == "--seconds") {
            // strtod must consume the whole string and the result must not be negative; "2.5" runs
            // two and a half seconds.
            char* end = nullptr;
            settings.seconds = std::strtod(value, &end);
            ok = end != value && *end == '\0' && settings.seconds >= 0;
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return false;
        }
        if (!ok) {
            std::fprintf(stderr, "bad value for %s: %s\n", option.c_str(), value);
            return false;
        }
    }
    // Port, fps and resolution ranges are checked here in one place rather than per option; an
    // empty result means the settings are accepted.
    const std::string refused = unity_host::CheckPreviewSettings(settings.preview);
    if (!refused.empty()) {
        std::fprintf(stderr, "%s\n", refused.c_str());
        return false;
    }
    return true;
}

// Builds one report line from the display statistics and from the core's readiness; a core without
// the clientIsReady entry counts as not ready.
std::string DescribeDisplay(unity_host::UnityHost& host) {
    const unity_host::DisplayStats stats = host.DisplayStatistics();
    const bool ready = host.Core().clientIsReady != nullptr && host.Core().clientIsReady();
    // snprintf cuts a longer line at 255 characters rather than writing past the buffer.
    char line[256];
    std::snprintf(line, sizeof(line),
                  "display: %llu frames rendered (%llu without a known pose stamp), eyes %u x %u, last pose stamp "
                  "%lld ns, mirror %llu described / %llu native blits, link %s",
                  static_cast<unsigned long long>(stats.framesRendered),
                  static_cast<unsigned long long>(stats.unknownStamps), stats.eyeWidth, stats.eyeHeight,
                  static_cast<long long>(stats.lastStampNs), static_cast<unsigned long long>(stats.describedBlits),
                  static_cast<unsigned long long>(stats.nativeBlits), ready ? "ready" : "not ready");
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!Parse(argc, argv, settings)) {
        Usage();
        return 2;
    }
    // An interrupt that arrives before the loop makes it run no frames and go straight to
    // teardown.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    // Unity's renderer: the device the plug-in makes its eye textures on and the core encodes from.
    Microsoft::WRL::ComPtr<ID3D11Device> device;
    // Default adapter, hardware driver, no creation flags and any feature level; the device
    // reaches the plug-in through offer.device.
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                 nullptr, nullptr))) {
        std::fprintf(stderr, "cannot create the Direct3D 11 device\n");
        return 1;
    }

    unity_host::UnityHost::Options options;
    // Graphics callbacks run on their own thread. With keepHistory off, FetchedStamps is not
    // filled over what may be an unbounded run.
    options.threaded = true;
    options.keepHistory = false;
    options.echoTraces = true;
    options.offer.device = device.Get();
    options.display.renderEyes = settings.scene;
    options.display.mirrorWidth = settings.mirrorWidth;
    options.display.mirrorHeight = settings.mirrorHeight;
    options.display.nativeMirrorBlit = settings.nativeMirror;
    unity_host::UnityHost host(options);
    if (!host.Load(settings.plugin)) {
        std::fprintf(stderr, "cannot load %s: %s\n", settings.plugin.c_str(), host.LastError().c_str());
        return 1;
    }
    // Neither result is checked; the run goes on, and the readiness check at exit reports a link
    // that never came up.
    host.Initialize();
    host.Start();
    // The input subsystem's Start marks the preview disconnected: connect after it.
    const unity_host::PreviewSettings& preview = settings.preview;
    if (!host.ConnectDirectPreview(preview.address.c_str(), preview.port, preview.fps, preview.resolution)) {
        std::fprintf(stderr, "the plug-in refused to connect the preview to %s:%d\n", preview.address.c_str(),
                     preview.port);
        return 1;
    }
    std::printf("preview connecting to %s:%d at %d fps, %d x %d per eye\n", preview.address.c_str(), preview.port,
                preview.fps, preview.resolution, preview.resolution);

    using Clock = std::chrono::steady_clock;
    // At 90 fps this is 1/90 s, about 11.1 ms, converted to steady_clock ticks.
    const auto framePeriod = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / settings.unityFps));
    const auto start = Clock::now();
    // nextFrame advances by fixed periods from start rather than from now, so a slow frame is
    // caught up by shorter sleeps; sleep_until on a time already past returns at once.
    auto nextFrame = start;
    auto nextReport = start + std::chrono::seconds(1);
    bool everReady = false;
    while (!s_Quit) {
        host.Frame();
        const auto now = Clock::now();
        // Readiness is polled every frame so that even a brief ready spell counts toward the exit
        // code.
        const bool ready = host.Core().clientIsReady != nullptr && host.Core().clientIsReady();
        everReady = everReady || ready;
        // nextReport also steps by exactly one second, so reports stay on whole-second marks; a
        // report at 1.003 s prints as "1 s".
        if (now >= nextReport) {
            const double elapsed = std::chrono::duration<double>(now - start).count();
            // Until the link is up Unity holds no pose: say so rather than print zeros.
            const std::string devices =
                ready ? host.Record().DescribeDevices()
                      : "link not ready: trying to connect to " + preview.address + ":" + std::to_string(preview.port) +
                            "\n";
            std::printf("--- %.0f s\n%s%s\n", elapsed, devices.c_str(), DescribeDisplay(host).c_str());
            std::fflush(stdout);
            nextReport += std::chrono::seconds(1);
        }
        // The check comes after the frame and the report, so the final frame still runs; with
        // seconds at 0 this never breaks.
        if (settings.seconds > 0 && now - start >= std::chrono::duration<double>(settings.seconds)) break;
        nextFrame += framePeriod;
        std::this_thread::sleep_until(nextFrame);
    }
    // The graphics thread finishes every posted frame before the subsystems are stopped and the
    // library is unloaded.
    host.SyncGraphics();
    host.Stop();
    host.Shutdown();
    host.Unload();
    // Teardown has already run, yet the exit status is still 1 if the link was never ready;
    // otherwise it is 0.
    if (!everReady) {
        std::fprintf(stderr,
                     "the link to the headset service at %s:%d never became ready; is a service listening there?\n",
                     preview.address.c_str(), preview.port);
        return 1;
    }
    return 0;
}
