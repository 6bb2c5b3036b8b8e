#include "core/sequencer/PtLaneSlot.h"

#include "core/sequencer/PtFollowerBatch.h"

#include "core/effect/KvEffect.h"
#include "core/effect/KvFollowStep.h"
#include "core/model/PtZone.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{
const float dryGains[4] = {1.0f, 1.0f, 0.0f, 0.0f};

/// Zone-end fade: about 1764 samples per unit of jump (40 ms at 44.1 kHz), at most about
/// 3527; a jump below 2 / 1764 blends one sample at weight 0.5.
constexpr float fadeSamplesPerJump = 1764.0001f;
constexpr float longestFade = 3528.0002f;
} // namespace

PtLaneSlot::PtLaneSlot()
{
    laneMixer.setCurrentGains(dryGains);
}

void PtLaneSlot::fadeInFromDry()
{
    laneMixer.setCurrentGains(dryGains);
    appliedMix = -1.0f;
}

void PtLaneSlot::setMixLaw(int32_t law)
{
    laneMixer.setMode(law == 3 ? 4 : law);
}

int PtLaneSlot::unitParameters() const
{
    return effect ? int(std::min<uint32_t>(effect->parameterCount, 8)) : 0;
}

uint32_t PtLaneSlot::recordMask() const
{
    // recordIndex over 0 .. recordCount - 1, as bits.
    const int n = unitParameters();
    const uint32_t unitRecords = (1u << n) - 1u;
    return noLaneMixer || n >= 8 ? unitRecords : unitRecords | 0x80u;
}

int PtLaneSlot::recordCount() const
{
    const int n = unitParameters();
    return noLaneMixer || n >= 8 ? n : n + 1;
}

void PtLaneSlot::sendValue(int j, float v)
{
    if (j == 7)
    {
        laneMix = v;
        if (noLaneMixer) effect->setParameter(7, v);
        return;
    }
    effect->setParameter(uint32_t(j), v);
}

void PtLaneSlot::startZone(double zoneLengthSamples, const PtZone* startingZone)
{
    countdown = controlInterval;
    fadePosition = 1.0f;
    fadeStep = 0.0f;
    activeCount = 0;
    if (startingZone)
    {
        for (int k = 0, n = recordCount(); k < n; ++k)
        {
            const int j = recordIndex(k);
            if (startingZone->params[j].family() == PtModulationFamily::Follower)
                activeFollowers[activeCount++] = &followers[j];
        }
    }
    if (laneMixer.holdDry != 0.0f)
    {
        laneMixer.setHoldDry(false);
        laneMixer.setMix(laneMixer.mix);
    }
    if (effect) effect->startZone(zoneLengthSamples, 0);
}

namespace
{
/// G pairs of followers over every second sample from first: the pairs' chains are
/// independent, so they overlap instead of running one after another.
template <int G>
void followPairs(__m128d* level, const __m128d* attack, const __m128d* flip, const float* left,
                 int32_t first, int32_t n)
{
    __m128d l[G];
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g)
        l[g] = level[g];
    for (int32_t i = first; i < n; i += 2)
    {
        const __m128d x = _mm_set1_pd(double(std::fabs(left[i])));
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g)
            l[g] = followStep(l[g], x, attack[g], flip[g]);
    }
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g)
        level[g] = l[g];
}
} // namespace

