#include "core/sequencer/KvDryWetMixer.h"

#include "core/effect/KvBalance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{
constexpr float kDryGains[4] = {1.0f, 1.0f, 0.0f, 0.0f};
constexpr float kWetGains[4] = {0.0f, 0.0f, 1.0f, 1.0f};

bool sameGains(const float a[4], const float b[4])
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// out = dry * gd + (wet *= gw), four samples at a time, then the tail.
void mixChannel(float* dry, float* wet, float gd, float gw, int32_t n)
{
    int32_t i = 0;
    const __m128 vd = _mm_set1_ps(gd);
    const __m128 vw = _mm_set1_ps(gw);
    for (; i + 4 <= n; i += 4)
    {
        __m128 w = _mm_mul_ps(_mm_loadu_ps(wet + i), vw);
        _mm_storeu_ps(wet + i, w);
        _mm_storeu_ps(dry + i, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(dry + i), vd), w));
    }
    for (; i < n; ++i)
    {
        wet[i] *= gw;
        dry[i] = dry[i] * gd + wet[i];
    }
}
} // namespace

bool KvDryWetMixer::lawGains(int32_t law, float m, float g[4])
{
    switch (law)
    {
    case 0:
        g[0] = g[1] = 1.0f - m;
        g[2] = g[3] = m;
        return true;
    case 1:
        g[0] = g[1] = std::sqrt(1.0f - m);
        g[2] = g[3] = std::sqrt(m);
        return true;
    case 2:
        g[0] = g[1] = 1.0f;
        g[2] = g[3] = m;
        return true;
    case 3:
        g[0] = g[1] = m;
        g[2] = g[3] = 1.0f;
        return true;
    case 4:
        g[0] = g[1] = 0.0f;
        g[2] = g[3] = m;
        return true;
    case 5:
        g[0] = g[1] = 0.0f;
        g[2] = kvbalance::left(m);
        g[3] = kvbalance::right(m);
        return true;
    case 6:
        g[0] = g[1] = 0.5f;
        g[2] = 1.0f - m;
        g[3] = m;
        return true;
    default:
        return false;
    }
}

void KvDryWetMixer::init()
{
    law = 0;
    mix = 1.0f;
    holdDry = 0.0f;
    rampLength = kRampLength;
    rampRemaining = 0;
    retargetOwned();
    std::memcpy(currentGains, targetGains, sizeof currentGains);
    std::memcpy(rampStartGains, targetGains, sizeof rampStartGains);
    rampRemaining = 0;
    pendingMix.store(-1.0f);
    busy.store(0);
    updateReachedDry();
}

void KvDryWetMixer::retargetOwned()
{
    float g[4];
    if (lawGains(law, mix, g)) std::memcpy(targetGains, g, sizeof g);
    if (holdDry != 0.0f) std::memcpy(targetGains, kDryGains, sizeof targetGains);
    if (!sameGains(targetGains, currentGains))
    {
        std::memcpy(rampStartGains, currentGains, sizeof rampStartGains);
        rampRemaining = rampLength;
    }
    updateReachedDry();
}

void KvDryWetMixer::retarget()
{
    if (claim())
    {
        float p = pendingMix.exchange(-1.0f); // a request left from a busy moment is newer
        if (p != -1.0f) mix = p;
        retargetOwned();
        unclaim();
        return;
    }
    // The audio thread is inside process(): let it retarget at its next call.
    float none = -1.0f;
    pendingMix.compare_exchange_strong(none, mix.load());
}

void KvDryWetMixer::setMix(float m)
{
    if (std::isnan(m)) return;
    m = std::clamp(m, 0.0f, 1.0f); // out-of-range amounts give NaN under the root laws
    if (claim())
    {
        pendingMix.store(-1.0f); // older than m
        mix = m;
        retargetOwned();
        unclaim();
        return;
    }
    pendingMix.store(m);
}

void KvDryWetMixer::setMode(int32_t newLaw)
{
    law = newLaw;
    retarget(); // when busy, keeps a mix already pending instead of the old one
}

