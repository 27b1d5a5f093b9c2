#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "SdkServiceManagerTestAccess.h"
#include "VeskXRCore.h"
#include "service/SdkServiceManager.h"

namespace {

using vesk::test::LogCapture;
using Packet = std::vector<uint8_t>;

// Packets as an encoder hands them over: a four-byte start code, then the NAL header.
const Packet kSlice{0, 0, 0, 1, 0x41, 0x9A};  // type 1
const Packet kIdr{0, 0, 0, 1, 0x65, 0x88};    // type 5
const Packet kSps{0, 0, 0, 1, 0x67, 0x42};    // type 7
const Packet kSei{0, 0, 0, 1, 0x06, 0x05};    // type 6
const Packet kFive{0, 0, 0, 1, 0x65};         // five bytes: the type is read from the last one
const Packet kFour{0, 0, 0, 1};               // too short to carry a type: counts as a slice
// Access units that do not begin with their picture: an access-unit delimiter (type 9) or an
// SEI ahead of parameter sets, an IDR slice (three-byte start code) or a non-IDR slice.
const Packet kAudKey{0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88};
const Packet kSeiKey{0, 0, 0, 1, 0x06, 0x05, 0x01, 0xFF, 0, 0, 1, 0x65, 0x88, 0x84};
const Packet kAudSlice{0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x41, 0x9A};

const std::string kStart = "[info] PushToBuffer skip,wait start!";
const std::string kWaitQueue = "[info] PushToBuffer skip,wait send queue!";
const std::string kWaitKey = "[info] PushToBuffer skip,wait key frame!";
const std::string kWaitOver = "[info] PushToBuffer no key frame for 1s,queue again!";

std::string QueuedLine(int index, const Packet& packet, int nalType) {
    return "[info] PushToBuffer index: " + std::to_string(index) + "  rotY:0  len:" + std::to_string(packet.size()) +
           "  nalType:" + std::to_string(nalType);
}

void Push(const Packet& packet, HeadPose pose = HeadPose{}) {
    // A copy of exactly the packet's size, so a read past its end shows under AddressSanitizer.
    std::vector<uint8_t> exact(packet);
    SdkServiceManager::GetInstance().PushToBuffer(exact.data(), static_cast<int32_t>(exact.size()), pose);
}

std::vector<SdkServiceManager::VideoFrame> Drain() {
    std::vector<SdkServiceManager::VideoFrame> frames;
    for (;;) {
        SdkServiceManager::VideoFrame frame = SdkServiceManager::GetInstance().PopFrame();
        if (frame.buffer.empty()) return frames;
        frames.push_back(std::move(frame));
    }
}

class SendQueue : public ::testing::Test {
protected:
    void SetUp() override { SdkServiceManagerTestAccess::Reset(); }
    void TearDown() override { SdkServiceManagerTestAccess::Reset(); }
    LogCapture mQuiet;  // keeps the per-frame lines off the console
};

// How the queue stands when the packet under test arrives.
enum class State {
    Normal,        // drop mode off, no slice dropped
    DropMode,      // drop mode on (started by a non-slice packet), no slice dropped
    WaitKeyFrame,  // a slice was dropped, drop mode has ended at an empty queue
};

// Brings the queue to `state` holding `waiting` frames; returns the frame index used so far.
int Prepare(State state, int waiting) {
    switch (state) {
        case State::Normal:
            for (int i = 0; i < waiting; ++i) Push(kIdr);
            return waiting;
        case State::DropMode: {
            for (int i = 0; i < 5; ++i) Push(kIdr);  // the fifth finds 4 waiting and starts drop mode
            for (int i = waiting; i < 5; ++i) SdkServiceManager::GetInstance().PopFrame();
            return 5;
        }
        case State::WaitKeyFrame:
            for (int i = 0; i < 4; ++i) Push(kIdr);
            Push(kSlice);  // starts drop mode and is dropped
            Drain();
            return 4;
    }
    return 0;
}

// StartDropped and Dropped also start the key-frame wait; WaitDropped is a drop in that wait.
enum class Verdict { Queued, StartQueued, StartDropped, Dropped, WaitDropped };

struct DropCase {
    State state;
    int waiting;
    // What happens to a slice, a four-byte packet, an IDR, parameter sets, an SEI packet, key
    // frames led by an AUD or an SEI, and a slice led by an AUD.
    Verdict slice, four, idr, sps, sei, audKey, seiKey, audSlice;
};

using V = Verdict;
const DropCase kDropTable[] = {
    {State::Normal, 0, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued},
    {State::Normal, 1, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued},
    {State::Normal, 2, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued},
    {State::Normal, 3, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued},
    {State::Normal, 4, V::StartDropped, V::StartDropped, V::StartQueued, V::StartQueued, V::StartQueued,
     V::StartQueued, V::StartQueued, V::StartQueued},
    {State::DropMode, 0, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued},
    {State::DropMode, 1, V::Dropped, V::Dropped, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued},
    {State::DropMode, 2, V::Dropped, V::Dropped, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued},
    {State::DropMode, 3, V::Dropped, V::Dropped, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued},
    {State::DropMode, 4, V::Dropped, V::Dropped, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued},
    {State::WaitKeyFrame, 0, V::WaitDropped, V::WaitDropped, V::Queued, V::Queued, V::Queued, V::Queued, V::Queued,
     V::WaitDropped},
};

TEST_F(SendQueue, DropTable) {
    const struct {
        const char* name;
        const Packet& packet;
        int nalType;
        Verdict DropCase::*verdict;
    } kinds[] = {
        {"slice", kSlice, 1, &DropCase::slice}, {"four bytes", kFour, 1, &DropCase::four},
        {"IDR", kIdr, 5, &DropCase::idr},       {"parameter sets", kSps, 7, &DropCase::sps},
        {"SEI", kSei, 6, &DropCase::sei},       {"AUD key frame", kAudKey, 9, &DropCase::audKey},
        {"SEI key frame", kSeiKey, 6, &DropCase::seiKey}, {"AUD slice", kAudSlice, 9, &DropCase::audSlice},
    };
    for (const DropCase& row : kDropTable) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + ", state " + std::to_string(static_cast<int>(row.state)) +
                         ", waiting " + std::to_string(row.waiting));
            SdkServiceManagerTestAccess::Reset();
            const int used = Prepare(row.state, row.waiting);
            ASSERT_EQ(SdkServiceManagerTestAccess::QueueSize(), row.waiting);

