/*
 * Checks the frames a headset service receives on a thread of its own, so receiving never waits
 * for decoding. Add copies each frame and counts its arrival under the mutex, queuing it unless
 * the bytes waiting would pass the limit. Run takes frames off the queue in arrival order, and
 * Check writes each one to the stream file, decodes it with a decoder made fresh for each
 * connection, and compares the stamps in the picture with the pose the frame carries. Finish (or
 * the destructor) stops the thread once the queue is empty, writes the last picture, and merges
 * the counts kept by Add into the report Check built.
 */
#include "StreamChecker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "AnnexB.h"
#include "FrameLog.h"
#include "PngFile.h"
#include "SceneLayout.h"
#include "StampReader.h"

namespace preview {

namespace {

// Only the first five failure lines are kept; the decoded and matched counts still cover every
// frame.
constexpr size_t kMaxFailuresListed = 5;
// Below the pipeline's threads (nice 0), which decide the frame rate and the pose's age.
constexpr int kCheckingNice = 10;

std::string Describe(const vesk::scene::EyeStamp& stamp) {
    return std::string(stamp.eye == 0 ? "left" : "right") + " eye, pose " + std::to_string(stamp.poseTimeStampNs);
}

// What a waiting frame holds in memory.
uint64_t WaitingSize(const vesk::headset::FrameRecord& frame) { return sizeof(frame) + frame.bytes.size(); }

}  // namespace

StreamChecker::StreamChecker(Options options)
    : m_Options(std::move(options)), m_File(std::make_unique<vesk::headset::StreamFile>(m_Options.streamPath)) {
    // Whether poses can be checked is decided once, from the eye size.
    m_Report.posesCheckable = vesk::scene::EyeLayout(m_Options.eyeResolution).CarriesStamp();
    m_Arrivals.waitingLimitBytes = m_Options.waitingLimitBytes;
    // Started last, once the options, file and report are set, because Run may begin at once.
    m_Thread = std::thread([this] { Run(); });
}

// The same stop as Finish, without the merge; after Finish the thread is no longer joinable and
// the join is skipped.
StreamChecker::~StreamChecker() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Finishing = true;
    }
    m_Changed.notify_all();
    if (m_Thread.joinable()) m_Thread.join();
}

void StreamChecker::Add(const vesk::headset::FrameRecord& frame) {
    // The frame and its bytes are copied before the lock is taken, keeping that work outside the
    // mutex.
    vesk::headset::FrameRecord copy = frame;
    const uint64_t size = WaitingSize(copy);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        StreamReport& arrivals = m_Arrivals;
        if (arrivals.received == 0) arrivals.firstArrivalNs = copy.arrivalNs;
        ++arrivals.received;
        arrivals.lastArrivalNs = copy.arrivalNs;
        arrivals.bytes += copy.bytes.size();
        // Pose age in milliseconds: arrival at 1,020,000,000 ns with the pose fetched at
        // 1,000,000,000 ns gives 20 ms.
        arrivals.poseToArrivalMs.push_back(static_cast<double>(copy.arrivalNs - copy.headPos.poseFetchTimeNs) / 1e6);
        // Once one frame is left out, the frames after it could not decode: checking stops there.
        if (arrivals.unchecked > 0 || m_WaitingBytes + size > m_Options.waitingLimitBytes) {
            // Once any frame is left unchecked, every later frame is too, even after the queue
            // empties.
            ++arrivals.unchecked;
            return;
        }
        // Reserved here and released by Run only after Check, so the limit covers the frame being
        // checked as well as the queued ones.
        m_WaitingBytes += size;
        m_Queue.push_back(std::move(copy));
        arrivals.mostWaiting = std::max<uint64_t>(arrivals.mostWaiting, m_Queue.size());
        arrivals.mostWaitingBytes = std::max(arrivals.mostWaitingBytes, m_WaitingBytes);
    }
    m_Changed.notify_all();
}

void StreamChecker::Run() {
    // When processors are short the stream goes first; the frames wait in memory meanwhile.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kCheckingNice);
    using Clock = std::chrono::steady_clock;
    Clock::duration busy{};
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (true) {
        // The loop breaks only on an empty queue, so frames queued before finishing are still
        // checked.
        m_Changed.wait(lock, [this] { return !m_Queue.empty() || m_Finishing; });
        if (m_Queue.empty()) break;
        vesk::headset::FrameRecord frame = std::move(m_Queue.front());
        m_Queue.pop_front();
        // Unlocked during Check, so Add can keep queuing meanwhile.
        lock.unlock();
        const Clock::time_point start = Clock::now();
        Check(frame);
        busy += Clock::now() - start;
        lock.lock();
        // Released only now: the frame was in memory until checked.
        m_WaitingBytes -= WaitingSize(frame);
    }
    // Only time spent inside Check counts, not time waiting for frames.
    m_Report.checkingSeconds = std::chrono::duration<double>(busy).count();
}

