// The checker on streams of the test scene encoded with libx264: a sound stream passes, and each
// fault it exists to catch is caught: a picture with another pose, a packet that does not decode,
// and a connection whose stream does not start with a picture of its own. Checking that cannot
// keep up never holds up the frames' arrival, and past its memory bound says what it left out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "EyeScene.h"
#include "ScopedWorkingDirectory.h"
#include "StreamChecker.h"
#include "VskSoftEncoder.h"

namespace {

constexpr int kEye = 128;

// The two eyes side by side, rendered for `stamp`, as the compositor lays them out.
std::vector<uint8_t> Picture(int64_t stamp) {
    std::vector<uint8_t> pixels(static_cast<size_t>(2 * kEye) * kEye * 4);
    for (int eye = 0; eye < 2; ++eye) {
        vesk::scene::EyeView view;
        view.eye = eye;
        view.poseTimeStampNs = stamp;
        view.yaw = static_cast<float>(stamp % 100) / 100.0f;
        const vesk::scene::EyeScene scene = vesk::scene::BuildEyeScene(view, kEye);
        auto fill = [&](const vesk::scene::PixelRect& r, const vesk::scene::Rgba8& c) {
            for (int y = r.top; y < r.bottom; ++y) {
                for (int x = r.left; x < r.right; ++x) {
                    uint8_t* p = &pixels[(static_cast<size_t>(y) * 2 * kEye + eye * kEye + x) * 4];
                    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
                }
            }
        };
        fill({0, 0, kEye, kEye}, scene.background);
        for (const vesk::scene::ColoredRect& rect : scene.rects) fill(rect.rect, rect.color);
    }
    return pixels;
}

class Stream {
public:
    Stream() {
        vsk::SoftEncoderSettings settings;
        settings.width = 2 * kEye;
        settings.height = kEye;
        settings.averageBitRate = 50000000;
        settings.threads = 1;
        std::string error;
        m_Encoder = vsk::SoftEncoder::Create(settings, &error);
        if (!m_Encoder) throw std::runtime_error(error);
    }

    // The next frame, on `connection`, showing `shown` and carrying `carried`.
    vesk::headset::FrameRecord Next(uint64_t connection, int64_t shown, int64_t carried) {
        const std::vector<uint8_t> picture = Picture(shown);
        vsk::SoftEncodedFrame out;
        std::string error;
        if (!m_Encoder->Encode(picture.data(), 2 * kEye * 4, vsk::SoftPixelFormat::RGBA, false, out, &error))
            throw std::runtime_error(error);
        vesk::headset::FrameRecord frame;
        frame.connection = connection;
        frame.frameIndex = ++m_Index;
        frame.nalType = out.idr ? 5 : 1;
        frame.headPos.poseTimeStampNs = carried;
        frame.headPos.poseFetchTimeNs = carried;
        frame.arrivalNs = carried + 20000000;  // 20 ms later
        frame.bytes.assign(reinterpret_cast<const char*>(out.bytes.data()), out.bytes.size());
        return frame;
    }

private:
    std::unique_ptr<vsk::SoftEncoder> m_Encoder;
    int64_t m_Index = 0;
};

preview::StreamChecker::Options Files() { return {kEye, "stream.h264", "first.png", "last.png"}; }

bool IsPng(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char signature[8] = {};
    file.read(signature, sizeof(signature));
    return file && std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) == 0;
}

TEST(StreamChecker, ASoundStreamPassesAndIsWrittenWithItsFirstAndLastPictures) {
    vesk::test::ScopedWorkingDirectory directory;
    Stream stream;
    preview::StreamChecker checker(Files());
    size_t bytes = 0;
    for (int64_t i = 1; i <= 10; ++i) {
        const vesk::headset::FrameRecord frame = stream.Next(1, i * 1000003, i * 1000003);
        bytes += frame.bytes.size();
        checker.Add(frame);
    }
    const preview::StreamReport report = checker.Finish();
    EXPECT_EQ(report.received, 10u);
    EXPECT_EQ(report.decoded, 10u);
    EXPECT_TRUE(report.posesCheckable);
    EXPECT_EQ(report.poseMatched, 10u);
    EXPECT_TRUE(report.failures.empty()) << report.failures[0];
    ASSERT_EQ(report.poseToArrivalMs.size(), 10u);
    EXPECT_DOUBLE_EQ(report.poseToArrivalMs[0], 20.0);
    EXPECT_EQ(std::filesystem::file_size("stream.h264"), bytes);
    EXPECT_TRUE(IsPng(report.firstPng) && IsPng(report.lastPng));
    ASSERT_EQ(report.connections.size(), 1u);
    EXPECT_TRUE(report.connections[0].firstFrameDecoded);
}