            LogCapture capture;
            Push(kind.packet);
            const Verdict verdict = row.*kind.verdict;
            const std::string queued = QueuedLine(used + 1, kind.packet, kind.nalType);
            const std::map<Verdict, std::vector<std::string>> expectedLines = {
                {V::Queued, {queued}},
                {V::StartQueued, {kStart, queued}},
                {V::StartDropped, {kStart, kWaitQueue, kWaitKey}},
                {V::Dropped, {kWaitQueue, kWaitKey}},
                {V::WaitDropped, {}},
            };
            EXPECT_EQ(capture.Lines(), expectedLines.at(verdict));

            const bool kept = verdict == V::Queued || verdict == V::StartQueued;
            EXPECT_EQ(SdkServiceManagerTestAccess::QueueSize(), row.waiting + (kept ? 1 : 0));
            const std::vector<SdkServiceManager::VideoFrame> frames = Drain();
            if (kept) {
                ASSERT_FALSE(frames.empty());
                EXPECT_EQ(frames.back().frameIndex, used + 1);
                EXPECT_EQ(frames.back().buffer, std::string(kind.packet.begin(), kind.packet.end()));
            }
            // A dropped packet uses no index.
            Push(kIdr);
            EXPECT_EQ(SdkServiceManager::GetInstance().PopFrame().frameIndex, used + (kept ? 2 : 1));
        }
    }
}

TEST_F(SendQueue, FiveBytePacketIsTypedByItsLastByte) {
    for (const Packet& fill : {kIdr, kIdr, kIdr, kIdr}) Push(fill);
    Push(kFive);  // an IDR: starts drop mode and is kept
    EXPECT_EQ(SdkServiceManagerTestAccess::QueueSize(), 5);
}

// Brings the queue into the key-frame wait: a slice dropped in drop mode, then the queue sent.
void StartKeyFrameWait() {
    for (int i = 0; i < 4; ++i) Push(kIdr);
    Push(kSlice);
    Drain();
}

std::vector<int64_t> DrainIndexes() {
    std::vector<int64_t> indexes;
    for (const auto& frame : Drain()) indexes.push_back(frame.frameIndex);
    return indexes;
}

