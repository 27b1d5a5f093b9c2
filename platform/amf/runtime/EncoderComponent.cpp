/*
 * Encodes RGBA or BGRA DX11 surfaces to H.264 with the software engine. OnInit builds the engine
 * settings from the properties, creates the engine and a converter, and starts the worker thread.
 * OnSubmit, on the caller's thread, flushes the device, converts the texture into a planar picture
 * and queues it. The worker, woken through mWake, pops inputs under mMutex, applies any pending
 * bit-rate change and encodes; on a drain it flushes the engine. Each picture's properties, pts
 * and duration wait in mSources under its number until Hand turns the matching frame into a
 * packet, and OnTerminate joins the worker before clearing the engine and queues.
 */
#include "EncoderComponent.h"

#include <VskD3D11Driver.h>

#include <chrono>
#include <string>
#include <utility>

#include "Buffer.h"
#include "EncoderDefaults.h"

namespace vsk::amfrt {

namespace defaults = encoder_defaults;

namespace {

// An H.264 access-unit delimiter that allows any picture type.
constexpr uint8_t kAccessUnitDelimiter[] = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};

// Any profile other than baseline, main or high makes Settings fail, so Init answers
// AMF_INVALID_ARG.
bool ProfileOf(amf_int64 value, SoftProfile* profile) {
    switch (value) {
        case AMF_VIDEO_ENCODER_PROFILE_BASELINE: *profile = SoftProfile::Baseline; return true;
        case AMF_VIDEO_ENCODER_PROFILE_MAIN: *profile = SoftProfile::Main; return true;
        case AMF_VIDEO_ENCODER_PROFILE_HIGH: *profile = SoftProfile::High; return true;
        default: return false;
    }
}

// Converts the picture the texture holds, while the layer holds it still.
struct PictureConverter {
    SoftConverter* converter;
    SoftPixelFormat format;
    uint8_t* picture;
    bool converted = false;

    // Converts only when the mapped texture has the converter's size; otherwise converted stays
    // false and the picture is read again on the worker.
    static void Read(void* user, const void* bytes, UINT rowPitch, UINT width, UINT height) {
        auto* reader = static_cast<PictureConverter*>(user);
        SoftConverter& converter = *reader->converter;
        if (width != static_cast<UINT>(converter.Width()) || height != static_cast<UINT>(converter.Height())) return;
        converter.Convert(static_cast<const uint8_t*>(bytes), rowPitch, reader->format, reader->picture);
        reader->converted = true;
    }
};

// Encodes the picture the texture holds, while the layer holds it still.
struct PictureReader {
    SoftEncoder* encoder;
    SoftPixelFormat format;
    bool forceIdr;
    SoftEncodedFrame frame;
    bool encoded = false;

    // A size mismatch leaves encoded false; when Encode fails, its message is dropped and only the
    // boolean is kept.
    static void Read(void* user, const void* bytes, UINT rowPitch, UINT width, UINT height) {
        auto* reader = static_cast<PictureReader*>(user);
        const SoftEncoderSettings& settings = reader->encoder->Settings();
        if (width != static_cast<UINT>(settings.width) || height != static_cast<UINT>(settings.height)) return;
        std::string error;
        reader->encoded = reader->encoder->Encode(static_cast<const uint8_t*>(bytes), rowPitch, reader->format,
                                                  reader->forceIdr, reader->frame, &error);
    }
};

}  // namespace

EncoderComponent::~EncoderComponent() { Terminate(); }

