#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "CoreState.h"
#include "LinkFixture.h"
#include "VeskXRCore.h"

namespace vesk::test {
namespace {

using SingleLoop = LinkFixture;

// Connects and stops in quick succession, some connects racing each other: one loop at a
// time means one connection, reused throughout, and never a broken stream. Slow replies keep
// the old loop inside a poll when the next connect comes, right after the stop.
TEST_F(SingleLoop, FiftyConnectDestroyCyclesRunOneLoopAtATime) {
    mService.SetReplyDelay(150ms);  // longer than the stop's own 50-ms wait
    const int gapsMs[] = {0, 1, 3, 10, 30};
    int racedConnects = 0;
    for (int cycle = 0; cycle < 50; ++cycle) {
        if (cycle % 5 == 4) {
            std::atomic<int> ready{0};
            std::vector<std::thread> racers;
            for (int r = 0; r < 2; ++r) {
                racers.emplace_back([this, &ready] {
                    ++ready;
                    while (ready.load() < 2) {
                    }
                    Connect(mPort);
                });
            }
            for (std::thread& racer : racers) racer.join();
            ++racedConnects;
        } else {
            Connect(mPort);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(gapsMs[cycle % 5]));
        Destroy();
    }
    Connect(mPort);
    ASSERT_TRUE(WaitReady());
    Destroy();
    ASSERT_TRUE(WaitLoopEnded());

    const headset::ServiceStats stats = mService.Stats();
    EXPECT_EQ(stats.connectionsAccepted, 1u);
    EXPECT_EQ(stats.peakConnections, 1u);
    EXPECT_GT(stats.Polls(), 0u);
    EXPECT_EQ(LinesStartingWith("[error]"), std::vector<std::string>{});
    EXPECT_EQ(mCapture.Count("[info] VSK_ConnectClient wait for connect"), 1u);
    // Of two racing connects exactly one goes ahead.
    EXPECT_EQ(LinesStartingWith("[info] VSK_ConnectClient ip:").size(), 51u);
    EXPECT_EQ(mCapture.Count("[info] VSK_ConnectClient isWorking:true"), static_cast<size_t>(racedConnects));
}

// The getters copy records while the loop writes them: every record a getter hands out comes
// whole from one poll. The service answers records whose every field holds the same number.
TEST_F(SingleLoop, GettersRacingTheLoopNeverSeeATornRecord) {
    std::atomic<bool> stop{false};
    std::thread scripter([this, &stop] {
        for (int k = 1; !stop; k = k % 100 + 1) {
            const double v = k;
            idl::iHeadPose pose;
            pose.rotation.x = pose.rotation.y = pose.rotation.z = pose.rotation.w = v;
            pose.position.x = pose.position.y = pose.position.z = v;
            pose.poseTimeStampNs = pose.poseFetchTimeNs = pose.expectedDisplayTimeNs = k;
            idl::iControllerData c;
            c.isConnect = c.button = c.buttonTouch = c.batteryLevel = c.triggerForce = c.gripForce = c.isShow = k;
            for (idl::iVector3* vec : {&c.position, &c.velocity, &c.acceleration, &c.angVelocity, &c.angAcceleration}) {
                vec->x = vec->y = vec->z = v;
            }
            c.joyStickPos.x = c.joyStickPos.y = v;
            c.rotation.x = c.rotation.y = c.rotation.z = c.rotation.w = v;
            idl::iCDataGroup group;
            group.left = c;
            group.right = c;
            idl::iEyeData eye;
            eye.near_ = eye.far_ = eye.left_ = eye.right_ = eye.bottom_ = eye.top_ = eye.ipd_ = v;
            mService.SetHeadPose(pose);
            mService.SetControllers(group);
            mService.SetEyeData(eye);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    // Every 4-byte word of a record read as the type of its first field must match that field.
    const auto wholeFloats = [](const float* f, size_t n) {
        for (size_t i = 1; i < n; ++i)
            if (f[i] != f[0]) return false;
        return true;
    };
    std::atomic<int> torn{0};
    std::atomic<uint64_t> reads{0};
    std::vector<std::thread> readers;
    readers.emplace_back([&] {
        while (!stop) {
            HeadPose p;
            VSK_GetPredictedHeadPose(&p);
            const float k = p.rotation.x;
            if (!wholeFloats(&p.rotation.x, 7) || p.poseTimeStampNs != static_cast<int64_t>(k) ||
                p.poseFetchTimeNs != p.poseTimeStampNs || p.expectedDisplayTimeNs != p.poseTimeStampNs) {
                ++torn;
            }
            ++reads;
        }
    });
    readers.emplace_back([&] {
        while (!stop) {
            ControllerData l, r;
            VSK_GetControllerData(&l, &r);
            for (const ControllerData* c : {&l, &r}) {
                const int32_t* ints = &c->isConnect;
                for (int i = 1; i < 7; ++i)
                    if (ints[i] != ints[0]) ++torn;
                if (!wholeFloats(&c->joyStickPos.x, 21) || c->joyStickPos.x != static_cast<float>(ints[0])) ++torn;
            }
            ++reads;
        }
    });
    readers.emplace_back([&] {
        // The built-in defaults differ field by field; they hold only until the first poll.
        bool polled = false;
        while (!stop) {
            EyeData e;
            VSK_GetEyeData(&e);
            const bool whole = wholeFloats(&e.near_, 7);
            if (polled && !whole) ++torn;
            polled = polled || whole;
            ++reads;
        }
    });

    Connect(mPort);
    const bool ready = WaitReady();
    const uint64_t polls = mService.Stats().Polls();
    const bool polled = mService.WaitForPolls(polls + 600, 30s);
    stop = true;
    scripter.join();
    for (std::thread& reader : readers) reader.join();
    ASSERT_TRUE(ready);
    ASSERT_TRUE(polled);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 1000u);
}

}  // namespace
}  // namespace vesk::test
