/*
 * Recovers the fetch time stamp of the head pose Unity received by matching that pose exactly
 * against the core's poses read before and after the headset update. BeforeUpdate must run before
 * the input provider's update and AfterUpdate after it, since AfterUpdate compares against
 * m_Before. The last answer is kept in m_Last and returned again while the pose Unity shows does
 * not change.
 */
#include "FramePose.h"

namespace unity_host {

namespace {

// Float equality is exact, so only a conversion that yields identical values counts as a match.
bool SamePose(const FramePose& a, const FramePose& b) {
    return a.position.x == b.position.x && a.position.y == b.position.y && a.position.z == b.position.z &&
           a.rotation.x == b.rotation.x && a.rotation.y == b.rotation.y && a.rotation.z == b.rotation.z &&
           a.rotation.w == b.rotation.w;
}

}  // namespace

FramePose PoseStamps::InUnityFrame(const HeadPose& pose) {
    FramePose unity;
    unity.position = {-pose.position.x, -pose.position.y + 0.0f, pose.position.z};
    unity.rotation = {pose.rotation.x, pose.rotation.y, -pose.rotation.z, pose.rotation.w};
    unity.poseTimeStampNs = pose.poseTimeStampNs;
    unity.fetched = true;
    unity.stampKnown = true;
    return unity;
}

void PoseStamps::BeforeUpdate() {
    if (m_Read != nullptr) m_Read(&m_Before);
}

FramePose PoseStamps::AfterUpdate(const std::optional<FeatureValue>& position,
                                  const std::optional<FeatureValue>& rotation) {
    // Without either feature nothing new arrived, and the previous result stands; before the first
    // match that is a default with fetched false.
    if (!position || !rotation) return m_Last;
    FramePose seen;
    seen.position = {position->axis[0], position->axis[1], position->axis[2]};
    seen.rotation = {rotation->axis[0], rotation->axis[1], rotation->axis[2], rotation->axis[3]};
    if (m_HaveLast && SamePose(seen, m_Last)) return m_Last;  // no new fetch this frame
    m_HaveLast = true;
    if (m_Read != nullptr) {
        HeadPose after{};
        m_Read(&after);
        // The pose read after the update is tried first, then the one from before; the first exact
        // match supplies the stamp.
        for (const HeadPose& candidate : {after, m_Before}) {
            const FramePose known = InUnityFrame(candidate);
            if (SamePose(seen, known)) return m_Last = known;
        }
    }
    // No match, or no reader: Unity has a pose, but its stamp stays 0 and is flagged unknown.
    seen.fetched = true;
    seen.stampKnown = false;
    return m_Last = seen;
}

}  // namespace unity_host
