#pragma once
// One lane's runner on the audio thread: feeds the unit in pieces of at most one control
// interval, re-evaluates the zone's modulated records after every interval, runs the
// envelope followers, mixes the lane's input with the unit's output, fades a zone's end
// from the last wet sample to dry, and keeps tail units sounding between zones.

#include "core/base/KvHandOver.h"
#include "core/sequencer/KvDryWetMixer.h"

#include <cstdint>

class KvEffect;
class PtZone;
struct PtSineMemo;

class alignas(32) PtLaneSlot
{
public:
    static constexpr int controlInterval = 32;
    enum Mode : int64_t
    {
        idleMode = 0,
        playingMode = 1,
        fadingMode = 2,
        tailMode = 3,
    };

    struct Follower
    {
        KvRelaxed<double> level{0.0}; ///< the editor draws it live
        double attack = 0.0;
        double release = 0.0;
    };

    PtLaneSlot();
    PtLaneSlot(const PtLaneSlot&) = delete;
    PtLaneSlot& operator=(const PtLaneSlot&) = delete;

    /// Jumps to the dry signal; the next piece glides to the lane mix (a zone that starts
    /// after silence on this lane).
    void fadeInFromDry();
    /// Lane mix law from a zone's option byte 7 (menu entry 3, "Wet Only", is law 4).
    void setMixLaw(int32_t law);
    /// Zone start (or a restart inside the zone): resets the control clock and the fade,
    /// picks the zone's envelope followers and restarts the unit.
    void startZone(double zoneLengthSamples, const PtZone* startingZone);
    /// Plays the zone (or none) over n samples in place. With deferLast the followers
    /// of the last piece, and the end of the interval it may reach, wait for
    /// finishDeferred (nothing but this lane's next piece reads them).
    void process(float* left, float* right, int32_t n, PtZone* playing, bool deferLast = false);
    /// Whether process left work for finishDeferred.
    bool hasDeferred() const { return deferred; }
    static constexpr int maxDeferredLanes = 16;
    /// Runs what up to maxDeferredLanes lanes left waiting, their follower chains side by
    /// side, then their interval ends in the order given.
    static void finishDeferred(PtLaneSlot* const* slots, int count);

    /// The value of record j goes to the unit, or to the lane mix for record 7.
    void sendValue(int j, float v);
    /// Records a zone visits: the unit's parameters, then the lane mix record (7).
    int recordCount() const;
    int recordIndex(int position) const { return position < unitParameters() ? position : 7; }

    KvDryWetMixer laneMixer;
    KvEffect* effect = nullptr;
    PtZone* activeZone = nullptr;
    PtZone* zone = nullptr;
    KvRelaxed<float> laneMix{1.0f};
    int32_t countdown = controlInterval;
    alignas(32) float wetLeft[controlInterval] = {};
    alignas(32) float wetRight[controlInterval] = {};
    float heldLeft = 0.0f;
    float heldRight = 0.0f;
    float fadePosition = 1.0f;
    float fadeStep = 0.0f;
    Follower followers[8];
    Follower* activeFollowers[8] = {};
    uint64_t activeCount = 0;
    int64_t mode = idleMode;
    bool noLaneMixer = false;
    /// Shared by the lanes of one engine (one audio thread); null: no sharing.
    PtSineMemo* sineMemo = nullptr;

private:
    int32_t followerParity = 0;
    bool deferred = false;
    bool deferredInterval = false;
    int32_t deferredFirst = 0;
    int32_t deferredFrames = 0;
    alignas(32) float deferredInput[controlInterval] = {};
    /// The lane mix last handed to the mixer: a mix sent again while the mixer ramps would
    /// restart its ramp, and how often that happened would follow the host's block size.
    float appliedMix = -1.0f;

    int unitParameters() const;
    /// The records a zone visits, bit j for record j.
    uint32_t recordMask() const;
    void processBlock(float* left, float* right, int32_t n, bool deferLast);
    void runFollowers(const float* left, int32_t n);
    void deferFollowers(const float* left, int32_t n);
    void endOfInterval();
    void sendIntervalValues();
    void fadeOut(float* left, float* right, int32_t n);
    void resetToDry();
};
