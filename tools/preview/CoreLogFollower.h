// Follows the core's log file as it grows (and rotates) and counts what its lines tell about
// the frames: packets queued for the service, packets the send queue dropped, frames sent, and
// which encoder started.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace preview {

struct CoreLogCounts {
    uint64_t queued = 0;   // packets given a frame index for the service
    uint64_t dropped = 0;  // packets the send queue said it skipped
    uint64_t sent = 0;     // frames the link sent whole
    uint64_t sendErrors = 0;
    std::string encoder;  // "AMF", "NVENC", a failure, or empty before an encoder started
    uint64_t Encoded() const { return queued + dropped; }
};

class CoreLogFollower {
public:
    // Lines already in the file are not counted. The core writes its log in blocks, so the counts
    // trail the frames by a fraction of a second until the core closes its log.
    explicit CoreLogFollower(std::string path);
    ~CoreLogFollower();
    CoreLogFollower(const CoreLogFollower&) = delete;
    CoreLogFollower& operator=(const CoreLogFollower&) = delete;

    // Reads what has been written since the last call.
    void Poll();
    const CoreLogCounts& Counts() const { return m_Counts; }
    const std::string& Path() const { return m_Path; }

private:
    void ReadToEnd();
    void Count(const std::string& line);

    const std::string m_Path;
    int m_Fd = -1;
    ino_t m_Inode = 0;
    std::string m_Partial;
    CoreLogCounts m_Counts;
};

}  // namespace preview