StreamReport StreamChecker::Finish() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Finishing = true;
    }
    m_Changed.notify_all();
    if (m_Thread.joinable()) m_Thread.join();

    // The last received frame's picture is the current decoder's, if that frame decoded.
    if (m_Decoder && m_LastDecoded) WritePicture(m_Options.lastPng, m_Report.lastPng);
    if (!m_File->Good()) m_Report.failures.push_back("cannot write " + m_Options.streamPath);

    // m_Arrivals is guarded by the mutex Add takes.
    std::lock_guard<std::mutex> lock(m_Mutex);
    StreamReport& report = m_Report;
    report.received = m_Arrivals.received;
    report.bytes = m_Arrivals.bytes;
    report.firstArrivalNs = m_Arrivals.firstArrivalNs;
    report.lastArrivalNs = m_Arrivals.lastArrivalNs;
    report.poseToArrivalMs = std::move(m_Arrivals.poseToArrivalMs);
    // Sorted for the percentiles the summary takes.
    std::sort(report.poseToArrivalMs.begin(), report.poseToArrivalMs.end());
    report.unchecked = m_Arrivals.unchecked;
    report.waitingLimitBytes = m_Arrivals.waitingLimitBytes;
    report.mostWaiting = m_Arrivals.mostWaiting;
    report.mostWaitingBytes = m_Arrivals.mostWaitingBytes;
    return report;
}

void StreamChecker::Fail(const vesk::headset::FrameRecord& frame, const std::string& why) {
    if (m_Report.failures.size() >= kMaxFailuresListed) return;
    m_Report.failures.push_back("frame " + std::to_string(frame.frameIndex) + " (connection " +
                                std::to_string(frame.connection) + ", NAL " + std::to_string(frame.nalType) +
                                "): " + why);
}

void StreamChecker::WritePicture(const std::string& path, std::string& written) {
    // The first error, from conversion or from writing, goes to pngError and leaves written
    // unchanged.
    std::string error = m_Decoder->ConvertLast();
    if (error.empty()) error = WritePng(m_Decoder->Picture(), path);
    if (error.empty())
        written = path;
    else
        m_Report.pngError = error;
}

void StreamChecker::Check(const vesk::headset::FrameRecord& frame) {
    m_File->Write(frame);
    StreamReport& report = m_Report;

    // Each connection is a stream of its own, as a headset that restarted sees it.
    const bool newConnection = report.connections.empty() || report.connections.back().connection != frame.connection;
    if (newConnection) {
        ConnectionStream stream;
        stream.connection = frame.connection;
        stream.firstNalType = frame.nalType;
        stream.firstArrivalNs = frame.arrivalNs;
        report.connections.push_back(stream);
        // Pictures stay Y'CbCr: the stamps are read from luma, and only the PNGs need RGBA.
        vesk::streamcheck::H264Decoder::Options decoding;
        decoding.rgba = false;
        m_Decoder = std::make_unique<vesk::streamcheck::H264Decoder>(decoding);
    }
    ConnectionStream& stream = report.connections.back();
    // Counts every frame of the connection, decoded or not, so frames == 1 below marks its first
    // frame.
    ++stream.frames;

    const vesk::streamcheck::DecodeResult result =
        m_Decoder->Decode(reinterpret_cast<const uint8_t*>(frame.bytes.data()), frame.bytes.size());
    const vesk::streamcheck::LumaPlane luma = m_Decoder->Luma();
    const int width = 2 * m_Options.eyeResolution;
    const int height = m_Options.eyeResolution;
    // Decoded means a picture of both eyes side by side at the asked size: an eye of 1440 needs
    // 2880 x 1440 luma.
    m_LastDecoded = result.decoded && result.picture && luma.width == width && luma.height == height;
    if (!m_LastDecoded) {
        std::string why;
        if (!result.decoded)
            why = result.error;
        else if (!result.picture)
            why = "no picture came out";
        else if (luma.data == nullptr)
            why = "a picture that is not 8-bit Y'CbCr";
        else
            why = "picture of " + std::to_string(luma.width) + " x " + std::to_string(luma.height);
        // Say so when the picture refers to others this connection never brought.
        if (stream.decoded == 0 && frame.nalType == vesk::streamcheck::kNalSlice)
            why += " (a P picture ahead of this connection's first key frame)";
        Fail(frame, why);
        return;
    }
    ++report.decoded;
    ++stream.decoded;
    // Set only when the connection's very first frame decodes; a later first success leaves it
    // false.
    if (stream.frames == 1) stream.firstFrameDecoded = true;
    if (stream.firstDecodedArrivalNs == 0) stream.firstDecodedArrivalNs = frame.arrivalNs;
    // The first decoded frame of the whole run, whatever its connection.
    if (report.decoded == 1) WritePicture(m_Options.firstPng, report.firstPng);

    if (!report.posesCheckable) return;
    const vesk::scene::FrameStamps stamps =
        vesk::scene::ReadFrameStamps(vesk::scene::LumaView{luma.data, luma.width, luma.height, luma.stride});
    const int64_t pose = frame.headPos.poseTimeStampNs;
    const vesk::scene::EyeStamp left{0, pose};
    const vesk::scene::EyeStamp right{1, pose};
    // Both stamps must be readable and show the carried pose, left as eye 0 and right as eye 1;
    // anything else fails the frame.
    if (stamps.left && stamps.right && *stamps.left == left && *stamps.right == right) {
        ++report.poseMatched;
        return;
    }
    std::string why = "carries pose " + std::to_string(pose) + " but shows ";
    why += stamps.left ? Describe(*stamps.left) : "no readable stamp";
    why += " on the left and ";
    why += stamps.right ? Describe(*stamps.right) : "no readable stamp";
    why += " on the right";
    Fail(frame, why);
}

}  // namespace preview