bool EncoderComponent::Settings(amf_int32 width, amf_int32 height, SoftEncoderSettings* settings) const {
    settings->width = width;
    settings->height = height;
    const AMFSize frameSize = PropertyOr(AMF_VIDEO_ENCODER_FRAMESIZE, AMFConstructSize(width, height));
    if (frameSize != AMFConstructSize(width, height)) return false;
    const AMFRate rate = PropertyOr(AMF_VIDEO_ENCODER_FRAMERATE, AMFConstructRate(defaults::kFrameRateNum,
                                                                                  defaults::kFrameRateDen));
    // A zero numerator or denominator is refused before it reaches the engine.
    if (rate.num == 0 || rate.den == 0) return false;
    settings->frameRateNum = static_cast<int>(rate.num);
    settings->frameRateDen = static_cast<int>(rate.den);
    settings->rateControl = SoftRateControl::Cbr;
    settings->averageBitRate = PropertyOr(AMF_VIDEO_ENCODER_TARGET_BITRATE, defaults::kTargetBitrate);
    // The peak defaults to the average chosen above: TargetBitrate 5000000 with no PeakBitrate
    // gives 5000000 for both.
    settings->maxBitRate = PropertyOr(AMF_VIDEO_ENCODER_PEAK_BITRATE, settings->averageBitRate);
    settings->qpMin = static_cast<int>(PropertyOr(AMF_VIDEO_ENCODER_MIN_QP, defaults::kMinQp));
    settings->qpMax = static_cast<int>(PropertyOr(AMF_VIDEO_ENCODER_MAX_QP, defaults::kMaxQp));
    const amf_int64 idrPeriod = PropertyOr(AMF_VIDEO_ENCODER_IDR_PERIOD, defaults::kIdrPeriod);
    if (idrPeriod < 0) return false;
    settings->idrPeriod = static_cast<uint32_t>(idrPeriod);
    // An IDR period of 0 makes gopLength the largest uint32 value instead of 0; a period of 30
    // gives 30 for both fields.
    settings->gopLength = idrPeriod == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(idrPeriod);
    settings->bFrames = static_cast<int>(PropertyOr(AMF_VIDEO_ENCODER_B_PIC_PATTERN, defaults::kBPictures));
    settings->repeatParameterSets = true;
    if (!ProfileOf(PropertyOr(AMF_VIDEO_ENCODER_PROFILE, defaults::kProfile), &settings->profile)) return false;
    settings->level = static_cast<int>(PropertyOr(AMF_VIDEO_ENCODER_PROFILE_LEVEL, defaults::kLevel));
    const amf_int64 usage = PropertyOr(AMF_VIDEO_ENCODER_USAGE, defaults::kUsage);
    // Low latency is on when the property asks for it or when the usage is ultra-low-latency or
    // low-latency.
    settings->lowLatency = PropertyOr(AMF_VIDEO_ENCODER_LOWLATENCY_MODE, defaults::kLowLatency) ||
                           usage == AMF_VIDEO_ENCODER_USAGE_ULTRA_LOW_LATENCY ||
                           usage == AMF_VIDEO_ENCODER_USAGE_LOW_LATENCY;
    // A zero or negative target bit rate refuses the settings.
    return settings->averageBitRate > 0;
}

AMF_RESULT EncoderComponent::OnInit(amf::AMF_SURFACE_FORMAT format, amf_int32 width, amf_int32 height) {
    if (format != amf::AMF_SURFACE_RGBA && format != amf::AMF_SURFACE_BGRA) return AMF_NOT_SUPPORTED;
    if (!mContext->Device()) return AMF_NOT_INITIALIZED;
    SoftEncoderSettings settings;
    if (!Settings(width, height, &settings)) return AMF_INVALID_ARG;
    std::string error;
    std::unique_ptr<SoftEncoder> encoder = SoftEncoder::Create(settings, &error);
    if (!encoder) return AMF_FAIL;
    mEncoder = std::move(encoder);
    mConverter = std::make_unique<SoftConverter>(width, height, settings.threads);
    mPixelFormat = format == amf::AMF_SURFACE_RGBA ? SoftPixelFormat::RGBA : SoftPixelFormat::BGRA;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = false;
        mDrainPending = false;
        mRateChanged = false;
    }
    mWorker = std::thread(&EncoderComponent::Work, this);
    return AMF_OK;
}

AMF_RESULT EncoderComponent::OnSubmit(amf::AMFData* data) {
    amf::AMFSurfacePtr surface(data);
    auto* own = dynamic_cast<DX11Surface*>(surface.GetPtr());
    if (own == nullptr) return AMF_INVALID_ARG;
    if (own->GetFormat() != mFormat || own->Width() != mWidth || own->Height() != mHeight) return AMF_INVALID_ARG;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The queue is checked before the flush and the conversion, so a full queue costs no work.
        // The lock is then dropped, because conversion can be slow.
        if (mInputs.size() >= defaults::kInputQueueDepth) return AMF_INPUT_FULL;
    }
    // What the caller queued on the device (the copy into the surface) is done before the
    // encoder reads the surface.
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> immediate;
    if (auto device = mContext->Device()) {
        device->GetImmediateContext(&immediate);
        immediate->Flush();
    }
    Input input;
    // The smart pointer holds a reference, so the texture is not recycled until the worker
    // releases the surface.
    input.surface = own;
    // Conversion runs outside the lock on the submitting thread, overlapping the worker's encode
    // of earlier inputs.
    Convert(input);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mInputs.push_back(std::move(input));
    }
    mWake.notify_one();
    return AMF_OK;
}

