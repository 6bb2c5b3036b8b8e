#include "core/sequencer/PtLaneSlot.h"

#include "core/effect/KvEffect.h"
#include "core/model/PtZone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
            if (startingZone->params[j].modulation() == ModulationType::EnvelopeFollower)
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

void PtLaneSlot::runFollowers(const float* left, int32_t n)
{
    // Every second sample of the lane's own stream, whatever the piece boundaries.
    const int32_t first = followerParity;
    followerParity = (followerParity + n) & 1;
    for (uint64_t f = 0; f < activeCount; ++f)
    {
        Follower& follower = *activeFollowers[f];
        double level = follower.level;
        for (int32_t i = first; i < n; i += 2)
        {
            const double x = std::fabs(left[i]);
            const double c = level >= x ? follower.release : follower.attack;
            level = (level - x) * c + x;
        }
        follower.level = level;
    }
}

void PtLaneSlot::endOfInterval()
{
    countdown = controlInterval;
    if (PtZone* playing = zone)
    {
        for (int k = 0, n = recordCount(); k < n; ++k)
        {
            const int j = recordIndex(k);
            PtParameterData& record = playing->params[j];
            if (record.modulation() != ModulationType::RawValue) sendValue(j, record.nextValue());
        }
    }
    effect->updateTargets();
}

void PtLaneSlot::processBlock(float* left, float* right, int32_t n)
{
    while (n > 0)
    {
        const int32_t piece = std::min(n, countdown);
        runFollowers(left, piece);
        if (noLaneMixer)
        {
            effect->process(left, right, piece);
        }
        else
        {
            std::memcpy(wetLeft, left, sizeof(float) * size_t(piece));
            std::memcpy(wetRight, right, sizeof(float) * size_t(piece));
            effect->process(wetLeft, wetRight, piece);
            if (const float mix = laneMix; mix != appliedMix)
            {
                laneMixer.setMix(mix);
                appliedMix = mix;
            }
            laneMixer.process(left, right, wetLeft, wetRight, piece);
        }
        countdown -= piece;
        if (countdown <= 0) endOfInterval();
        left += piece;
        right += piece;
        n -= piece;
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

void PtLaneSlot::process(float* left, float* right, int32_t n, PtZone* playing)
{
    if (n <= 0 || !effect) return;
    if (playing)
    {
        zone = playing;
        activeZone = playing;
        if (mode != tailMode) mode = playingMode;
        processBlock(left, right, n);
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