void KvDryWetMixer::setHoldDry(bool hold)
{
    holdDry = hold ? 1.0f : 0.0f;
    if (!hold) reachedDry = 0;
    retarget();
}

void KvDryWetMixer::setCurrentGains(const float gains[4])
{
    std::memcpy(currentGains, gains, sizeof currentGains);
    std::memcpy(rampStartGains, gains, sizeof rampStartGains);
    rampRemaining = 0;
    updateReachedDry();
}

void KvDryWetMixer::applyPending()
{
    if (pendingMix.load(std::memory_order_relaxed) == -1.0f) return; // the usual case
    float p = pendingMix.exchange(-1.0f);
    if (p == -1.0f) return;
    mix = p;
    retargetOwned();
}

void KvDryWetMixer::updateReachedDry()
{
    reachedDry = holdDry != 0.0f && rampRemaining == 0 && pendingMix.load() == -1.0f &&
                 sameGains(currentGains, kDryGains);
}

// Gains follow the ramp's absolute position, so a ramp split over several calls
// gives the same samples as one call.
int32_t KvDryWetMixer::processRamp(float* buffers[4], int32_t n)
{
    const int32_t remaining = rampRemaining;
    const int32_t k = std::min(remaining, n);
    const int32_t done = rampLength - remaining;
    const float invLength = 1.0f / static_cast<float>(rampLength);
    float step[4];
    for (int c = 0; c < 4; ++c)
        step[c] = (targetGains[c] - rampStartGains[c]) * invLength;
    for (int32_t i = 0; i < k; ++i)
    {
        const float pos = static_cast<float>(done + i);
        for (int c = 0; c < 4; ++c)
            buffers[c][i] *= rampStartGains[c] + pos * step[c];
        buffers[DryLeft][i] += buffers[WetLeft][i];
        buffers[DryRight][i] += buffers[WetRight][i];
    }
    rampRemaining = remaining - k;
    if (rampRemaining == 0)
        std::memcpy(currentGains, targetGains, sizeof currentGains);
    else
    {
        const float pos = static_cast<float>(done + k);
        for (int c = 0; c < 4; ++c)
            currentGains[c] = rampStartGains[c] + pos * step[c];
    }
    return k;
}

void KvDryWetMixer::processSteady(float* buffers[4], int32_t offset, int32_t n)
{
    if (n <= 0) return;
    if (holdDry == 0.0f && sameGains(currentGains, kWetGains))
    {
        std::memcpy(buffers[DryLeft] + offset, buffers[WetLeft] + offset, n * sizeof(float));
        std::memcpy(buffers[DryRight] + offset, buffers[WetRight] + offset, n * sizeof(float));
        return;
    }
    mixChannel(buffers[DryLeft] + offset, buffers[WetLeft] + offset, currentGains[DryLeft],
               currentGains[WetLeft], n);
    mixChannel(buffers[DryRight] + offset, buffers[WetRight] + offset, currentGains[DryRight],
               currentGains[WetRight], n);
}

void KvDryWetMixer::process(float* dryL, float* dryR, float* wetL, float* wetR, int32_t n)
{
    if (n <= 0) return;
    float* buffers[4] = {dryL, dryR, wetL, wetR};
    // Steady state: no ramp and nothing pending, so the call reads only the gains it
    // owns and needs no claim. A setter that starts a ramp meanwhile is seen next call,
    // as if it had found the mixer claimed.
    if (rampRemaining.load() == 0 && pendingMix.load(std::memory_order_relaxed) == -1.0f)
    {
        processSteady(buffers, 0, n);
        updateReachedDry();
        return;
    }
    if (!claim())
    {
        // A setter is rewriting the targets: play the gains we have, change nothing.
        processSteady(buffers, 0, n);
        return;
    }
    int32_t offset = 0;
    if (rampRemaining > 0) offset = processRamp(buffers, n);
    if (offset < n)
    {
        applyPending(); // a ramp it starts begins with the next call
        processSteady(buffers, offset, n - offset);
    }
    updateReachedDry();
    unclaim();
}