AMF_RESULT EncoderComponent::OnDrain() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The drain waits behind the input, as a surface would.
        if (mInputs.size() >= defaults::kInputQueueDepth) return AMF_INPUT_FULL;
        // Work serves queued inputs first, so the drain runs only after every surface in the
        // queue, including any submitted after this call.
        mDrainPending = true;
    }
    mWake.notify_one();
    return AMF_OK;
}

void EncoderComponent::OnTerminate() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mWake.notify_one();
    // The join must come before the engine is reset, since the worker may still be inside Encode
    // or Flush.
    if (mWorker.joinable()) mWorker.join();
    // The queued inputs are swapped out under the lock and release their surfaces when dropped
    // goes out of scope, outside the lock.
    std::deque<Input> dropped;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        dropped.swap(mInputs);
        mDrainPending = false;
    }
    mEncoder.reset();
    mConverter.reset();
    mSources.clear();
    // Picture numbering restarts at 0 for a later Init.
    mPictures = 0;
}

void EncoderComponent::OnPropertySet(const wchar_t* name) {
    const std::wstring property = name;
    // Only a flag is set here; the worker applies the new rate before its next encode, so only the
    // worker's thread touches the engine.
    if (property == AMF_VIDEO_ENCODER_TARGET_BITRATE || property == AMF_VIDEO_ENCODER_PEAK_BITRATE) {
        std::lock_guard<std::mutex> lock(mMutex);
        mRateChanged = true;
    }
}

void EncoderComponent::Work() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        // A stop takes precedence over inputs, and inputs over a drain; a stop leaves the queued
        // inputs for OnTerminate to drop.
        mWake.wait(lock, [this] { return mStop || !mInputs.empty() || mDrainPending; });
        if (mStop) return;
        if (!mInputs.empty()) {
            Input input = std::move(mInputs.front());
            mInputs.pop_front();
            const bool rateChanged = mRateChanged;
            mRateChanged = false;
            // The lock is dropped during the encode so that submissions and drains can go on.
            lock.unlock();
            if (rateChanged) ApplyBitRate();
            Encode(input);
            // The surface is released before relocking, so its texture goes back to the context's
            // pool without mMutex held.
            input.surface.Release();
            lock.lock();
            // The picture's memory goes on the spare list for Convert to reuse; a picture whose
            // conversion failed is empty and is not kept.
            if (!input.picture.empty()) mSparePictures.push_back(std::move(input.picture));
            continue;
        }
        // Drain: all taken input is encoded; bring out what the engine still holds.
        mDrainPending = false;
        lock.unlock();
        std::vector<SoftEncodedFrame> held;
        std::string error;
        // Flush errors are ignored, and whatever frames came out are still handed on.
        mEncoder->Flush(held, &error);
        for (SoftEncodedFrame& frame : held) {
            Hand(std::move(frame));
        }
        FinishDrain();
        lock.lock();
    }
}

void EncoderComponent::ApplyBitRate() {
    const amf_int64 target = PropertyOr(AMF_VIDEO_ENCODER_TARGET_BITRATE, defaults::kTargetBitrate);
    const amf_int64 peak = PropertyOr(AMF_VIDEO_ENCODER_PEAK_BITRATE, target);
    const SoftEncoderSettings& settings = mEncoder->Settings();
    // The engine is only called when the target is positive and differs from the rates it already
    // runs at.
    if (target > 0 && (target != settings.averageBitRate || peak != settings.maxBitRate)) {
        std::string error;
        mEncoder->SetBitRate(target, peak, &error);
    }
}