TEST_F(SendQueue, SlicesWaitForAPictureTheReceiverCanDecode) {
    LogCapture capture;
    StartKeyFrameWait();                              // frames 1..4, then a slice dropped
    Push(kSlice);                                     // queue empty, drop mode ends, but no picture yet
    Push(kAudSlice);                                  // a slice behind a delimiter is still a slice
    Push(kSei);                                       // frame 5: kept, still no picture
    Push(kFour);                                      // a slice too
    Push(kAudKey);                                    // frame 6: parameter sets behind a delimiter end the wait
    Push(kSlice);                                     // frame 7
    Push(kAudSlice);                                  // frame 8

    std::vector<int64_t> indexes;
    std::vector<std::string> bytes;
    for (const auto& frame : Drain()) {
        indexes.push_back(frame.frameIndex);
        bytes.push_back(frame.buffer);
    }
    EXPECT_EQ(indexes, (std::vector<int64_t>{5, 6, 7, 8}));
    const auto text = [](const Packet& p) { return std::string(p.begin(), p.end()); };
    EXPECT_EQ(bytes, (std::vector<std::string>{text(kSei), text(kAudKey), text(kSlice), text(kAudSlice)}));
    // One line when the wait starts, none for the packets it drops.
    EXPECT_EQ(capture.Count(kStart), 1u);
    EXPECT_EQ(capture.Count(kWaitQueue), 1u);
    EXPECT_EQ(capture.Count(kWaitKey), 1u);
    EXPECT_EQ(capture.Count(kWaitOver), 0u);

    // Whichever key frame comes, wherever its IDR slice or parameter sets sit in it, ends the wait.
    for (const Packet* key : {&kIdr, &kSps, &kFive, &kAudKey, &kSeiKey}) {
        SCOPED_TRACE(key - &kIdr);
        SdkServiceManagerTestAccess::Reset();
        StartKeyFrameWait();
        Push(*key);
        Push(kSlice);
        EXPECT_EQ(DrainIndexes(), (std::vector<int64_t>{5, 6}));
    }
}

// An encoder that sends no key frame after the first: the wait gives up after one second of
// packets and normal queuing resumes, with one line saying so.
TEST_F(SendQueue, AWaitForAKeyFrameThatNeverComesEndsAfterOneSecond) {
    LogCapture capture;
    StartKeyFrameWait();
    for (int i = 0; i < 20; ++i) Push(i % 2 ? kSlice : kAudSlice);
    EXPECT_EQ(SdkServiceManagerTestAccess::QueueSize(), 0);

    SdkServiceManagerTestAccess::AgeKeyFrameWait(std::chrono::seconds(1));
    const size_t linesBefore = capture.Lines().size();
    Push(kSlice);
    Push(kAudSlice);
    Push(kSlice);
    EXPECT_EQ(DrainIndexes(), (std::vector<int64_t>{5, 6, 7}));
    const std::vector<std::string> lines = capture.Lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end()),
              (std::vector<std::string>{kWaitOver, QueuedLine(5, kSlice, 1), QueuedLine(6, kAudSlice, 9),
                                        QueuedLine(7, kSlice, 1)}));
    EXPECT_EQ(capture.Count(kWaitKey), 1u);

    // The next lost picture starts a wait of its own, again on the clock.
    StartKeyFrameWait();
    Push(kSlice);
    EXPECT_EQ(SdkServiceManagerTestAccess::QueueSize(), 0);
    EXPECT_EQ(capture.Count(kWaitKey), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Push(kSlice);
    EXPECT_EQ(SdkServiceManagerTestAccess::QueueSize(), 1);
    EXPECT_EQ(capture.Count(kWaitOver), 2u);
}

