// What Unity sees of the headset and the controllers: the values written and when.
#include <gtest/gtest.h>

#include <map>

#include "PluginFixture.h"

using namespace plugin_test;
using unity_host::FeatureValue;
using unity_host::UnityHost;

namespace {

// The call the fake core records for the plug-in's per-frame update; InputCalls lists it first,
// and lists it alone when no head pose is due or no preview is connected.
constexpr const char* kUpdate = "VSK_Update_PC(0.000000)";

class InputStateTest : public PluginHostTest {
protected:
    // A host whose preview has fetched once, so the controllers' records are in.
    std::unique_ptr<UnityHost> StartAndFetch() {
        // At 72 fps the fetch interval is 14 ms, and the headset test relies on that when it
        // advances the clock by 14 ms.
        auto host = StartPreview(72);
        FetchAndSettle(*host);
        return host;
    }

    // Reads the last value written for a feature. A missing value is a non-fatal failure and
    // yields a default FeatureValue, so the rest of the test still runs.
    FeatureValue Value(UnityHost& host, UnityXRInternalInputDeviceId id, const std::string& name) {
        std::optional<FeatureValue> value = host.Record().Value(id, name);
        EXPECT_TRUE(value) << name << " was never written";
        return value.value_or(FeatureValue());
    }

    // Checks only as many axes as expected holds, so the same helper fits three-axis vectors and
    // four-component rotations.
    void ExpectAxes(UnityHost& host, UnityXRInternalInputDeviceId id, const std::string& name,
                    std::vector<float> expected) {
        const FeatureValue value = Value(host, id, name);
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(value.axis[i], expected[i]) << name << "[" << i << "]";
    }
};

TEST_F(InputStateTest, HeadsetStateOfOneFetchIsConvertedToUnitysFrame) {
    // Pose and eye data are set before the preview starts, so the first fetch already carries
    // them.
    fake_core::SetHeadPose(MakeHeadPose({0.1f, 0.2f, 0.3f, 0.9f}, {1.0f, 2.0f, 3.0f}));
    fake_core::SetEyeData(MakeEyeData(64.0f));
    auto host = StartPreview(72);
    host->Frame();
    // The first connected frame only starts the fetch clock; 14 ms later the next update is due to
    // fetch. Clearing the history here leaves only what that fetch writes.
    fake_core::AdvanceClockMs(14);
    host->Record().ClearHistory();

    EXPECT_EQ(InputCalls(*host), (std::vector<std::string>{kUpdate, "VSK_GetPredictedHeadPose", "VSK_GetControllerData",
                                                           "VSK_GetEyeData", "VSK_GetEyeData"}));

    // Every feature once, in definition order.
    const std::vector<unity_host::StateWrite> writes = host->Record().Writes();
    // 26 is the headset's feature count: each feature is written once to device 0, and write i
    // carries index i of the definition.
    ASSERT_EQ(writes.size(), 26u);
    for (uint32_t i = 0; i < 26; ++i) {
        EXPECT_EQ(writes[i].deviceId, 0u);
        EXPECT_EQ(writes[i].index, i);
    }
    EXPECT_TRUE(host->Record().Refusals().empty());

    EXPECT_TRUE(Value(*host, 0, "DeviceIsTracked").binary);
    EXPECT_EQ(Value(*host, 0, "DeviceTrackingState").discrete, 3u);
    // The eye data value 64 is divided by 1000 and halved, giving 0.032, the x offset of each eye
    // from the centre.
    const float halfIpd = (64.0f / 1000.0f) / 2;
    // The core's position (1, 2, 3) reaches Unity as (-1, -2, 3): x and y change sign and z is
    // kept. Each eye then sits 0.032 to either side in x, and the centre eye matches the device.
    const std::map<std::string, std::vector<float>> positions = {
        {"Device", {-1.0f, -2.0f, 3.0f}},
        {"LeftEye", {-1.0f - halfIpd, -2.0f, 3.0f}},
        {"RightEye", {-1.0f + halfIpd, -2.0f, 3.0f}},
        {"CenterEye", {-1.0f, -2.0f, 3.0f}},
    };
    for (const auto& [target, position] : positions) {
        ExpectAxes(*host, 0, target + "Position", position);
        // Every target gets the same rotation, the core's (0.1, 0.2, 0.3, 0.9) with its third
        // component negated; all derivatives are zero because none were set.
        ExpectAxes(*host, 0, target + "Rotation", {0.1f, 0.2f, -0.3f, 0.9f});
        for (const char* derivative : {"Velocity", "AngularVelocity", "Acceleration", "AngularAcceleration"})
            ExpectAxes(*host, 0, target + derivative, {0.0f, 0.0f, 0.0f});
    }
    // The eye offsets are repeated as literals, -1 - 0.032 and -1 + 0.032, so a slip in the
    // halfIpd arithmetic above cannot hide a wrong result.
    EXPECT_FLOAT_EQ(Value(*host, 0, "LeftEyePosition").axis[0], -1.032f);
    EXPECT_FLOAT_EQ(Value(*host, 0, "RightEyePosition").axis[0], -0.968f);
}

TEST_F(InputStateTest, ControllerRecordsMapToButtonsAndAxes) {
    // Each case feeds one raw record to both controllers. Taken together, the cases show button
    // bits 0x10, 0x20, 0x40 and 0x80 driving X, Y, Menu and JoystickClick, and buttonTouch bits
    // 0x10 and 0x20 driving XTouch and YTouch. Forces are scaled by a tenth (5 gives 0.5) and
    // battery by a hundredth (85 gives 0.85).
    struct Case {
        int32_t button, buttonTouch, triggerForce, gripForce, batteryLevel;
        // left name -> expected binary value
        std::map<std::string, bool> binaries;
        // A negative trigger force passes through unclamped, so -3 gives -0.3. GripButton is true
        // at grip forces 5 and 10 but false at 4.
        float trigger, grip, battery;
    };
    const Case cases[] = {
        {0x70, 0x81, 5, 4, 85,
         {{"X", true}, {"Y", true}, {"Menu", true}, {"JoystickClick", false}, {"JoystickTouch", true},
          {"TriggerTouch", true}, {"XTouch", false}, {"YTouch", false}, {"TriggerButton", true}, {"GripButton", false}},
         0.5f, 0.4f, 0.85f},
        {0x80, 0x30, -3, 10, 0,
         {{"X", false}, {"Y", false}, {"Menu", false}, {"JoystickClick", true}, {"JoystickTouch", false},
          {"TriggerTouch", false}, {"XTouch", true}, {"YTouch", true}, {"TriggerButton", false}, {"GripButton", true}},
         -0.3f, 1.0f, 0.0f},
        {0x10, 0x20, 0, 0, 50,  // X pressed, Y touched: four separate bits
         {{"X", true}, {"Y", false}, {"Menu", false}, {"JoystickClick", false}, {"JoystickTouch", false},
          {"TriggerTouch", false}, {"XTouch", false}, {"YTouch", true}, {"TriggerButton", false}, {"GripButton", false}},
         0.0f, 0.0f, 0.5f},
        {0x20, 0x10, 0, 0, 50,  // Y pressed, X touched
         {{"X", false}, {"Y", true}, {"Menu", false}, {"JoystickClick", false}, {"JoystickTouch", false},
          {"TriggerTouch", false}, {"XTouch", true}, {"YTouch", false}, {"TriggerButton", false}, {"GripButton", false}},
         0.0f, 0.0f, 0.5f},
        {0x0F, 0x4E, 0, 5, 100,  // bits nobody reads set, every read bit clear
         {{"X", false}, {"Y", false}, {"Menu", false}, {"JoystickClick", false}, {"JoystickTouch", false},
          {"TriggerTouch", false}, {"XTouch", false}, {"YTouch", false}, {"TriggerButton", false}, {"GripButton", true}},
         0.0f, 0.5f, 1.0f},
    };
    // Right-hand names of the five features that differ by hand; every other left name is also the
    // right name.
    const std::map<std::string, std::string> rightNames = {
        {"X", "A"}, {"Y", "B"}, {"Menu", "Home"}, {"XTouch", "ATouch"}, {"YTouch", "BTouch"}};

    auto host = StartAndFetch();
    for (size_t c = 0; c < std::size(cases); ++c) {
        const Case& expected = cases[c];
        SCOPED_TRACE("case " + std::to_string(c));
        // Each case starts from a fresh connected record, so only the fields under test change;
        // both hands get the same record, and the joystick stays fixed.
        ControllerData record = MakeConnectedController();
        record.button = expected.button;
        record.buttonTouch = expected.buttonTouch;
        record.triggerForce = expected.triggerForce;
        record.gripForce = expected.gripForce;
        record.batteryLevel = expected.batteryLevel;
        record.joyStickPos = {0.25f, -0.75f};
        fake_core::SetControllers(record, record);
        FetchAndSettle(*host);

        for (UnityXRInternalInputDeviceId id : {1u, 2u}) {
            for (const auto& [leftName, value] : expected.binaries) {
                const auto renamed = rightNames.find(leftName);
                // Device 2 is the right controller, so renamed features are looked up under their
                // right-hand name.
                const std::string name = id == 2 && renamed != rightNames.end() ? renamed->second : leftName;
                EXPECT_EQ(Value(*host, id, name).binary, value) << name << " of device " << id;
            }
            EXPECT_FLOAT_EQ(Value(*host, id, "Trigger").axis[0], expected.trigger);
            EXPECT_FLOAT_EQ(Value(*host, id, "Grip").axis[0], expected.grip);
            EXPECT_FLOAT_EQ(Value(*host, id, "BatteryLevel").axis[0], expected.battery);
            ExpectAxes(*host, id, "Joystick", {0.25f, -0.75f});
            EXPECT_TRUE(Value(*host, id, "ControllerIsTracked").binary);
            EXPECT_EQ(Value(*host, id, "ControllerTrackingState").discrete, 63u);
        }
    }
    EXPECT_TRUE(host->Record().Refusals().empty());
}

// Unlike the headset's, controller pose values reach Unity untouched, with no sign changes on
// position or rotation.
TEST_F(InputStateTest, ControllerPosePassesUnchanged) {
    ControllerData record = MakeConnectedController();
    record.position = {1.0f, 2.0f, 3.0f};
    record.rotation = {0.1f, 0.2f, 0.3f, 0.9f};
    record.velocity = {4.0f, 5.0f, 6.0f};
    record.acceleration = {7.0f, 8.0f, 9.0f};
    record.angVelocity = {10.0f, 11.0f, 12.0f};
    record.angAcceleration = {13.0f, 14.0f, 15.0f};
    fake_core::SetControllers(record, record);
    auto host = StartAndFetch();

    for (UnityXRInternalInputDeviceId id : {1u, 2u}) {
        SCOPED_TRACE("device " + std::to_string(id));
        ExpectAxes(*host, id, "ControllerPosition", {1.0f, 2.0f, 3.0f});
        ExpectAxes(*host, id, "ControllerRotation", {0.1f, 0.2f, 0.3f, 0.9f});
        ExpectAxes(*host, id, "ControllerVelocity", {4.0f, 5.0f, 6.0f});
        ExpectAxes(*host, id, "ControllerAngularVelocity", {10.0f, 11.0f, 12.0f});
        ExpectAxes(*host, id, "ControllerAcceleration", {7.0f, 8.0f, 9.0f});
        ExpectAxes(*host, id, "ControllerAngularAcceleration", {13.0f, 14.0f, 15.0f});
    }
}

TEST_F(InputStateTest, ControllerConnectionFollowsItsRecord) {
    auto host = StartAndFetch();
    host->Record().ClearHistory();

    for (int32_t isConnect : {1, 1, 0, 0, 1}) {
        // The left record is all zero apart from isConnect, and the right stays all zero, so
        // device 2 never reports.
        ControllerData left{};
        left.isConnect = isConnect;
        fake_core::SetControllers(left, ControllerData{});
        FetchAndSettle(*host);
    }
    // Five records give three events, because a connection event is reported only when isConnect
    // changes.
    EXPECT_EQ(host->Record().ConnectionEvents(),
              (std::vector<unity_host::ConnectionEvent>{{1, true}, {1, false}, {1, true}}));
}

TEST_F(InputStateTest, WithoutPreviewOnlyTheCoresMainThreadWorkRuns) {
    fake_core::SetControllers(MakeConnectedController(), MakeConnectedController());
    // Without ConnectDirectPreview the host only initializes and starts; a second later the update
    // call still runs, but nothing is fetched, written or connected.
    auto host = LoadHost();
    host->Initialize();
    host->Start();
    host->Record().ClearHistory();

    fake_core::AdvanceClockMs(1000);
    EXPECT_EQ(InputCalls(*host), std::vector<std::string>{kUpdate});
    EXPECT_TRUE(host->Record().Writes().empty());
    EXPECT_TRUE(host->Record().ConnectionEvents().empty());
}

TEST_F(InputStateTest, ControllersStayReportedButUnwrittenAfterThePreviewDisconnects) {
    fake_core::SetControllers(MakeConnectedController(), MakeConnectedController());
    auto host = StartAndFetch();
    ASSERT_EQ(host->Record().ConnectedDevices(), (std::vector<UnityXRInternalInputDeviceId>{0, 1, 2}));

    unity_host::HostSubsystem* display = host->Display();
    // Stopping the display subsystem alone, rather than the host, ends the preview while the input
    // subsystem keeps running.
    display->lifecycle.Stop(display->Handle(), display->lifecycle.userData);  // disconnects the preview
    // The records now say disconnected, but with no fetch the plug-in never sees them, so devices
    // 1 and 2 stay connected in the host's record.
    fake_core::SetControllers(ControllerData{}, ControllerData{});
    host->Record().ClearHistory();

    fake_core::AdvanceClockMs(1000);
    EXPECT_EQ(InputCalls(*host), std::vector<std::string>{kUpdate});
    host->RunFrames(2);
    EXPECT_TRUE(host->Record().Writes().empty());
    EXPECT_TRUE(host->Record().ConnectionEvents().empty());
    EXPECT_EQ(host->Record().ConnectedDevices(), (std::vector<UnityXRInternalInputDeviceId>{0, 1, 2}));
}

TEST_F(InputStateTest, UpdateResultsByDeviceAndUpdateType) {
    auto host = StartAndFetch();
    unity_host::HostSubsystem* input = host->Input();
    // Device 0's state buffer is reused for every call; since nothing is written, its contents do
    // not matter.
    UnityXRInputDeviceState* state = host->Record().DeviceState(0);
    fake_core::AdvanceClockMs(1000);  // a regular headset update would fetch now
    host->Record().ClearHistory();
    fake_core::ClearCalls();

    // Before-render updates succeed for every id, unknown id 3 included, and neither call the core
    // nor write, even with a fetch due.
    for (UnityXRInternalInputDeviceId id : {0u, 1u, 2u, 3u}) {
        EXPECT_EQ(input->input->UpdateDeviceState(input->Handle(), nullptr, id, kUnityXRInputUpdateTypeBeforeRender,
                                                  state),
                  kUnitySubsystemErrorCodeSuccess)
            << "device " << id;
    }
    EXPECT_TRUE(fake_core::Calls().empty());
    EXPECT_TRUE(host->Record().Writes().empty());

    // Controllers not connected: nothing to write, still success. An unknown device fails.
    EXPECT_EQ(input->input->UpdateDeviceState(input->Handle(), nullptr, 1, kUnityXRInputUpdateTypeDynamic, state),
              kUnitySubsystemErrorCodeSuccess);
    EXPECT_EQ(input->input->UpdateDeviceState(input->Handle(), nullptr, 3, kUnityXRInputUpdateTypeDynamic, state),
              kUnitySubsystemErrorCodeFailure);
    EXPECT_TRUE(fake_core::Calls().empty());
    EXPECT_TRUE(host->Record().Writes().empty());
}

}  // namespace
