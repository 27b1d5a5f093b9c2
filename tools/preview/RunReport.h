// What vesk_preview prints: one progress line a second, and the summary with its verdict.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CoreLogFollower.h"
#include "RunOptions.h"
#include "StreamChecker.h"

namespace preview {

constexpr double kTargetMbps = 50;

struct Progress {
    double seconds = 0;
    uint64_t rendered = 0;
    uint64_t handedOver = 0;
    CoreLogCounts log;
    std::optional<uint64_t> received;  // none with an outside service
    double framesPerSecond = 0;
    bool linkReady = false;
    std::string target;  // address:port the link connects to
    uint64_t residentBytes = 0;
};

std::string ProgressLine(const Progress& progress);

struct Restart {
    int64_t listeningNs = 0;  // CLOCK_MONOTONIC when the service listened again
    // Until a frame of the next connection decoded; -1: never. Recovered when within the
    // options' recovery limit; that connection's first frame must decode as well.
    double recoverySeconds = -1;
    bool firstFrameDecoded = false;
    int firstNalType = -1;  // of that first frame; -1: no frame came
};

struct RunSummary {
    RunOptions options;
    std::string target;
    double streamedSeconds = 0;
    uint64_t rendered = 0;
    uint64_t handedOver = 0;
    CoreLogCounts log;
    bool everReady = false;
    std::optional<StreamReport> stream;  // none with an outside service
    std::vector<Restart> restarts;
    uint64_t residentAtStart = 0;
    uint64_t residentAtFirstFrame = 0;
    uint64_t residentAtEnd = 0;
    std::string logPath;
    std::string streamPath;
    std::string thriftPath;  // where the Thrift library's messages went; empty: not taken
    uint64_t thriftMessages = 0;
};

// Matches each restart with the connection that followed it.
void MatchRecoveries(std::vector<Restart>& restarts, const std::vector<ConnectionStream>& connections);

// The summary's lines, the verdict last; problems gets one line for each check that failed.
std::string SummaryText(const RunSummary& summary, std::vector<std::string>& problems);

}  // namespace preview
