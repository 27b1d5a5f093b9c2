// Checks the stream the headset service receives, frame by frame, on a thread of its own (below
// the pipeline's priority) that never holds up the service: writes it to a raw H.264 file,
// decodes each connection's stream from its first frame with libavcodec, reads each picture's
// pose stamps against the pose the frame carries, and keeps the first and last pictures as PNG
// files.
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

    // The last frames received once checking had fallen further behind than its memory bound:
    // neither checked nor written to the stream file.
    uint64_t unchecked = 0;
    uint64_t waitingLimitBytes = 0;
    double checkingSeconds = 0;  // the checking thread's time on the frames it checked
    uint64_t mostWaiting = 0;    // frames received but not yet checked, at most
    uint64_t mostWaitingBytes = 0;

    uint64_t Checked() const { return received - unchecked; }
    uint64_t Undecodable() const { return Checked() - decoded; }
};

class StreamChecker {
public:
    struct Options {
        int eyeResolution = 0;
        std::string streamPath;  // raw H.264
        std::string firstPng;
        std::string lastPng;
        // What frames waiting to be checked may hold (packets and records). Some 70,000 frames of
        // the default scene, or 40 s of a 50 Mbit/s stream at 72 frames/s.
        uint64_t waitingLimitBytes = uint64_t{256} << 20;
    };

    // Throws std::runtime_error naming the stream file when it cannot be written.
    explicit StreamChecker(Options options);
    ~StreamChecker();
    StreamChecker(const StreamChecker&) = delete;
    StreamChecker& operator=(const StreamChecker&) = delete;

    // Any thread; never waits for checking. Records the frame's arrival and leaves it to be
    // checked; past the memory bound it and every later frame are only counted (unchecked).
    void Add(const vesk::headset::FrameRecord& frame);
    // Waits until every frame left to it is checked, writes the last picture and reports.
    StreamReport Finish();

private:
    void Run();
    void Check(const vesk::headset::FrameRecord& frame);
    void Fail(const vesk::headset::FrameRecord& frame, const std::string& why);
    void WritePicture(const std::string& path, std::string& written);

    const Options m_Options;
    std::unique_ptr<vesk::headset::StreamFile> m_File;

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<vesk::headset::FrameRecord> m_Queue;
    uint64_t m_WaitingBytes = 0;
    bool m_Finishing = false;
    StreamReport m_Arrivals;  // what Add records: counts, bytes, arrival times, the backlog

    // The checking thread's own.
    std::unique_ptr<vesk::streamcheck::H264Decoder> m_Decoder;
    bool m_LastDecoded = false;
    StreamReport m_Report;
    std::thread m_Thread;
};

}  // namespace preview
