/*
 * Turns the command line into RunOptions. Each option except --help takes the next argument as its
 * value, and a later option overwrites an earlier one that sets the same field: --seconds and
 * --minutes both write seconds. Fractional numbers are parsed strictly and range-checked on the
 * spot. Whole numbers (fps, resolution, port) are only parsed here and get their range checks at
 * the end from the preview settings check, after the rule against restarts with an outside
 * service. Every refusal is a std::invalid_argument whose message names the option.
 */
#include "RunOptions.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace preview {

// The ranges it states for --seconds, --minutes, --restart-every and --recovery-limit are the ones
// ParseRunOptions passes to ParseNumber.
const char* const kUsage =
    "usage: vesk_preview [--seconds S | --minutes M] [--fps N] [--resolution R] [--output DIR]\n"
    "                    [--encoder auto|nvenc] [--address A] [--port P] [--restart-every S]\n"
    "                    [--recovery-limit S]\n"
    "  Runs the preview as a Unity application does: a headset service of its own on a free local\n"
    "  port, the Unity host loading the plug-in and the core, the moving test scene rendered into\n"
    "  both eyes, every frame composited, encoded and sent to the service. Prints one progress line\n"
    "  a second and a summary; writes the received stream and its first and last pictures.\n"
    "  --seconds S        how long to stream, 1 to 86400 (default 10)\n"
    "  --minutes M        the same in minutes, for a long run\n"
    "  --fps N            preview frame rate, 1 to 240 (default 72)\n"
    "  --resolution R     pixels per eye edge, even, 16 to 4096 (default 1440)\n"
    "  --output DIR       where the stream, the pictures and the core's log go (default preview_output)\n"
    "  --encoder E        auto: the one the core picks (AMF first); nvenc: as on a machine without\n"
    "                     the AMF runtime (default auto)\n"
    "  --address A        stream to a headset service already running at A instead (default port 45999)\n"
    "  --port P           its port, 1 to 65535\n"
    "  --restart-every S  soak: stop the service every S seconds, 2 to 3600, and start it again half\n"
    "                     a second later (a restart waits for the last one to be recovered from); the\n"
    "                     preview must recover each time: a frame on the new connection decodes\n"
    "                     within the recovery limit of the service listening again, from its first\n"
    "                     frame on\n"
    "  --recovery-limit S the recovery limit, 0.5 to 60 (default 2.5)\n"
    "  Exits 0 when every check of the summary holds, 1 when one does not, 2 on a bad option.\n";

namespace {

// Accepts the text only when strtod consumes all of it, reports no range error, gives a finite
// value and that value lies within [low, high] inclusive. For low 0.5 and high 60, "2.5" gives
// 2.5, while "2.5s", "inf" and "0.4" throw with the option, range and text in the message.
double ParseNumber(const std::string& option, const std::string& text, double low, double high) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The empty test is needed because strtod on "" leaves end at the terminator, which would
    // otherwise pass the end check.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value < low || value > high) {
        char range[128];
        std::snprintf(range, sizeof(range), "%s must be a number from %g to %g (got '%s')", option.c_str(), low, high,
                      text.c_str());
        throw std::invalid_argument(range);
    }
    return value;
}

// Whole numbers; the range itself is checked with the others.
int ParseWhole(const std::string& option, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    // strtol yields a long, which can be wider than int, so the value is also checked against
    // int's limits before the cast; where long is 64 bits, "3000000000" parses but is refused.
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX) {
        throw std::invalid_argument(option + " must be a whole number (got '" + text + "')");
    }
    return static_cast<int>(value);
}

}  // namespace

RunOptions ParseRunOptions(int argc, const char* const* argv) {
    RunOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Help ends parsing at once: options after it are neither read nor checked, but a bad
        // option before it has already thrown.
        if (option == "--help" || option == "-h") {
            options.help = true;
            return options;
        }
        // Anything not starting with "--", including the bare "--", is refused before a value is
        // taken; an unknown name with the right prefix is refused only after its value is
        // consumed.
        if (option.rfind("--", 0) != 0 || option.size() == 2) throw std::invalid_argument("unknown option " + option);
        // The value is whatever argument comes next, even one that begins with "--".
        if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
        const std::string value = argv[++i];
        if (option == "--seconds")
            options.seconds = ParseNumber(option, value, 1, 86400);
        else if (option == "--minutes")
            options.seconds = 60 * ParseNumber(option, value, 0.1, 1440);
        else if (option == "--fps")
            options.preview.fps = ParseWhole(option, value);
        else if (option == "--resolution")
            options.preview.resolution = ParseWhole(option, value);
        else if (option == "--output") {
            if (value.empty()) throw std::invalid_argument("--output must name a folder");
            options.output = value;
        } else if (option == "--encoder") {
            if (value != "auto" && value != "nvenc")
                throw std::invalid_argument("--encoder must be auto or nvenc (got '" + value + "')");
            // "auto" leaves nvenc false, so the core picks the encoder.
            options.nvenc = value == "nvenc";
        } else if (option == "--address") {
            options.preview.address = value;
            // Either --address or --port alone marks the service as outside; the other keeps
            // PreviewSettings' default.
            options.outsideService = true;
        } else if (option == "--port") {
            options.preview.port = ParseWhole(option, value);
            options.outsideService = true;
        } else if (option == "--restart-every") {
            options.restartEvery = ParseNumber(option, value, 2, 3600);
        } else if (option == "--recovery-limit") {
            options.recoveryLimit = ParseNumber(option, value, 0.5, 60);
        } else {
            throw std::invalid_argument("unknown option " + option);
        }
    }
    // Checked after the loop, so the order of the options does not matter.
    if (options.outsideService && options.restartEvery > 0)
        throw std::invalid_argument(
            "--restart-every restarts the program's own service: it does not go with --address or --port");
    // A non-empty answer from CheckPreviewSettings is the refusal message, thrown as is.
    const std::string refused = unity_host::CheckPreviewSettings(options.preview);
    if (!refused.empty()) throw std::invalid_argument(refused);
    return options;
}

}  // namespace preview
