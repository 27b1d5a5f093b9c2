#include "StreamChecker.h"

#include <algorithm>

#include "AnnexB.h"
#include "FrameLog.h"
#include "PngFile.h"
#include "SceneLayout.h"
#include "StampReader.h"

namespace preview {

namespace {

constexpr size_t kMaxQueued = 64;
constexpr size_t kMaxFailuresListed = 5;

std::string Describe(const vesk::scene::EyeStamp& stamp) {
    return std::string(stamp.eye == 0 ? "left" : "right") + " eye, pose " + std::to_string(stamp.poseTimeStampNs);
}

}  // namespace

StreamChecker::StreamChecker(Options options)
    : m_Options(std::move(options)), m_File(std::make_unique<vesk::headset::StreamFile>(m_Options.streamPath)) {
    m_Report.posesCheckable = vesk::scene::EyeLayout(m_Options.eyeResolution).CarriesStamp();
    m_Thread = std::thread([this] { Run(); });
}

StreamChecker::~StreamChecker() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Finishing = true;
    }
    m_Changed.notify_all();
    if (m_Thread.joinable()) m_Thread.join();
}

void StreamChecker::Add(const vesk::headset::FrameRecord& frame) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this] { return m_Queue.size() < kMaxQueued || m_Finishing; });
    m_Queue.push_back(frame);
    m_Changed.notify_all();
}

void StreamChecker::Run() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (true) {
        m_Changed.wait(lock, [this] { return !m_Queue.empty() || m_Finishing; });
        if (m_Queue.empty()) return;
        vesk::headset::FrameRecord frame = std::move(m_Queue.front());
        m_Queue.pop_front();
        m_Changed.notify_all();
        lock.unlock();
        Check(frame);
        lock.lock();
    }
}

StreamReport StreamChecker::Finish() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Finishing = true;
    }
    m_Changed.notify_all();
    if (m_Thread.joinable()) m_Thread.join();

    // The last received frame's picture is the current decoder's, if that frame decoded.
    if (m_Decoder && m_LastDecoded) {
        const std::string error = WritePng(m_Decoder->Picture(), m_Options.lastPng);
        if (error.empty())
            m_Report.lastPng = m_Options.lastPng;
        else
            m_Report.pngError = error;
    }
    if (!m_File->Good()) m_Report.failures.push_back("cannot write " + m_Options.streamPath);
    std::sort(m_Report.poseToArrivalMs.begin(), m_Report.poseToArrivalMs.end());
    return m_Report;
}

void StreamChecker::Fail(const vesk::headset::FrameRecord& frame, const std::string& why) {
    if (m_Report.failures.size() >= kMaxFailuresListed) return;
    m_Report.failures.push_back("frame " + std::to_string(frame.frameIndex) + " (connection " +
                                std::to_string(frame.connection) + ", NAL " + std::to_string(frame.nalType) +
                                "): " + why);
}

void StreamChecker::Check(const vesk::headset::FrameRecord& frame) {
    m_File->Write(frame);
    StreamReport& report = m_Report;
    if (report.received == 0) report.firstArrivalNs = frame.arrivalNs;
    ++report.received;
    report.lastArrivalNs = frame.arrivalNs;
    report.bytes += frame.bytes.size();
    report.poseToArrivalMs.push_back(static_cast<double>(frame.arrivalNs - frame.headPos.poseFetchTimeNs) / 1e6);

    // Each connection is a stream of its own, as a headset that restarted sees it.
    const bool newConnection = report.connections.empty() || report.connections.back().connection != frame.connection;
    if (newConnection) {
        ConnectionStream stream;
        stream.connection = frame.connection;
        stream.firstNalType = frame.nalType;
        stream.firstArrivalNs = frame.arrivalNs;
        report.connections.push_back(stream);
        m_Decoder = std::make_unique<vesk::streamcheck::H264Decoder>();
    }
    ConnectionStream& stream = report.connections.back();
    ++stream.frames;

    const vesk::streamcheck::DecodeResult result =
        m_Decoder->Decode(reinterpret_cast<const uint8_t*>(frame.bytes.data()), frame.bytes.size());
    const vesk::streamcheck::RgbaPicture& picture = m_Decoder->Picture();
    const int width = 2 * m_Options.eyeResolution;
    const int height = m_Options.eyeResolution;
    m_LastDecoded = result.decoded && result.picture && picture.width == width && picture.height == height;
    if (!m_LastDecoded) {
        std::string why = !result.decoded ? result.error
                          : !result.picture
                              ? "no picture came out"
                              : "picture of " + std::to_string(picture.width) + " x " + std::to_string(picture.height);
        // Say so when the picture refers to others this connection never brought.
        if (stream.decoded == 0 && frame.nalType == vesk::streamcheck::kNalSlice)
            why += " (a P picture ahead of this connection's first key frame)";
        Fail(frame, why);
        return;
    }
    ++report.decoded;
    ++stream.decoded;
    if (stream.frames == 1) stream.firstFrameDecoded = true;
    if (stream.firstDecodedArrivalNs == 0) stream.firstDecodedArrivalNs = frame.arrivalNs;
    if (report.decoded == 1) {
        const std::string error = WritePng(picture, m_Options.firstPng);
        if (error.empty())
            report.firstPng = m_Options.firstPng;
        else
            report.pngError = error;
    }

    if (!report.posesCheckable) return;
    const vesk::scene::FrameStamps stamps =
        vesk::scene::ReadFrameStamps(vesk::scene::RgbaView::TopDown(picture.pixels.data(), width, height, width * 4));
    const int64_t pose = frame.headPos.poseTimeStampNs;
    const vesk::scene::EyeStamp left{0, pose};
    const vesk::scene::EyeStamp right{1, pose};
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
