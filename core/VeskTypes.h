// Fixed-layout records that cross the VeskXRCore boundary as raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Declared only, so records can carry Direct3D 11 pointers without this header including Direct3D.
struct ID3D11Device;
struct ID3D11DeviceContext;
struct ID3D11Texture2D;

struct VskVector2 {
    float x, y;
};

struct VskVector3 {
    float x, y, z;
};

struct VskQuaternion {
    float x, y, z, w;
};

// Head pose of one tracking sample; time stamps are nanoseconds of the service clock.
struct HeadPose {
    VskQuaternion rotation;
    VskVector3 position;
    // Pads position's end at 28 up to 32, so the 64-bit time stamps start on an 8-byte boundary.
    uint8_t reserved0[4];
    int64_t poseTimeStampNs;
    int64_t poseFetchTimeNs;
    int64_t expectedDisplayTimeNs;
    uint8_t reserved1[8];
};

// State of one hand controller; the core keeps two, left then right.
struct ControllerData {
    // Seven 32-bit fields fill bytes 0 to 27, putting isShow at 24 and joyStickPos at 28.
    int32_t isConnect;
    int32_t button;
    int32_t buttonTouch;
    int32_t batteryLevel;
    int32_t triggerForce;
    int32_t gripForce;
    int32_t isShow;
    VskVector2 joyStickPos;
    // Only floats follow, so nothing is padded: position 36 + 12 gives rotation 48, 48 + 16 gives
    // velocity 64, and four 12-byte vectors end at 112.
    VskVector3 position;
    VskQuaternion rotation;
    VskVector3 velocity;
    VskVector3 acceleration;
    VskVector3 angVelocity;
    VskVector3 angAcceleration;
};

// Projection of the headset's eyes: frustum extents at the near plane, IPD in millimetres.
struct EyeData {
    // Seven floats pack to 28 bytes with ipd_ last at offset 24.
    float near_;
    float far_;
    float left_;
    float right_;
    float bottom_;
    float top_;
    float ipd_;
};

// Parameter block of VSK_StartEncode.
struct EncodingParams {
    ID3D11Device* device;
    ID3D11DeviceContext* context;
    int32_t width;
    int32_t height;
    int32_t frameRate;
    int32_t bitRate;  // Mbit/s
    int32_t idrPeriod;
    // Two one-byte flags at 36 and 37 plus two reserved bytes bring the block to 40, a multiple of
    // the pointers' alignment.
    uint8_t textureArray;
    uint8_t threadMode;
    uint8_t reserved[2];
};

// Colour code handed to the host's debug callback; the host gives the values their meaning.
enum Color : int32_t {
    // Values are set explicitly, so reordering the names does not change the codes the host
    // receives.
    Red = 0,
    Green = 1,
    Blue = 2,
    Black = 3,
    White = 4,
    Yellow = 5,
    Orange = 6,
};

// A plain function pointer, so the host can pass one through the extern "C"
// RegisterDebugCallback_Core.
typedef void (*DebugCallback)(const char* message, Color color, int32_t size);

// These checks stop the build when a field change moves any offset the records are exchanged at as
// raw bytes.
static_assert(sizeof(HeadPose) == 64, "HeadPose layout");
static_assert(offsetof(HeadPose, rotation) == 0, "HeadPose layout");
static_assert(offsetof(HeadPose, position) == 16, "HeadPose layout");
static_assert(offsetof(HeadPose, reserved0) == 28, "HeadPose layout");
static_assert(offsetof(HeadPose, poseTimeStampNs) == 32, "HeadPose layout");
static_assert(offsetof(HeadPose, poseFetchTimeNs) == 40, "HeadPose layout");
static_assert(offsetof(HeadPose, expectedDisplayTimeNs) == 48, "HeadPose layout");
static_assert(offsetof(HeadPose, reserved1) == 56, "HeadPose layout");

static_assert(sizeof(ControllerData) == 112, "ControllerData layout");
static_assert(offsetof(ControllerData, isShow) == 24, "ControllerData layout");
static_assert(offsetof(ControllerData, joyStickPos) == 28, "ControllerData layout");
static_assert(offsetof(ControllerData, position) == 36, "ControllerData layout");
static_assert(offsetof(ControllerData, rotation) == 48, "ControllerData layout");
static_assert(offsetof(ControllerData, velocity) == 64, "ControllerData layout");
static_assert(offsetof(ControllerData, acceleration) == 76, "ControllerData layout");
static_assert(offsetof(ControllerData, angVelocity) == 88, "ControllerData layout");
static_assert(offsetof(ControllerData, angAcceleration) == 100, "ControllerData layout");

static_assert(sizeof(EyeData) == 28, "EyeData layout");
static_assert(offsetof(EyeData, ipd_) == 24, "EyeData layout");

static_assert(sizeof(EncodingParams) == 40, "EncodingParams layout");
// Context at 8 holds only where pointers are 8 bytes, so the block builds only for 64-bit targets.
static_assert(offsetof(EncodingParams, context) == 8, "EncodingParams layout");
static_assert(offsetof(EncodingParams, width) == 16, "EncodingParams layout");
static_assert(offsetof(EncodingParams, height) == 20, "EncodingParams layout");
static_assert(offsetof(EncodingParams, frameRate) == 24, "EncodingParams layout");
static_assert(offsetof(EncodingParams, bitRate) == 28, "EncodingParams layout");
static_assert(offsetof(EncodingParams, idrPeriod) == 32, "EncodingParams layout");
static_assert(offsetof(EncodingParams, textureArray) == 36, "EncodingParams layout");
static_assert(offsetof(EncodingParams, threadMode) == 37, "EncodingParams layout");

// Holds because int32_t is fixed as the enum's underlying type.
static_assert(sizeof(Color) == 4, "Color is a 32-bit code");
