// What the headset service can say and keep about each frame it receives: a line a user can read,
// and the stream written to a raw H.264 file as it arrives.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "ServiceRecords.h"

namespace vesk::headset {

// E.g. "frame 17 on connection 1: 51234 bytes, NAL 5, pose 1234567890123 ns, arrived 23.4 ms after it".
std::string FrameLine(const FrameRecord& frame);

// Appends every frame's packet, as it arrives, to one file: concatenated Annex B packets make a
// raw H.264 stream a player or decoder opens as it is. Safe to feed from several threads.
class StreamFile {
public:
    // Creates or truncates the file; throws std::runtime_error naming it when that fails.
    explicit StreamFile(const std::string& path);
    ~StreamFile();
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;

    // Written through to the file, so a stream cut off by a crash ends after a whole packet.
    void Write(const FrameRecord& frame);
    // False once a write has failed; the error goes to standard error once.
    bool Good() const;

private:
    mutable std::mutex mMutex;
    std::FILE* mFile = nullptr;
    std::string mPath;
    bool mFailed = false;
};

}  // namespace vesk::headset
