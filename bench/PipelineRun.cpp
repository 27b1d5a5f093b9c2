/*
 * Drives the core's real frame pipeline against an in-process headset service and times each
 * stage. The constructor starts the service, the core and its link, and adds PushWatch as an extra
 * spdlog sink, so every "PushToBuffer index: N" log line time-stamps a packet on the send queue.
 * It also hooks the service's frame observer so that arrivals are time-stamped as well. Measure
 * and Paced each start the encoder, align handed_ with the watch's queued count, warm up, and then
 * feed VSK_EncodeFrame; in Measure, HandOver blocks on the watch to bound the frames in flight.
 * Figures come from pairing the two time stamp maps by send-queue index, together with the
 * runtime's own conversion and encode timings and a libx264 reference.
 */
#include "EyeTextureDesc.h"
#include "PipelineRun.h"

#include <VskAmfTest.h>
#include <VskNvEncTest.h>
#include <VskWin32Test.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "MonotonicClock.h"
#include "encoding/TextureRenderTarget.h"

namespace vesk::bench {

namespace {

using Microsoft::WRL::ComPtr;
using headset::MonotonicNs;
using namespace std::chrono_literals;

constexpr int kFrameRate = 72;
constexpr int kBitRateMbps = 50;
constexpr int kIdrPeriod = 100;
constexpr int kWarmUpFrames = 3;
constexpr auto kPacketWait = 10s;

// Converts nanoseconds to milliseconds.
double Ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

// Sorts a copy and returns the upper of the two middle values when the count is even: {1,2,3,4}
// gives 3. An empty list gives 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "pipeline_bench: %s\n", what);
    std::exit(1);
}

ComPtr<ID3D11Texture2D> MakeTarget(ID3D11Device* device, int width, int height) {
    const D3D11_TEXTURE2D_DESC desc = EyeTextureDesc(static_cast<UINT>(width), static_cast<UINT>(height));
    ComPtr<ID3D11Texture2D> texture;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &texture))) Fail("no eye texture");
    return texture;
}

}  // namespace

// Allows a shortfall of one at each step and no refusal at all: with 720 expected, 719 offered and
// 718 received it holds, but a single refused submission fails it.
bool PacedResult::Sustained() const { return offered + 1 >= expected && received + 1 >= offered && refused == 0; }

// When each packet reached the send queue (from PushToBuffer's log line) and the service.
class PipelineRun::PushWatch final : public spdlog::sinks::base_sink<std::mutex> {
public:
    uint64_t Queued() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return queued_;
    }
    // Waits at most kPacketWait (10 s) for the queued count to reach count and returns false on
    // timeout; a count already reached, including 0, returns true at once.
    bool WaitQueued(uint64_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPacketWait, [&] { return queued_ >= count; });
    }
    uint64_t Arrived() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrived_;
    }
    // Called from the service's frame observer; a repeated index overwrites its time stamp while
    // arrived_ still counts it again.
    void Arrive(int64_t index, int64_t ns) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++arrived_;
        arrivedNs_[index] = ns;
    }
    // Time stamps of packet `index` (the send queue's frame index); 0 when not seen.
    int64_t QueuedNs(int64_t index) const { return Find(queuedNs_, index); }
    int64_t ArrivedNs(int64_t index) const { return Find(arrivedNs_, index); }

protected:
    // Ignores every other log line. Up to 20 characters after the prefix are parsed by atoll,
    // which stops at the first non-digit, so "PushToBuffer index: 42 ..." gives 42. The time is
    // taken before locking, so waiting on the mutex does not shift it.
    void sink_it_(const spdlog::details::log_msg& message) override {
        static constexpr char kPush[] = "PushToBuffer index: ";
        const size_t prefix = sizeof(kPush) - 1;
        if (message.payload.size() <= prefix || std::memcmp(message.payload.data(), kPush, prefix) != 0) return;
        const int64_t now = MonotonicNs();
        const std::string digits(message.payload.data() + prefix, std::min<size_t>(message.payload.size() - prefix, 20));
        const int64_t index = std::atoll(digits.c_str());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++queued_;
            queuedNs_[index] = now;
        }
        // Notifies after releasing the lock, so the woken waiter does not block again at once.
        changed_.notify_all();
    }
    void flush_() override {}