TEST(StreamChecker, CatchesAnotherPoseADamagedPacketAndAConnectionStartingMidStream) {
    vesk::test::ScopedWorkingDirectory directory;
    Stream stream;
    preview::StreamChecker checker(Files());
    checker.Add(stream.Next(1, 1000, 1000));
    checker.Add(stream.Next(1, 2000, 3000));  // shows another fetch's pose than it carries
    vesk::headset::FrameRecord damaged = stream.Next(1, 4000, 4000);
    damaged.bytes.resize(damaged.bytes.size() / 3);
    checker.Add(damaged);
    // The next connection's stream begins with a picture that refers to earlier ones.
    checker.Add(stream.Next(2, 5000, 5000));
    const preview::StreamReport report = checker.Finish();
    EXPECT_EQ(report.received, 4u);
    EXPECT_EQ(report.decoded, 2u);
    EXPECT_EQ(report.poseMatched, 1u);
    ASSERT_EQ(report.failures.size(), 3u);
    EXPECT_NE(report.failures[0].find("carries pose 3000 but shows left eye, pose 2000"), std::string::npos)
        << report.failures[0];
    EXPECT_NE(report.failures[1].find("frame 3 "), std::string::npos) << report.failures[1];
    EXPECT_NE(report.failures[2].find("frame 4 (connection 2, NAL 1)"), std::string::npos) << report.failures[2];
    EXPECT_NE(report.failures[2].find("(a P picture ahead of this connection's first key frame)"), std::string::npos)
        << report.failures[2];
    ASSERT_EQ(report.connections.size(), 2u);
    EXPECT_FALSE(report.connections[1].firstFrameDecoded);
    EXPECT_TRUE(report.lastPng.empty()) << "the last frame has no picture";
}

// A stream file nobody reads yet: the checker's first writes fill the pipe and its thread waits
// there, as a checker far behind the stream would, until Drain reads what it writes.
class StalledStreamFile {
public:
    StalledStreamFile() {
        if (mkfifo("stream.h264", 0600) != 0) throw std::runtime_error("mkfifo failed");
        // Opened for reading first, so the checker's open for writing does not wait.
        m_Fd = open("stream.h264", O_RDONLY | O_NONBLOCK);
        if (m_Fd < 0) throw std::runtime_error("cannot open the pipe");
        fcntl(m_Fd, F_SETPIPE_SZ, 4096);
    }
    ~StalledStreamFile() {
        if (m_Reader.joinable()) m_Reader.join();
        close(m_Fd);
    }

    // Reads on another thread until the checker closes the file.
    void Drain() {
        if (m_Reader.joinable()) return;
        fcntl(m_Fd, F_SETFL, fcntl(m_Fd, F_GETFL) & ~O_NONBLOCK);
        m_Reader = std::thread([this] {
            char buffer[65536];
            ssize_t got;
            while ((got = read(m_Fd, buffer, sizeof(buffer))) > 0) m_Bytes += static_cast<size_t>(got);
        });
    }
    size_t Capacity() const { return static_cast<size_t>(fcntl(m_Fd, F_GETPIPE_SZ)); }
    // Until the checker has begun writing, before Drain.
    bool WaitUntilWritten() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int queued = 0;
        while ((ioctl(m_Fd, FIONREAD, &queued) != 0 || queued == 0) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return queued > 0;
    }
    bool WaitForBytes(size_t bytes) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_Bytes < bytes && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_Bytes >= bytes;
    }
    // Once the checker is gone.
    size_t Bytes() {
        if (m_Reader.joinable()) m_Reader.join();
        return m_Bytes;
    }

private:
    int m_Fd = -1;
    std::thread m_Reader;
    std::atomic<size_t> m_Bytes{0};
};

std::vector<vesk::headset::FrameRecord> Frames(int count) {
    Stream stream;
    std::vector<vesk::headset::FrameRecord> frames;
    for (int64_t i = 1; i <= count; ++i) frames.push_back(stream.Next(1, i * 1000003, i * 1000003));
    return frames;
}

uint64_t WaitingSize(std::vector<vesk::headset::FrameRecord>::const_iterator from,
                     std::vector<vesk::headset::FrameRecord>::const_iterator to) {
    uint64_t size = 0;
    for (; from != to; ++from) size += sizeof(vesk::headset::FrameRecord) + from->bytes.size();
    return size;
}

