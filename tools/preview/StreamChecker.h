// Checks the stream the headset service receives, frame by frame as it arrives, on a thread of
// its own: writes it to a raw H.264 file, decodes each connection's stream from its first frame
// with libavcodec, reads each picture's pose stamps against the pose the frame carries, and keeps
// the first and last pictures as PNG files.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "H264Decoder.h"
#include "ServiceRecords.h"

namespace vesk::headset {
class StreamFile;
}

namespace preview {

// What the frames of one connection showed.
struct ConnectionStream {
    uint64_t connection = 0;
    uint64_t frames = 0;
    uint64_t decoded = 0;
    int firstNalType = -1;
    bool firstFrameDecoded = false;
    int64_t firstArrivalNs = 0;
    int64_t firstDecodedArrivalNs = 0;  // 0 when none decoded
};

struct StreamReport {
    uint64_t received = 0;
    uint64_t decoded = 0;
    bool posesCheckable = false;  // the eyes are large enough to carry a readable stamp
    uint64_t poseMatched = 0;     // both eyes show the frame's own pose, left eye on the left
    uint64_t bytes = 0;
    int64_t firstArrivalNs = 0;
    int64_t lastArrivalNs = 0;
    std::vector<double> poseToArrivalMs;  // fetch of each frame's pose to its complete arrival, sorted
    std::vector<ConnectionStream> connections;
    std::vector<std::string> failures;  // the first few frames that did not decode or showed another pose
    std::string firstPng, lastPng;      // written, or empty
    std::string pngError;

    uint64_t Undecodable() const { return received - decoded; }
};

class StreamChecker {
public:
    struct Options {
        int eyeResolution = 0;
        std::string streamPath;  // raw H.264
        std::string firstPng;
        std::string lastPng;
    };

    // Throws std::runtime_error naming the stream file when it cannot be written.
    explicit StreamChecker(Options options);
    ~StreamChecker();
    StreamChecker(const StreamChecker&) = delete;
    StreamChecker& operator=(const StreamChecker&) = delete;

    // Any thread. Waits while the checker is far behind, so memory stays bounded.
    void Add(const vesk::headset::FrameRecord& frame);
    // Checks what is queued, writes the pictures and reports.
    StreamReport Finish();

private:
    void Run();
    void Check(const vesk::headset::FrameRecord& frame);
    void Fail(const vesk::headset::FrameRecord& frame, const std::string& why);

    const Options m_Options;
    std::unique_ptr<vesk::headset::StreamFile> m_File;

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<vesk::headset::FrameRecord> m_Queue;
    bool m_Finishing = false;

    // The checking thread's own.
    std::unique_ptr<vesk::streamcheck::H264Decoder> m_Decoder;
    bool m_LastDecoded = false;
    StreamReport m_Report;
    std::thread m_Thread;
};

}  // namespace preview