private:
    // Returns 0 for an index never seen; callers treat a time of 0 or less as missing.
    int64_t Find(const std::map<int64_t, int64_t>& times, int64_t index) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = times.find(index);
        return found == times.end() ? 0 : found->second;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t queued_ = 0;
    uint64_t arrived_ = 0;
    std::map<int64_t, int64_t> queuedNs_;
    std::map<int64_t, int64_t> arrivedNs_;
};

struct PipelineRun::Eyes {
    // Both eye textures are square, size x size.
    Eyes(ID3D11Device* device, int size) : size(size), left(MakeTarget(device, size, size)), right(MakeTarget(device, size, size)) {}
    int size;
    ComPtr<ID3D11Texture2D> left;
    ComPtr<ID3D11Texture2D> right;
};

PipelineRun::PipelineRun(EncoderKind kind) : kind_(kind), pushes_(std::make_shared<PushWatch>()) {
    if (kind_ == EncoderKind::Nvenc) VskWin32_SetLibraryBlocked(L"amfrt64.dll", TRUE);
    // A few records only: the watch keeps what the figures need.
    service_ = std::make_unique<headset::HeadsetService>(headset::HeadsetService::Options{"127.0.0.1", 0, 4});
    // The observer keeps its own shared_ptr copy, so the watch stays alive for as long as the
    // service may call it.
    std::shared_ptr<PushWatch> watch = pushes_;
    service_->SetFrameObserver([watch](const headset::FrameRecord& frame) { watch->Arrive(frame.frameIndex, frame.arrivalNs); });
    // Start returns the port that the link then connects to on the loopback address.
    const int port = service_->Start();

    VSK_Start_PC();
    // Beside the core's file logger, so the log stays as it is.
    if (std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()) logger->sinks().push_back(pushes_);
    VSK_ConnectClient("127.0.0.1", port);
    // Polls every 1 ms for at most 30 s before giving up.
    const auto readyBy = std::chrono::steady_clock::now() + 30s;
    while (!VSK_ClientIsReady() && std::chrono::steady_clock::now() < readyBy) std::this_thread::sleep_for(1ms);
    if (!VSK_ClientIsReady()) Fail("the link to the headset service did not become ready");
    EyeData eye{};
    VSK_GetEyeData(&eye);
    // Keeps the 63 mm default when the link reports no positive IPD.
    if (eye.ipd_ > 0) ipdMm_ = eye.ipd_;

    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device_,
                                 nullptr, &context_))) {
        Fail("no Direct3D 11 device");
    }
    scene_ = std::make_unique<scene::SceneRenderer>(device_.Get());
    if (!scene_->Ready()) Fail("the test scene's programs were refused");
}

PipelineRun::~PipelineRun() {
    // The core is shut down before the service stops, so no packet is sent to a stopped service.
    VSK_ShutdownEncode();
    VSK_OnDestroy_PC();
    std::this_thread::sleep_for(100ms);  // the service loop ends its last pass
    service_->Stop();
}

const char* PipelineRun::EncoderName() const { return kind_ == EncoderKind::Amf ? "AMF" : "NVENC"; }

void PipelineRun::StartEncode(int eyeSize) {
    EncodingParams params{};
    params.device = device_.Get();
    params.context = context_.Get();
    // The two eyes sit side by side: an eye size of 1440 gives a 2880 x 1440 picture. The bit rate
    // is passed in Mbit/s.
    params.width = 2 * eyeSize;
    params.height = eyeSize;
    params.frameRate = kFrameRate;
    params.bitRate = kBitRateMbps;
    params.idrPeriod = kIdrPeriod;
    VSK_StartEncode(&params);
}

void PipelineRun::StopEncode() { VSK_ShutdownEncode(); }