void PtLaneSlot::runFollowers(const float* left, int32_t n)
{
    // Every second sample of the lane's own stream, whatever the piece boundaries.
    const int32_t first = followerParity;
    followerParity = (followerParity + n) & 1;
    const auto count = int(activeCount);
    if (count == 0) return;
    // Followers in pairs; an odd one out pairs with a spare whose result is dropped.
    __m128d level[4], attack[4], flip[4];
    const int pairs = (count + 1) / 2;
    for (int g = 0; g < pairs; ++g)
    {
        const Follower& a = *activeFollowers[2 * g];
        const Follower& b = 2 * g + 1 < count ? *activeFollowers[2 * g + 1] : a;
        level[g] = _mm_set_pd(b.level, a.level);
        attack[g] = _mm_set_pd(b.attack, a.attack);
        flip[g] = _mm_xor_pd(attack[g], _mm_set_pd(b.release, a.release));
    }
    switch (pairs)
    {
    case 1:
        followPairs<1>(level, attack, flip, left, first, n);
        break;
    case 2:
        followPairs<2>(level, attack, flip, left, first, n);
        break;
    case 3:
        followPairs<3>(level, attack, flip, left, first, n);
        break;
    default:
        followPairs<4>(level, attack, flip, left, first, n);
        break;
    }
    for (int f = 0; f < count; ++f)
    {
        double out[2];
        _mm_storeu_pd(out, level[f / 2]);
        activeFollowers[f]->level = out[f & 1];
    }
}

void PtLaneSlot::endOfInterval()
{
    countdown = controlInterval;
    sendIntervalValues();
}

void PtLaneSlot::sendIntervalValues()
{
    if (PtZone* playing = zone)
    {
        // The modulated records among those the zone visits, found without a branch per
        // record; then each in ascending order, as the zone lists them.
        uint32_t pending = 0;
#pragma GCC unroll 8
        for (int j = 0; j < PtZone::parameterSlots; ++j)
            pending |= uint32_t(playing->params[j].modulation() != ModulationType::RawValue) << j;
        for (pending &= recordMask(); pending != 0; pending &= pending - 1)
        {
            const int j = std::countr_zero(pending);
            sendValue(j, playing->params[j].nextValue(sineMemo));
        }
    }
    effect->updateTargets();
}

void PtLaneSlot::deferFollowers(const float* left, int32_t n)
{
    // Without a follower nothing reads the copy.
    if (activeCount > 0) std::memcpy(deferredInput, left, sizeof(float) * size_t(n));
    deferredFirst = followerParity;
    deferredFrames = n;
    followerParity = (followerParity + n) & 1;
    deferred = true;
}

void PtLaneSlot::processBlock(float* left, float* right, int32_t n, bool deferLast)
{
    while (n > 0)
    {
        const int32_t piece = std::min(n, countdown);
        const bool defer = deferLast && piece == n;
        // The followers read the lane's input: before a unit that works in place, else
        // after the unit (the input is intact until the mix), which puts the unit's work
        // between this piece's follower chain and the last one's.
        const auto follow = [&]
        {
            if (defer)
                deferFollowers(left, piece);
            else
                runFollowers(left, piece);
        };
        if (!noLaneMixer)
        {
            if (const float mix = laneMix; mix != appliedMix)
            {
                laneMixer.setMix(mix);
                appliedMix = mix;
            }
        }
        if (noLaneMixer || laneMixer.passesWetThrough())
        {
            // Fully wet, the mixer would only copy the unit's output back: the unit
            // works in place (the usual lane mix of 1 under law 0).
            follow();
            effect->process(left, right, piece);
        }
        else
        {
            std::memcpy(wetLeft, left, sizeof(float) * size_t(piece));
            std::memcpy(wetRight, right, sizeof(float) * size_t(piece));
            effect->process(wetLeft, wetRight, piece);
            follow();
            laneMixer.process(left, right, wetLeft, wetRight, piece);
        }
        countdown -= piece;
        if (countdown <= 0)
        {
            if (defer)
            {
                countdown = controlInterval;
                deferredInterval = true;
            }
            else
                endOfInterval();
        }
        left += piece;
        right += piece;
        n -= piece;
    }
}

