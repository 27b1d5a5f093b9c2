/*
 * Turns the service's argv into a CommandLine, filling only what the options name and leaving the
 * struct's defaults for the rest. Options may be written "--opt value" or "--opt=value"; a later
 * one of the same name overrides an earlier one. Every malformed or unknown option throws
 * std::invalid_argument with a message naming it.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace vesk::headset {

const char* const kUsage =
    "usage: vesk_headset_service [--address ADDRESS] [--port PORT] [--record FILE] [--frames]\n"
    "  Serves VeskSdkService (Thrift binary protocol over TCP) as a simulated headset.\n"
    "  --address ADDRESS  address to listen on (default 127.0.0.1)\n"
    "  --port PORT        port to listen on, 0 for a free one (default 45999)\n"
    "  --record FILE      write the video frames received to FILE as a raw H.264 stream\n"
    "  --frames           print a line for every frame received: size, NAL type, pose time stamp\n"
    "                     and how long after that pose it arrived\n"
    "  Prints the port it listens on, then one status line a second; stops on SIGINT or SIGTERM.\n";

namespace {

int ParsePort(const std::string& text) {
    char* end = nullptr;
    // Cleared first so that an ERANGE seen below comes from this strtol call and not from an
    // earlier one.
    errno = 0;
    long port = std::strtol(text.c_str(), &end, 10);
    // strtol leaves end at the first unparsed character, so "80x" fails on *end and "" needs its
    // own check. "-1" and "70000" fail the range test, and strtol's leading whitespace or '+' are
    // accepted.
    if (text.empty() || *end != '\0' || errno != 0 || port < 0 || port > 65535) {
        throw std::invalid_argument("not a port number (0 to 65535): '" + text + "'");
    }
    return static_cast<int>(port);
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        std::string value;
        bool hasValue = false;
        // Only "--" options are split at their first '=': "--port=8080" gives option "--port" and
        // value "8080", while "-h=1" stays whole and is unknown.
        if (auto equals = option.find('='); option.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
            hasValue = true;
        }
        // Help does not stop the parse, so a bad option after it still throws.
        if (option == "-h" || option == "--help") {
            result.help = true;
            continue;
        }
        if (option == "--frames") {
            if (hasValue) throw std::invalid_argument("--frames takes no value");
            result.frameLines = true;
            continue;
        }
        if (option != "--address" && option != "--port" && option != "--record") {
            throw std::invalid_argument("unknown option '" + option + "'");
        }
        if (!hasValue) {
            if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
            // The next argument is taken as it stands, even one starting with "--": "--address
            // --port" sets the address to "--port". ++i skips it in the loop.
            value = argv[++i];
        }
        if (option == "--address" || option == "--record") {
            if (value.empty()) throw std::invalid_argument(option + " needs a value");
            if (option == "--address") {
                result.address = value;
            } else {
                result.record = value;
            }
        } else {
            // An empty port reaches ParsePort, which rejects it.
            result.port = ParsePort(value);
        }
    }
    return result;
}

}  // namespace vesk::headset