HeadPose PipelineRun::RenderFrame(Eyes& eyes, double* renderMs) {
    HeadPose pose{};
    VSK_GetPredictedHeadPose(&pose);
    // The pose is fetched before the clock starts, so renderMs covers drawing and the flush only.
    const int64_t start = MonotonicNs();
    RenderEyes(eyes, pose);
    if (renderMs) *renderMs = Ms(MonotonicNs() - start);
    return pose;
}

void PipelineRun::RenderEyes(Eyes& eyes, const HeadPose& pose) {
    scene::EyeView view;
    view.poseTimeStampNs = pose.poseTimeStampNs;
    scene::YawPitchOf(pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w, view.yaw, view.pitch);
    ID3D11Texture2D* textures[2] = {eyes.left.Get(), eyes.right.Get()};
    for (int eye = 0; eye < 2; ++eye) {
        view.eye = eye;
        // Each eye moves half the IPD sideways, in metres: 63 mm gives -0.0315 and +0.0315.
        view.eyeOffsetX = (eye == 0 ? -0.5f : 0.5f) * ipdMm_ / 1000.0f;
        scene_->DrawEye(context_.Get(), textures[eye], scene::BuildEyeScene(view, eyes.size));
    }
    // The draws run now rather than inside the compositor's flush, so each stage has its own time.
    context_->Flush();
}

bool PipelineRun::WaitQueued(uint64_t count) { return pushes_->WaitQueued(count); }

// Refusals are AMF SubmitInput calls minus accepted ones; for NVENC this is always 0.
int PipelineRun::SubmissionsRefused() const {
    if (kind_ != EncoderKind::Amf) return 0;
    return static_cast<int>(VskAmfTest_GetCallCount("SubmitInput")) - static_cast<int>(VskAmfTest_GetCallCount("Accepted"));
}

namespace {

// Conversion and encode of the runtime since the last call, summed.
class RuntimeTimings {
public:
    // Taking once at construction means the first real Take covers only what happened since. AMF's
    // counters are cumulative and are differenced against last_, while NVENC's take already
    // returns only what is new.
    explicit RuntimeTimings(EncoderKind kind) : kind_(kind) { Take(); }
    void Take(double* convertMs = nullptr, double* encodeMs = nullptr) {
        double convert = 0, encode = 0;
        if (kind_ == EncoderKind::Amf) {
            const VskAmfEncodeTimings now = VskAmfTest_GetEncodeTimings();
            convert = now.convertMs - last_.convertMs;
            encode = now.encodeMs - last_.encodeMs;
            last_ = now;
        } else {
            const VskNvEncTimings taken = VskNvEnc_TakeTimings();
            convert = taken.convertMs;
            encode = taken.encodeMs;
        }
        if (convertMs) *convertMs = convert;
        if (encodeMs) *encodeMs = encode;
    }

private:
    EncoderKind kind_;
    VskAmfEncodeTimings last_{};
};

}  // namespace

// Runs 24 rounds. Each round renders fresh eyes without timing them, then times the compositor's
// RenderQuad and the CopyResource plus Flush separately on the host clock; the medians go into
// figures.
void PipelineRun::CompositeAndCopy(Eyes& eyes, PipelineFigures& figures) {
    TextureRenderTarget target;
    const int width = 2 * eyes.size;
    target.Initialize(device_.Get(), context_.Get(), width, eyes.size, false, false);
    const ComPtr<ID3D11Texture2D> input = MakeTarget(device_.Get(), width, eyes.size);
    std::vector<double> composite, copy;
    for (int n = 0; n < 24; ++n) {
        RenderFrame(eyes, nullptr);
        int64_t start = MonotonicNs();
        target.RenderQuad(eyes.left.Get(), eyes.right.Get());
        composite.push_back(Ms(MonotonicNs() - start));
        start = MonotonicNs();
        context_->CopyResource(input.Get(), target.GetTexture());
        context_->Flush();
        copy.push_back(Ms(MonotonicNs() - start));
    }
    figures.compositeMs = Median(composite);
    figures.copyMs = Median(copy);
}

struct PipelineRun::Frame {
    HeadPose pose{};
    int64_t calledNs = 0;
    int64_t returnedNs = 0;
    int64_t index = 0;  // on the send queue
    double renderMs = 0;
};