// An encoder's stream (parameter sets and IDR every 30 packets, slices between) against a
// consumer that stalls now and then: whatever is dropped, the receiver never gets a slice it
// cannot decode, the kept pictures are numbered without gaps, and nothing but slices is dropped.
TEST_F(SendQueue, StreamUnderAStallingConsumerStaysDecodable) {
    std::mt19937 random(20240611);
    std::vector<int> sent;  // NAL types of the kept packets, in queue order
    std::vector<int64_t> indexes;
    int nonSlicesPushed = 0;
    bool lostPicture = false;
    for (int packet = 0; packet < 5000; ++packet) {
        const int position = packet % 30;
        const Packet& next = position == 0 ? kSps : position == 1 ? kIdr : (random() % 7 == 0 ? kSei : kSlice);
        if (&next != &kSlice) ++nonSlicesPushed;
        const int32_t before = SdkServiceManagerTestAccess::QueueSize();
        Push(next);
        const bool kept = SdkServiceManagerTestAccess::QueueSize() == before + 1;
        if (&next == &kSlice) {
            if (!kept) lostPicture = true;
            EXPECT_FALSE(kept && lostPicture) << "slice after a lost picture, packet " << packet;
            EXPECT_FALSE(kept && before >= 4) << "slice joined a long queue, packet " << packet;
        } else {
            EXPECT_TRUE(kept) << "non-slice packet dropped, packet " << packet;
            if (&next != &kSei) lostPicture = false;
        }
        // The consumer takes 0 to 2 frames per packet: sometimes behind, sometimes caught up.
        for (unsigned take = random() % 3; take > 0; --take) {
            SdkServiceManager::VideoFrame frame = SdkServiceManager::GetInstance().PopFrame();
            if (!frame.buffer.empty()) indexes.push_back(frame.frameIndex);
        }
    }
    for (const auto& frame : Drain()) indexes.push_back(frame.frameIndex);
    ASSERT_FALSE(indexes.empty());
    for (size_t i = 0; i < indexes.size(); ++i) {
        ASSERT_EQ(indexes[i], static_cast<int64_t>(i + 1));
    }
    EXPECT_GT(static_cast<int>(indexes.size()), nonSlicesPushed);  // slices got through as well
    EXPECT_LT(indexes.size(), 5000u);                               // and some were dropped
}

TEST_F(SendQueue, FrameCarriesThePacketTheRotationAndTheTimeStampsButNoPosition) {
    HeadPose pose{};
    pose.rotation = {0.1f, -0.2f, 0.3f, 0.9f};
    pose.position = {1.5f, 2.5f, -3.5f};
    pose.poseTimeStampNs = 1'000'000'000'123;
    pose.poseFetchTimeNs = -42;
    pose.expectedDisplayTimeNs = INT64_MAX;
    const Packet packet{0, 0, 0, 1, 0x65, 0x00, 0xFF, 0x10};
    LogCapture capture;
    Push(packet, pose);

    const SdkServiceManager::VideoFrame frame = SdkServiceManager::GetInstance().PopFrame();
    EXPECT_EQ(frame.buffer, std::string(packet.begin(), packet.end()));
    EXPECT_EQ(frame.length, 8);
    EXPECT_EQ(frame.type, 1);
    EXPECT_EQ(frame.frameIndex, 1);
    EXPECT_EQ(frame.headPos.rotation.x, static_cast<double>(0.1f));
    EXPECT_EQ(frame.headPos.rotation.y, static_cast<double>(-0.2f));
    EXPECT_EQ(frame.headPos.rotation.z, static_cast<double>(0.3f));
    EXPECT_EQ(frame.headPos.rotation.w, static_cast<double>(0.9f));
    EXPECT_EQ(frame.headPos.position.x, 0.0);
    EXPECT_EQ(frame.headPos.position.y, 0.0);
    EXPECT_EQ(frame.headPos.position.z, 0.0);
    EXPECT_EQ(frame.headPos.poseTimeStampNs, 1'000'000'000'123);
    EXPECT_EQ(frame.headPos.poseFetchTimeNs, -42);
    EXPECT_EQ(frame.headPos.expectedDisplayTimeNs, INT64_MAX);
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"[info] PushToBuffer index: 1  rotY:-0.2  len:8  nalType:5"}));

    // The export queues with an all-zero pose.
    const uint8_t bytes[] = {0, 0, 0, 1, 0x41};
    VSK_PushToBuffer(bytes, sizeof(bytes));
    const SdkServiceManager::VideoFrame exported = SdkServiceManager::GetInstance().PopFrame();
    EXPECT_EQ(exported.frameIndex, 2);
    EXPECT_EQ(exported.headPos.rotation.w, 0.0);
    EXPECT_EQ(exported.headPos.poseTimeStampNs, 0);
    EXPECT_EQ(exported.headPos.expectedDisplayTimeNs, 0);
}

TEST_F(SendQueue, PopFrameOnAnEmptyQueueGivesAnEmptyFrame) {
    const SdkServiceManager::VideoFrame frame = SdkServiceManager::GetInstance().PopFrame();
    EXPECT_TRUE(frame.buffer.empty());
    EXPECT_EQ(frame.length, 0);
    EXPECT_EQ(frame.type, 0);
    EXPECT_EQ(frame.frameIndex, 0);
    EXPECT_EQ(frame.headPos.poseTimeStampNs, 0);
}

