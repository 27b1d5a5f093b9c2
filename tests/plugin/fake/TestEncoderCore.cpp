// The core built with the test encoder, for the plug-in's pipeline test: an export that puts the
// test encoder, sending whole pictures, behind the encoder front's seam.
#include "FakeEncoder.h"
#include "encoding/VideoEncoderManager.h"

extern "C" __attribute__((visibility("default"))) void VskTest_UseWholePictureEncoder() {
    // The front keeps using what it made for the life of the library.
    static vesk::test::FakeEncoders encoders;
    encoders.wholePictures = true;
    gVideoEncoderManager.SetEncoderFactory(encoders.Factory());
}