void PtLaneSlot::finishDeferred(PtLaneSlot* const* slots, int count)
{
    // Every follower of every waiting lane, several lanes side by side, each with its
    // own input: the chains are independent, so they overlap.
    PtWaitingFollower waiting[maxDeferredLanes * 8];
    const PtWaitingFollower* rest[maxDeferredLanes * 8];
    int m = 0;
    for (int k = 0; k < count && k < maxDeferredLanes; ++k)
    {
        PtLaneSlot& slot = *slots[k];
        if (!slot.deferred) continue;
        for (int f = 0, n = int(slot.activeCount); f < n; ++f)
        {
            waiting[m] = {slot.activeFollowers[f], slot.deferredInput, slot.deferredFirst,
                          slot.deferredFrames};
            rest[m] = &waiting[m];
            ++m;
        }
    }
    // Lanes whose pieces began at the same parity and have the same length run together
    // (usually all of them, in one batch).
    while (m > 0)
    {
        const int32_t first = rest[0]->first;
        const int32_t frames = rest[0]->frames;
        const PtWaitingFollower* batch[maxDeferredLanes * 8];
        int n = 0;
        int kept = 0;
        for (int i = 0; i < m; ++i)
            if (rest[i]->first == first && rest[i]->frames == frames)
                batch[n++] = rest[i];
            else
                rest[kept++] = rest[i];
        ptFollowBatch(batch, n, first, frames);
        m = kept;
    }
    for (int k = 0; k < count; ++k)
    {
        PtLaneSlot& slot = *slots[k];
        if (slot.deferred && slot.deferredInterval) slot.sendIntervalValues();
        slot.deferred = false;
        slot.deferredInterval = false;
    }
}

void PtLaneSlot::resetToDry()
{
    fadeInFromDry();
    heldLeft = 0.0f;
    heldRight = 0.0f;
}

void PtLaneSlot::fadeOut(float* left, float* right, int32_t n)
{
    const float* gains = laneMixer.currentGains;
    if (gains[0] >= 0.99f && gains[1] >= 0.99f && gains[2] <= 0.01f && gains[3] <= 0.01f)
        fadePosition = 0.0f;
    const bool tail = mode == tailMode;
    if (!tail) mode = fadingMode;
    if (fadePosition == 1.0f)
    {
        const float jump =
            std::max(std::fabs(left[0] - heldLeft), std::fabs(right[0] - heldRight)) *
            fadeSamplesPerJump;
        fadeStep = jump >= 2.0f ? 1.0f / std::min(jump, longestFade) : 0.5f;
        fadePosition = 1.0f - fadeStep;
    }
    if (tail) effect->process(left, right, n);
    for (int32_t i = 0; i < n && fadePosition > 0.0f; ++i)
    {
        left[i] = (heldLeft - left[i]) * fadePosition + left[i];
        right[i] = (heldRight - right[i]) * fadePosition + right[i];
        fadePosition -= fadeStep;
    }
    if (fadePosition <= 0.0f)
    {
        activeZone = nullptr;
        if (!tail)
        {
            mode = idleMode;
            resetToDry();
        }
    }
}

void PtLaneSlot::process(float* left, float* right, int32_t n, PtZone* playing, bool deferLast)
{
    if (n <= 0 || !effect) return;
    if (playing)
    {
        zone = playing;
        activeZone = playing;
        if (mode != tailMode) mode = playingMode;
        // The followers take the playing zone's coefficients every block, so an attack or
        // release turned while the zone plays is heard at once.
        for (uint64_t f = 0; f < activeCount; ++f)
        {
            Follower& follower = *activeFollowers[f];
            const PtParameterData& record = playing->params[&follower - followers];
            follower.attack = record.attackCoef;
            follower.release = record.releaseCoef;
        }
        processBlock(left, right, n, deferLast);
        heldLeft = left[n - 1];
        heldRight = right[n - 1];
        return;
    }
    zone = nullptr;
    if (activeZone && !noLaneMixer)
    {
        fadeOut(left, right, n);
        return;
    }
    activeZone = nullptr;
    if (mode == tailMode)
    {
        effect->process(left, right, n);
        heldLeft = left[n - 1];
        heldRight = right[n - 1];
    }
}