void PipelineRun::HandOver(Eyes& eyes, int inFlight, Frame& frame) {
    frame.pose = RenderFrame(eyes, &frame.renderMs);
    // At most inFlight frames between VSK_EncodeFrame and the send queue, this one included.
    const uint64_t queued = handed_ + 1 > static_cast<uint64_t>(inFlight) ? handed_ + 1 - inFlight : 0;
    if (!WaitQueued(queued)) Fail("a packet did not reach the send queue");
    frame.calledNs = MonotonicNs();
    VSK_EncodeFrame(frame.pose, eyes.left.Get(), eyes.right.Get(), nullptr);
    frame.returnedNs = MonotonicNs();
    // The pre-increment makes the index equal the PushToBuffer index the watch records, provided
    // handed_ was set from Queued() when the encoder started.
    frame.index = static_cast<int64_t>(++handed_);
}

// Gaps is frames - 1 when both ends were seen in order; otherwise both results are 0. For example,
// 12 frames spanning 165 ms give 11 gaps, or 66.7 frames/s.
double PipelineRun::QueuedSpanMs(const std::vector<Frame>& frames, int* gaps) const {
    *gaps = 0;
    if (frames.size() < 2) return 0;
    const int64_t first = pushes_->QueuedNs(frames.front().index);
    const int64_t last = pushes_->QueuedNs(frames.back().index);
    if (first <= 0 || last <= first) return 0;
    *gaps = static_cast<int>(frames.size()) - 1;
    return Ms(last - first);
}

PipelineFigures PipelineRun::Measure(int eyeSize, int frames, int blockFrames) {
    Eyes eyes(device_.Get(), eyeSize);
    PipelineFigures figures;
    CompositeAndCopy(eyes, figures);

    StartEncode(eyeSize);
    // Counts packets already queued in earlier runs, so the next frame's index matches the
    // watch's.
    handed_ = pushes_->Queued();
    for (int n = 0; n < kWarmUpFrames; ++n) {
        Frame warm;
        HandOver(eyes, 1, warm);
    }

    // Stage by stage: each frame goes in once the one before is on the send queue, so the
    // runtime's figures and what remains belong to one frame.
    {
        std::vector<double> render, inside, convert, encode, queue, send;
        // Uses at least 12 frames, or half the throughput count: 144 frames gives 72 here.
        std::vector<Frame> strict(static_cast<size_t>(std::max(12, frames / 2)));
        RuntimeTimings timings(kind_);
        for (size_t i = 0; i < strict.size(); ++i) {
            Frame& frame = strict[i];
            HandOver(eyes, 1, frame);
            // Waits for this frame's own packet, so the timings taken next belong to it alone.
            if (!WaitQueued(handed_)) Fail("a packet did not reach the send queue");
            double convertMs = 0, encodeMs = 0;
            timings.Take(&convertMs, &encodeMs);
            convert.push_back(convertMs);
            encode.push_back(encodeMs);
            render.push_back(frame.renderMs);
            inside.push_back(Ms(frame.returnedNs - frame.calledNs));
            // What is left of the way from the call to the send queue once the compositor, the
            // copy, the conversion and the encode are taken out.
            queue.push_back(std::max(0.0, Ms(pushes_->QueuedNs(frame.index) - frame.calledNs) - figures.compositeMs -
                                              figures.copyMs - convertMs - encodeMs));
        }
        std::this_thread::sleep_for(20ms);  // the last packets reach the service
        for (const Frame& frame : strict) {
            const int64_t queued = pushes_->QueuedNs(frame.index);
            const int64_t arrived = pushes_->ArrivedNs(frame.index);
            // Only frames seen both on the send queue and at the service count toward sendMs.
            if (queued > 0 && arrived > 0) send.push_back(Ms(arrived - queued));
        }
        int gaps = 0;
        const double span = QueuedSpanMs(strict, &gaps);
        figures.strictFps = span > 0 ? 1000.0 * gaps / span : 0;
        figures.renderMs = Median(render);
        figures.insideMs = Median(inside);
        figures.convertMs = Median(convert);
        figures.encodeMs = Median(encode);
        figures.queueMs = Median(queue);
        figures.sendMs = Median(send);
    }

    // Throughput: the host renders and hands over the next frame while the encoder works on
    // one, never more; in blocks, each followed by libx264 alone on the same pictures.
    PipelineReference reference(kind_, 2 * eyeSize, eyeSize);
    // A separate render target gives the reference its own composited picture.
    TextureRenderTarget referenceTarget;
    referenceTarget.Initialize(device_.Get(), context_.Get(), 2 * eyeSize, eyeSize, false, false);
    std::vector<double> referenceTimes;
    double spanMs = 0;
    int spanFrames = 0;
    // Splits the run into blocks of blockFrames with a shorter last one: 100 frames in blocks of
    // 30 run as 30, 30, 30 and 10.
    for (int done = 0; done < frames;) {
        const int count = std::min(blockFrames, frames - done);
        std::vector<Frame> block(static_cast<size_t>(count));
        // inFlight 2 lets the next frame be handed over while the one before is still encoding.
        for (Frame& frame : block) HandOver(eyes, 2, frame);
        // The whole block must be on the send queue before the reference encodes start.
        if (!WaitQueued(handed_)) Fail("a packet did not reach the send queue");
        int gaps = 0;
        // Spans are summed per block, so the time spent on reference encodes between blocks stays
        // out of pipelineFps.
        spanMs += QueuedSpanMs(block, &gaps);
        spanFrames += gaps;
        for (const Frame& frame : block) {
            // Re-renders each frame's own pose, so the reference encodes the same pictures.
            RenderEyes(eyes, frame.pose);
            referenceTarget.RenderQuad(eyes.left.Get(), eyes.right.Get());
            referenceTimes.push_back(reference.Encode(referenceTarget.GetTexture()));
        }
        done += count;
    }
    StopEncode();

    figures.frames = frames;
    figures.pipelineFps = spanMs > 0 ? 1000.0 * spanFrames / spanMs : 0;
    double referenceSum = 0;
    for (double ms : referenceTimes) referenceSum += ms;
    figures.referenceMs = Median(referenceTimes);
    // Unlike referenceMs, this is the mean rate: the picture count divided by the summed encode
    // time.
    figures.referenceFps = referenceSum > 0 ? 1000.0 * static_cast<double>(referenceTimes.size()) / referenceSum : 0;
    return figures;
}

