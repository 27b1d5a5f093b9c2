// The type of each picture of a session: where its IDR and I pictures fall.
#pragma once

#include <cstdint>

namespace vsk {

enum class PictureType { Auto, Idr, Intra };

// IDR: the first picture, every idrPeriod pictures after the last IDR (0: never again) and on
// request. I: every gopLength pictures after the last I or IDR picture (0xFFFFFFFF: never).
class PictureSchedule {
public:
    PictureSchedule(uint32_t gopLength, uint32_t idrPeriod) : gopLength_(gopLength), idrPeriod_(idrPeriod) {}

    PictureType Next(bool forceIdr);

private:
    static constexpr uint32_t kNever = 0xFFFFFFFFu;
    uint32_t gopLength_;
    uint32_t idrPeriod_;
    bool first_ = true;
    uint64_t sinceIdr_ = 0;
    uint64_t sinceIntra_ = 0;
};

}  // namespace vsk
