#include "X264Params.h"

#include <algorithm>

namespace vsk {
namespace {

// H.264 VUI code points: SMPTE 170M (BT.601) primaries, transfer and matrix; chroma sited at the
// centre of each 2x2 block, where the conversion's box filter puts it.
constexpr int kBt601 = 6;
constexpr int kChromaCentre = 1;

int RoundKbit(int64_t bits) { return static_cast<int>((bits + 500) / 1000); }
int CeilKbit(int64_t bits) { return static_cast<int>((bits + 999) / 1000); }

void SetProfile(SoftProfile profile, x264_param_t& param) {
    // x264 names the profile its tools imply, so the tools follow the profile asked for: a High
    // session really signals High, as a hardware encoder's would.
    const char* name = "high";
    switch (profile) {
    case SoftProfile::Baseline:
        param.b_cabac = 0;
        param.analyse.b_transform_8x8 = 0;
        name = "baseline";
        break;
    case SoftProfile::Main:
        param.b_cabac = 1;
        param.analyse.b_transform_8x8 = 0;
        name = "main";
        break;
    case SoftProfile::High:
        param.b_cabac = 1;
        param.analyse.b_transform_8x8 = 1;
        break;
    }
    x264_param_apply_profile(&param, name);
}

}  // namespace

void FillX264Params(const SoftEncoderSettings& s, x264_param_t& param) {
    x264_param_default_preset(&param, "ultrafast", s.lowLatency ? "zerolatency" : nullptr);
    param.i_log_level = X264_LOG_ERROR;
    param.i_threads = s.threads > 0 ? s.threads : X264_THREADS_AUTO;
    // Slices in parallel keep every picture in its own call; frame threads would hold pictures back.
    param.b_sliced_threads = s.lowLatency ? 1 : 0;
    if (s.lowLatency) {
        param.rc.i_lookahead = 0;
        param.i_sync_lookahead = 0;
    }

    param.i_width = s.width;
    param.i_height = s.height;
    param.i_csp = X264_CSP_I420;
    param.i_fps_num = static_cast<uint32_t>(s.frameRateNum);
    param.i_fps_den = static_cast<uint32_t>(s.frameRateDen);
    param.i_timebase_num = param.i_fps_den;
    param.i_timebase_den = param.i_fps_num;
    param.b_vfr_input = 0;

    param.vui.i_colorprim = kBt601;
    param.vui.i_transfer = kBt601;
    param.vui.i_colmatrix = kBt601;
    param.vui.b_fullrange = 0;
    param.vui.i_chroma_loc = kChromaCentre;

    // x264's keyint places IDR pictures only, and an infinite GOP cannot have its periodic non-IDR
    // I pictures, so the session picks every picture's type itself (PictureSchedule): here x264
    // never starts a GOP of its own (infinite keyint, no scene cuts), and a keyint_min above any
    // distance keeps a forced I picture from being promoted to IDR.
    param.i_keyint_max = X264_KEYINT_MAX_INFINITE;
    param.i_keyint_min = X264_KEYINT_MAX_INFINITE;
    param.i_scenecut_threshold = 0;
    param.b_open_gop = 0;
    param.b_intra_refresh = 0;

    param.i_bframe = s.bFrames;
    param.i_level_idc = s.level > 0 ? s.level : -1;
    // Parameter sets are placed by the session, before the first IDR picture or before every one.
    param.b_repeat_headers = 0;
    param.b_annexb = 1;
    param.b_aud = 0;

    param.rc.i_qp_min = s.qpMin;
    param.rc.i_qp_max = s.qpMax;
    SetX264Rates(s, param);
    SetProfile(s.profile, param);
}

void SetX264Rates(const SoftEncoderSettings& s, x264_param_t& param) {
    if (s.rateControl == SoftRateControl::ConstQp) {
        param.rc.i_rc_method = X264_RC_CQP;
        param.rc.i_qp_constant = s.constQp;
        // One QP for every picture type.
        param.rc.f_ip_factor = 1.0f;
        param.rc.f_pb_factor = 1.0f;
        return;
    }
    const int64_t average = s.averageBitRate;
    const int64_t maximum =
        s.rateControl == SoftRateControl::Cbr || s.maxBitRate == 0 ? average : std::max(s.maxBitRate, average);
    const int64_t buffer = s.vbvBufferSize > 0 ? s.vbvBufferSize : maximum;
    param.rc.i_rc_method = X264_RC_ABR;
    param.rc.i_bitrate = RoundKbit(average);
    param.rc.i_vbv_max_bitrate = RoundKbit(maximum);
    param.rc.i_vbv_buffer_size = CeilKbit(buffer);
    // Below 1 x264 reads a fraction of the buffer; its own default is 0.9.
    param.rc.f_vbv_buffer_init =
        s.vbvInitialDelay > 0 ? std::clamp(static_cast<float>(s.vbvInitialDelay) / static_cast<float>(buffer), 0.01f, 1.0f)
                              : 0.9f;
}

}  // namespace vsk
