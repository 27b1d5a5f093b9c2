/*
 * Formats what vesk_preview prints: a one-line progress snapshot, and a summary that writes its
 * lines while appending a problem for each failed check. Before the summary is written,
 * MatchRecoveries pairs each restart of the service with the first connection whose first frame
 * arrived after it. From that connection it copies the first frame's result and the time from
 * listening again to the first decoded frame. SummaryText reads the summary only. The problems
 * vector, if non-empty at the end, turns the verdict line into FAILED and lists each entry. With
 * an outside service there is no stream report, so only the sent count is judged.
 */
#include "RunReport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>

namespace preview {

namespace {

// All three arguments are doubles, so each format given here may use only floating conversions;
// text past 255 characters is cut off by snprintf.
std::string Format(const char* format, double a, double b = 0, double c = 0) {
    char text[256];
    std::snprintf(text, sizeof(text), format, a, b, c);
    return text;
}

// Nearest-rank percentile of an already sorted vector: index is ceil(fraction × n) − 1, clamped to
// the last element. With n = 10, 0.5 gives index 4 (the fifth value) and 0.99 gives ceil(9.9) − 1
// = 9, the last; an empty vector gives 0.
double Percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const size_t index = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size()))) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

double Mib(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

// The received count is printed only when our own service counts it; while the link is not ready
// the line names the address it is trying.
std::string ProgressLine(const Progress& p) {
    std::ostringstream line;
    line << Format("%4.0f s", p.seconds) << "  rendered " << p.rendered << ", handed over " << p.handedOver
         << ", encoded " << p.log.Encoded() << ", sent " << p.log.sent << ", received ";
    if (p.received)
        line << *p.received;
    else
        line << "(outside service)";
    line << Format(", %.1f frames/s", p.framesPerSecond) << ", encoder "
         << (p.log.encoder.empty() ? "not started" : p.log.encoder);
    line << Format(", %.0f MiB", Mib(p.residentBytes));
    if (p.linkReady)
        line << ", link ready";
    else
        line << ", link not ready: connecting to " << p.target;
    return line.str();
}

void MatchRecoveries(std::vector<Restart>& restarts, const std::vector<ConnectionStream>& connections) {
    for (size_t i = 0; i < restarts.size(); ++i) {
        Restart& restart = restarts[i];
        // Each restart's window runs from its own listening time up to the next restart's, or
        // without end for the last; restarts must be in listening order for the windows to be
        // right.
        const int64_t nextRestart = i + 1 < restarts.size() ? restarts[i + 1].listeningNs : INT64_MAX;
        for (const ConnectionStream& stream : connections) {
            // The first connection in the list whose first frame falls in the window is taken;
            // restarts with none keep their defaults (recoverySeconds −1, firstNalType −1).
            if (stream.firstArrivalNs < restart.listeningNs || stream.firstArrivalNs >= nextRestart) continue;
            restart.firstFrameDecoded = stream.firstFrameDecoded;
            restart.firstNalType = stream.firstNalType;
            // A firstDecodedArrivalNs of 0 means no frame of that connection decoded, so
            // recoverySeconds stays −1. Listening again at 10.0 s with the first decoded frame
            // arriving at 10.8 s gives 0.8.
            if (stream.firstDecodedArrivalNs != 0)
                restart.recoverySeconds = static_cast<double>(stream.firstDecodedArrivalNs - restart.listeningNs) / 1e9;
            break;
        }
    }
}

std::string SummaryText(const RunSummary& s, std::vector<std::string>& problems) {
    std::ostringstream out;
    const RunOptions& o = s.options;
    const int res = o.preview.resolution;
    out << "==== summary\n";
    out << "run          " << Format("%.1f s", s.streamedSeconds) << " at " << o.preview.fps << " frames/s, " << res
        << " x " << res << " per eye (" << 2 * res << " x " << res << " pictures), encoder "
        << (s.log.encoder.empty() ? "never started" : s.log.encoder) << ", service " << s.target
        << (o.outsideService ? " (outside)" : " (our own)") << "\n";
    out << "frames       rendered " << s.rendered << ", handed over " << s.handedOver << ", encoded " << s.log.Encoded()
        << " (dropped by the send queue " << s.log.dropped << "), sent " << s.log.sent;
    if (s.stream) out << ", received " << s.stream->received;
    out << "\n";

    // Checked whether the service is ours or outside.
    if (!s.everReady) problems.push_back("the link to the headset service at " + s.target + " never became ready");
    if (s.stream) {
        const StreamReport& r = *s.stream;
        out << "decoded      " << r.decoded << " of " << r.received << " received";
        if (r.unchecked > 0) {
            out << " (" << r.unchecked << " not checked)";
            problems.push_back(std::to_string(r.unchecked) +
                               " received frames were not checked: checking fell more than " +
                               Format("%.0f MiB", Mib(r.waitingLimitBytes)) +
                               " behind, and they are not in the stream file either");
        }
        if (r.Undecodable() > 0) {
            out << " (" << r.Undecodable() << " undecodable)";
            problems.push_back(std::to_string(r.Undecodable()) + " received frames did not decode");
        }
        out << "\n";
        if (r.posesCheckable) {
            out << "own pose     " << r.poseMatched << " of " << r.decoded << " decoded show the pose they carry\n";
            if (r.poseMatched < r.decoded)
                problems.push_back(std::to_string(r.decoded - r.poseMatched) +
                                   " frames show another pose than they carry");
        } else {
            out << "own pose     not checked: eyes of " << res << " px are too small to carry a readable stamp\n";
        }
        for (const std::string& failure : r.failures) out << "             " << failure << "\n";
        if (r.received == 0) problems.push_back("the service received no frame");
        // First-to-last arrival time. With one frame, or all arriving at once, it is 0, and the
        // rate lines are skipped so nothing divides by zero.
        const double span = static_cast<double>(r.lastArrivalNs - r.firstArrivalNs) / 1e9;
        if (r.received > 1 && span > 0) {
            // received − 1 counts the intervals between arrivals: 721 frames over a 10 s span give
            // 72.0 frames/s.
            const double fps = static_cast<double>(r.received - 1) / span;
            out << "frame rate   "
                << Format("%.1f frames/s received of %.0f asked (%.0f%%)", fps, o.preview.fps,
                          100.0 * fps / o.preview.fps)
                << "\n";
            // The span is widened by one frame period so the last frame's bytes get a period too.
            // 62,500,000 bytes over a 9.9 s span at 10 frames/s give 500 Mbit over 10 s, 50
            // Mbit/s.
            const double mbps = static_cast<double>(r.bytes) * 8 / 1e6 / (span + 1.0 / o.preview.fps);
            out << "bit rate     " << Format("%.1f Mbit/s, against %.0f Mbit/s asked of the encoder", mbps, kTargetMbps)
                << "\n";
            out << "pose fetch to arrival at the service: "
                << Format("p50 %.1f ms, p99 %.1f ms", Percentile(r.poseToArrivalMs, 0.5),
                          Percentile(r.poseToArrivalMs, 0.99))
                << "\n";
        }
        // Only when at least one frame was checked, so the average per frame never divides by
        // zero.
        if (r.Checked() > 0) {
            out << "checking     "
                << Format("%.2f ms a frame", 1e3 * r.checkingSeconds / static_cast<double>(r.Checked()));
            if (r.received > 1 && span > 0)
                out << Format(", frames arrived every %.1f ms", 1e3 * span / static_cast<double>(r.received - 1));
            out << "; at most " << r.mostWaiting << " waited to be checked"
                << Format(" (%.1f MiB)", Mib(r.mostWaitingBytes)) << "\n";
        }
    } else {
        // Without a receiving side, the rate shown is frames sent over the streamed time, 0 when
        // no time streamed.
        out << "received     not known: the service is outside; frame rate sent "
            << Format("%.1f frames/s of %.0f asked", s.streamedSeconds > 0 ? s.log.sent / s.streamedSeconds : 0.0,
                      o.preview.fps)
            << "\n";
        if (s.log.sent == 0) problems.push_back("no frame was sent");
    }

    if (o.restartEvery > 0) {
        size_t recovered = 0;
        double slowest = 0;
        for (size_t i = 0; i < s.restarts.size(); ++i) {
            const Restart& restart = s.restarts[i];
            const std::string which = "restart " + std::to_string(i + 1) + ": ";
            // A restart counts as recovered only with recoverySeconds in [0, limit]; −1 (never) is
            // neither recovered nor the slowest.
            const bool inTime = restart.recoverySeconds >= 0 && restart.recoverySeconds <= o.recoveryLimit;
            if (inTime) ++recovered;
            if (restart.recoverySeconds > slowest) slowest = restart.recoverySeconds;
            if (restart.recoverySeconds < 0)
                problems.push_back(which + "no frame decoded before the next restart or the end");
            else if (!inTime)
                problems.push_back(which + Format("recovered only after %.2f s", restart.recoverySeconds));
            // The new connection's stream must decode from its first frame on.
            if (restart.firstNalType >= 0 && !restart.firstFrameDecoded) {
                problems.push_back(which + "the first frame after it (NAL " + std::to_string(restart.firstNalType) +
                                   ") did not decode");
            }
        }
        out << "soak         " << s.restarts.size() << " restarts, " << recovered << " recovered within "
            << Format("%.1f s (slowest %.2f s)", o.recoveryLimit, slowest) << "\n";
    }
    out << "memory       resident "
        << Format("%.0f MiB at start-up, %.0f MiB at the first frame, %.0f MiB at the end", Mib(s.residentAtStart),
                  Mib(s.residentAtFirstFrame), Mib(s.residentAtEnd))
        << "\n";
    out << "log          " << s.logPath << "\n";
    // An empty thriftPath means those messages were not taken, and the line is left out.
    if (!s.thriftPath.empty())
        out << "thrift       " << s.thriftMessages << " messages of the Thrift library, in " << s.thriftPath << "\n";
    if (s.stream) {
        out << "stream       " << s.streamPath << "\n";
        out << "pictures     " << (s.stream->firstPng.empty() ? "(no first picture)" : s.stream->firstPng) << ", "
            << (s.stream->lastPng.empty() ? "(no last picture)" : s.stream->lastPng);
        if (!s.stream->pngError.empty()) out << " (" << s.stream->pngError << ")";
        out << "\n";
    }
    // The verdict counts every entry in problems, including any the caller put there before.
    if (problems.empty()) {
        out << "result       every check holds\n";
    } else {
        out << "result       FAILED\n";
        for (const std::string& problem : problems) out << "  - " << problem << "\n";
    }
    return out.str();
}

}  // namespace preview