TEST_F(SendQueue, ClearBufferLogsOnlyWhenItDropsFramesAndIndexesGoOn) {
    LogCapture capture;
    SdkServiceManager::GetInstance().ClearBuffer();
    EXPECT_EQ(capture.Count("[info] ClearBuffer"), 0u);

    Push(kIdr);
    Push(kSlice);
    SdkServiceManager::GetInstance().ClearBuffer();
    EXPECT_EQ(capture.Count("[info] ClearBuffer"), 1u);
    EXPECT_EQ(SdkServiceManagerTestAccess::QueueSize(), 0);
    Push(kSlice);
    EXPECT_EQ(SdkServiceManager::GetInstance().PopFrame().frameIndex, 3);
}

// A broken link: what is queued, and what the encoder still delivers, follows pictures the
// next connection never carries, so its stream starts at the next key frame.
TEST_F(SendQueue, ABrokenLinkRestartsTheStreamAtAKeyFrame) {
    LogCapture capture;
    Push(kIdr);
    Push(kSlice);
    SdkServiceManager::GetInstance().RestartStream();
    EXPECT_EQ(SdkServiceManagerTestAccess::QueueSize(), 0);
    Push(kSlice);                                      // still from the old stream: dropped
    SdkServiceManager::GetInstance().RestartStream();  // every failed poll while the link is down
    Push(kAudSlice);
    Push(kSeiKey);                                     // frame 3: the new stream begins
    Push(kSlice);                                      // frame 4
    EXPECT_EQ(DrainIndexes(), (std::vector<int64_t>{3, 4}));
    EXPECT_EQ(capture.Count("[info] ClearBuffer"), 1u);
    EXPECT_EQ(capture.Count(kWaitKey), 1u);
}

TEST_F(SendQueue, BadPacketsQueueNothingAndUseNoIndex) {
    const uint8_t bytes[] = {0, 0, 0, 1, 0x65};
    const struct {
        const uint8_t* data;
        int32_t length;
        const char* line;  // the error written, or none
    } cases[] = {
        {nullptr, 5, "[error] PushToBuffer Error!null data len:5"},
        {nullptr, 0, "[error] PushToBuffer Error!null data len:0"},
        {bytes, -1, "[error] PushToBuffer Error!negative len:-1"},
        {bytes, INT32_MIN, "[error] PushToBuffer Error!negative len:-2147483648"},
        {bytes, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "zero length");
        LogCapture capture;
        VSK_PushToBuffer(c.data, c.length);
        EXPECT_EQ(capture.Lines(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        EXPECT_EQ(SdkServiceManagerTestAccess::QueueSize(), 0);
    }
    VSK_PushToBuffer(bytes, sizeof(bytes));
    EXPECT_EQ(SdkServiceManager::GetInstance().PopFrame().frameIndex, 1);
}

// Producers on several threads (encoder threads and the export's callers): every kept frame
// gets its own index, with no gaps, and each producer's frames keep their order.
TEST_F(SendQueue, ConcurrentProducersGetDistinctConsecutiveIndexes) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 300;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Producer and sequence number ride in the packet after the NAL header.
                Packet packet{0, 0, 0, 1, 0x65, static_cast<uint8_t>(t), static_cast<uint8_t>(i >> 8),
                              static_cast<uint8_t>(i & 0xFF)};
                Push(packet);
            }
        });
    }
    std::vector<SdkServiceManager::VideoFrame> frames;
    while (frames.size() < static_cast<size_t>(kThreads * kPerThread)) {
        SdkServiceManager::VideoFrame frame = SdkServiceManager::GetInstance().PopFrame();
        if (!frame.buffer.empty()) frames.push_back(std::move(frame));
    }
    for (std::thread& producer : producers) producer.join();

    std::vector<int> lastSequence(kThreads, -1);
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].frameIndex, static_cast<int64_t>(i + 1));
        const auto& b = frames[i].buffer;
        const int producer = static_cast<uint8_t>(b[5]);
        const int sequence = (static_cast<uint8_t>(b[6]) << 8) | static_cast<uint8_t>(b[7]);
        EXPECT_EQ(sequence, lastSequence[producer] + 1);
        lastSequence[producer] = sequence;
    }
}

}  // namespace
