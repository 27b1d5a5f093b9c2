#include "PictureSchedule.h"

namespace vsk {

PictureType PictureSchedule::Next(bool forceIdr) {
    ++sinceIdr_;
    ++sinceIntra_;
    // Counters rise before the test, so with idrPeriod 30 the thirtieth picture after an IDR is
    // the next IDR.
    const bool idrDue = idrPeriod_ != 0 && sinceIdr_ >= idrPeriod_;
    if (first_ || forceIdr || idrDue) {
        first_ = false;
        sinceIdr_ = 0;
        sinceIntra_ = 0;
        return PictureType::Idr;
    }
    if (gopLength_ != kNever && sinceIntra_ >= gopLength_) {
        sinceIntra_ = 0;
        return PictureType::Intra;
    }
    return PictureType::Auto;
}

}  // namespace vsk