// Adds the frames on a thread of their own; false when that is still not done after a minute,
// that is, when Add waited for the checking thread.
bool AddAll(preview::StreamChecker& checker, std::vector<vesk::headset::FrameRecord>::const_iterator from,
            std::vector<vesk::headset::FrameRecord>::const_iterator to, StalledStreamFile& file) {
    std::future<void> arrivals = std::async(std::launch::async, [&] {
        for (auto frame = from; frame != to; ++frame) checker.Add(*frame);
    });
    const bool arrived = arrivals.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!arrived) file.Drain();  // lets it end
    return arrived;
}

size_t PacketBytes(std::vector<vesk::headset::FrameRecord>::const_iterator from,
                   std::vector<vesk::headset::FrameRecord>::const_iterator to) {
    size_t bytes = 0;
    for (; from != to; ++from) bytes += from->bytes.size();
    return bytes;
}

TEST(StreamChecker, FramesWaitInMemoryWhileCheckingCannotMoveAndGiveBackTheirRoomOnceChecked) {
    vesk::test::ScopedWorkingDirectory directory;
    const std::vector<vesk::headset::FrameRecord> frames = Frames(200);
    const auto half = frames.begin() + 100;
    StalledStreamFile file;
    preview::StreamChecker::Options options = Files();
    // Room for a little more than either half, not for both.
    options.waitingLimitBytes = WaitingSize(frames.begin(), half) * 3 / 2;
    auto checker = std::make_unique<preview::StreamChecker>(options);

    ASSERT_TRUE(AddAll(*checker, frames.begin(), half, file)) << "Add waited for checking";
    file.Drain();
    ASSERT_TRUE(file.WaitForBytes(PacketBytes(frames.begin(), half)));
    ASSERT_TRUE(AddAll(*checker, half, frames.end(), file));
    const preview::StreamReport report = checker->Finish();
    checker.reset();  // closes the stream file

    EXPECT_EQ(report.received, 200u);
    EXPECT_EQ(report.unchecked, 0u);
    EXPECT_EQ(report.poseMatched, 200u);
    EXPECT_TRUE(report.failures.empty()) << report.failures[0];
    EXPECT_GT(report.mostWaiting, 64u) << "more frames waited than a queue of 64 would hold";
    EXPECT_EQ(file.Bytes(), PacketBytes(frames.begin(), frames.end()));
}

TEST(StreamChecker, PastItsMemoryBoundChecksNoMoreAndCountsWhatItLeftOut) {
    vesk::test::ScopedWorkingDirectory directory;
    constexpr int kFrames = 100;
    const std::vector<vesk::headset::FrameRecord> frames = Frames(kFrames);
    StalledStreamFile file;
    ASSERT_GT(frames[0].bytes.size(), file.Capacity()) << "the first frame must fill the pipe";
    preview::StreamChecker::Options options = Files();
    // The first frame, held up in its write, and the four after it.
    options.waitingLimitBytes = WaitingSize(frames.begin(), frames.begin() + 5);
    auto checker = std::make_unique<preview::StreamChecker>(options);

    checker->Add(frames[0]);
    ASSERT_TRUE(file.WaitUntilWritten());
    ASSERT_TRUE(AddAll(*checker, frames.begin() + 1, frames.begin() + 50, file)) << "Add waited for checking";
    // Once checking has moved on, there is room again, but the frames after a gap would not
    // decode: they stay unchecked.
    file.Drain();
    ASSERT_TRUE(file.WaitForBytes(PacketBytes(frames.begin(), frames.begin() + 5)));
    ASSERT_TRUE(AddAll(*checker, frames.begin() + 50, frames.end(), file));
    const preview::StreamReport report = checker->Finish();
    checker.reset();

    EXPECT_EQ(report.received, static_cast<uint64_t>(kFrames));
    EXPECT_EQ(report.poseToArrivalMs.size(), static_cast<size_t>(kFrames)) << "every arrival is recorded";
    EXPECT_EQ(report.Checked(), 5u);
    EXPECT_EQ(report.unchecked, 95u);
    EXPECT_EQ(report.poseMatched, 5u);
    EXPECT_TRUE(report.failures.empty()) << report.failures[0];
    EXPECT_LE(report.mostWaitingBytes, options.waitingLimitBytes);
    EXPECT_EQ(report.waitingLimitBytes, options.waitingLimitBytes);
    EXPECT_EQ(file.Bytes(), PacketBytes(frames.begin(), frames.begin() + 5)) << "the stream file ends at the gap";
}

}  // namespace
