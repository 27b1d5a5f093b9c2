/*
 * Formats one readable line per frame and appends frame packets to a raw stream file. The file is
 * shared by every connection, so a mutex holds each write and the failure flag together.
 */
#include "FrameLog.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vesk::headset {

std::string FrameLine(const FrameRecord& frame) {
    // Arrival minus pose stamp in nanoseconds, scaled to milliseconds: 23,400,000 ns gives 23.4.
    // It is negative when a scripted pose stamp lies after the arrival.
    const double ageMs = static_cast<double>(frame.arrivalNs - frame.headPos.poseTimeStampNs) / 1e6;
    char line[200];
    std::snprintf(line, sizeof(line),
                  "frame %lld on connection %llu: %zu bytes, NAL %d, pose %lld ns, arrived %.1f ms after it",
                  static_cast<long long>(frame.frameIndex), static_cast<unsigned long long>(frame.connection),
                  frame.bytes.size(), frame.nalType, static_cast<long long>(frame.headPos.poseTimeStampNs), ageMs);
    return line;
}

StreamFile::StreamFile(const std::string& path) : mPath(path) {
    mFile = std::fopen(path.c_str(), "wb");
    // errno is read right after fopen fails, before anything else can change it.
    if (mFile == nullptr) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

StreamFile::~StreamFile() {
    if (mFile != nullptr) std::fclose(mFile);
}

void StreamFile::Write(const FrameRecord& frame) {
    // Held across the write and flush so packets from several connections never interleave inside
    // one another.
    std::lock_guard<std::mutex> lock(mMutex);
    // After the first failure later frames are dropped, so the error is printed only once.
    if (mFailed) return;
    if (std::fwrite(frame.bytes.data(), 1, frame.bytes.size(), mFile) != frame.bytes.size() ||
        std::fflush(mFile) != 0) {
        mFailed = true;
        std::fprintf(stderr, "vesk_headset_service: cannot write %s: %s\n", mPath.c_str(), std::strerror(errno));
    }
}

bool StreamFile::Good() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return !mFailed;
}

}  // namespace vesk::headset