void EncoderComponent::Convert(Input& input) {
    if (!mConverter) return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // A spare buffer, when there is one, saves an allocation; a buffer of the same size keeps
        // its memory through the resize below.
        if (!mSparePictures.empty()) {
            input.picture = std::move(mSparePictures.back());
            mSparePictures.pop_back();
        }
    }
    input.picture.resize(mConverter->PictureSize());
    const auto start = std::chrono::steady_clock::now();
    PictureConverter reader{mConverter.get(), mPixelFormat, input.picture.data()};
    if (FAILED(VskD3D11_ReadSubresourceInPlace(input.surface->Texture(), 0, &PictureConverter::Read, &reader)) ||
        !reader.converted) {
        input.picture.clear();  // the worker reads the texture itself, and fails as it would have
        return;
    }
    // This time is later added to the engine's own conversion time for the picture.
    input.convertMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void EncoderComponent::Encode(Input& input) {
    DX11Surface& surface = *input.surface;
    amf_int64 pictureType = AMF_VIDEO_ENCODER_PICTURE_TYPE_NONE;
    // pictureType stays NONE when the surface does not have the property.
    surface.GetProperty(AMF_VIDEO_ENCODER_FORCE_PICTURE_TYPE, &pictureType);
    Source source{surface.PropertySnapshot(), surface.GetPts(), surface.GetDuration(),
                  PropertyOr(AMF_VIDEO_ENCODER_INSERT_AUD, defaults::kInsertAud)};
    // The component's InsertAUD is the default, and the surface's own value overrides it when set.
    surface.GetProperty(AMF_VIDEO_ENCODER_INSERT_AUD, &source.insertAud);
    // Pictures are numbered in the order they are encoded, and Hand looks up frame.frameIndex in
    // mSources to find the picture's Source.
    const int64_t picture = mPictures++;
    mSources.emplace(picture, std::move(source));

    PictureReader reader{mEncoder.get(), mPixelFormat, pictureType == AMF_VIDEO_ENCODER_PICTURE_TYPE_IDR, {}};
    bool encoded = false;
    // A picture converted at submission goes to the I420 path; otherwise the texture is read and
    // encoded now.
    if (!input.picture.empty()) {
        std::string error;
        encoded = mEncoder->EncodeI420(mConverter->Layout(input.picture.data()), reader.forceIdr, reader.frame, &error);
    } else {
        encoded = SUCCEEDED(VskD3D11_ReadSubresourceInPlace(surface.Texture(), 0, &PictureReader::Read, &reader)) &&
                  reader.encoded;
    }
    if (!encoded) {
        // The failed picture's Source is removed and its number is not used again.
        mSources.erase(picture);
        CountCall("EncodeFailed");
        return;
    }
    const SoftEncoderTimings timings = mEncoder->LastTimings();
    AddEncodeTimings(timings.convertMs + input.convertMs, timings.encodeMs);
    // An empty frame yields no packet now; the picture's Source stays in mSources until a later
    // frame or Flush brings it out.
    if (!reader.frame.bytes.empty()) {
        Hand(std::move(reader.frame));
    }
}

void EncoderComponent::Hand(SoftEncodedFrame frame) {
    // A frame with no Source still gets the component's InsertAUD default, with zero pts and
    // duration.
    Source source{{}, 0, 0, PropertyOr(AMF_VIDEO_ENCODER_INSERT_AUD, defaults::kInsertAud)};
    const auto found = mSources.find(frame.frameIndex);
    if (found != mSources.end()) {
        source = std::move(found->second);
        mSources.erase(found);
    }
    std::vector<uint8_t> bytes;
    // With AUD the packet is the 6 delimiter bytes followed by the frame, so a 1000-byte frame
    // becomes 1006 bytes.
    if (source.insertAud) {
        bytes.reserve(sizeof(kAccessUnitDelimiter) + frame.bytes.size());
        bytes.assign(std::begin(kAccessUnitDelimiter), std::end(kAccessUnitDelimiter));
        bytes.insert(bytes.end(), frame.bytes.begin(), frame.bytes.end());
    } else {
        bytes = std::move(frame.bytes);
    }
    auto* packet = new HostBuffer(std::move(bytes));
    // The smart pointer takes the packet's first reference, so the packet is deleted once
    // Deliver's holders let go.
    amf::AMFDataPtr output(static_cast<amf::AMFData*>(packet));
    // The packet carries what the program put on its picture.
    for (const auto& property : source.properties) {
        packet->SetProperty(property.first.c_str(), property.second);
    }
    packet->SetPts(source.pts);
    packet->SetDuration(source.duration);
    // Only IDR or P is ever reported as the output data type.
    packet->SetProperty(AMF_VIDEO_ENCODER_OUTPUT_DATA_TYPE,
                        frame.idr ? AMF_VIDEO_ENCODER_OUTPUT_DATA_TYPE_IDR : AMF_VIDEO_ENCODER_OUTPUT_DATA_TYPE_P);
    Deliver(std::move(output));
}

}  // namespace vsk::amfrt