PacedResult PipelineRun::Paced(int eyeSize, double seconds) {
    Eyes eyes(device_.Get(), eyeSize);
    StartEncode(eyeSize);
    // Aligns handed_ with the watch for the same reason as in Measure.
    handed_ = pushes_->Queued();
    for (int n = 0; n < kWarmUpFrames; ++n) {
        Frame warm;
        HandOver(eyes, 1, warm);
    }
    std::this_thread::sleep_for(50ms);  // the warm-up frames arrive
    PacedResult result;
    // Takes baselines, so only this run's refusals and arrivals count.
    const int refusedBefore = SubmissionsRefused();
    const uint64_t arrivedBefore = pushes_->Arrived();
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / kFrameRate));
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
    // For example, 10 s gives 720 expected frames.
    result.expected = static_cast<int>(seconds * kFrameRate);
    for (int n = 0;; ++n) {
        // Sleeps to an absolute slot start + n * period, so lateness does not accumulate. A slot
        // already past returns at once, and frames then follow back to back until they catch up.
        std::this_thread::sleep_until(start + period * n);
        if (std::chrono::steady_clock::now() >= end) break;
        const HeadPose pose = RenderFrame(eyes, nullptr);
        // Unlike HandOver, this never waits on the send queue, so the runtime has to keep up by
        // itself.
        VSK_EncodeFrame(pose, eyes.left.Get(), eyes.right.Get(), nullptr);
        ++result.offered;
    }
    // The last frame offered has two periods to arrive.
    std::this_thread::sleep_until(end + 2 * period);
    result.received = static_cast<int>(pushes_->Arrived() - arrivedBefore);
    result.refused = SubmissionsRefused() - refusedBefore;
    StopEncode();
    return result;
}

}  // namespace vesk::bench
