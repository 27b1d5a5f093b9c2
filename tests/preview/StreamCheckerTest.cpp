// The checker on streams of the test scene encoded with libx264: a sound stream passes, and each
// fault it exists to catch is caught: a picture with another pose, a packet that does not decode,
// and a connection whose stream does not start with a picture of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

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

}  // namespace
