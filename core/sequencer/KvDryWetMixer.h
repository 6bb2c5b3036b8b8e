#pragma once

// Mixes a dry and a wet stereo pair with four gains from a mixing law and a mix
// amount, gliding linearly over 32 samples whenever the gains change.
//
// Threads: process() runs on the audio thread and owns the gains and the ramp.
// setMix/setMode/setHoldDry/retarget may come from any thread. They claim `busy`
// first; when the audio thread holds it they only record the request (pendingMix
// and the law), which process() applies at the start of its next call without a
// ramp. When a setter holds `busy` the audio thread plays the block with the
// gains it already has and changes nothing.

#include "core/base/KvHandOver.h"

#include <atomic>
#include <cstdint>

class KvDryWetMixer
{
public:
    enum Gain
    {
        DryLeft,
        DryRight,
        WetLeft,
        WetRight
    };
    static constexpr int kLawCount = 7;
    static constexpr int kRampLength = 32;

    KvRelaxed<int32_t> law{0};
    KvRelaxed<float> mix{1.0f};
    KvRelaxed<float> holdDry{0.0f};       // nonzero: targets {1, 1, 0, 0} whatever the law
    std::atomic<float> pendingMix{-1.0f}; // -1: none
    KvRelaxed<int32_t> rampRemaining{0};
    int32_t rampLength = kRampLength;
    float targetGains[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float currentGains[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float rampStartGains[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    std::atomic<uint8_t> busy{0};
    /// Set by the mixer once holdDry is fully in force (the output is the dry signal).
    KvRelaxed<uint8_t> reachedDry{0};

    KvDryWetMixer() { init(); }
    KvDryWetMixer(const KvDryWetMixer&) = delete;
    KvDryWetMixer& operator=(const KvDryWetMixer&) = delete;

    /// Law 0, fully wet, no ramp. Not while process() may run.
    void init();
    /// Mix amount, clamped to 0..1; not-a-number is ignored.
    void setMix(float m);
    void setMode(int32_t newLaw);
    void setHoldDry(bool hold);
    /// Targets from the law and mix (or dry when held); a change starts a ramp from
    /// the current gains.
    void retarget();
    /// Jumps to these gains and stops any ramp (a lane fading in from dry). Owning
    /// thread only, outside process().
    void setCurrentGains(const float gains[4]);

    /// Target gains of a law at mix m; false for a law outside 0..6.
    static bool lawGains(int32_t law, float m, float gains[4]);

    /// Audio thread. Output replaces the dry buffers; the wet buffers are scaled in
    /// place. The four buffers must not overlap.
    void process(float* dryL, float* dryR, float* wetL, float* wetR, int32_t n);
    /// Audio thread: whether process() would now hand the wet buffers on unchanged (no
    /// ramp, nothing pending, fully wet), so a caller may let the wet signal be made in
    /// the output buffers and leave process() out.
    bool passesWetThrough() const
    {
        return rampRemaining.load() == 0 && pendingMix.load(std::memory_order_relaxed) == -1.0f &&
               holdDry == 0.0f && currentGains[DryLeft] == 0.0f && currentGains[DryRight] == 0.0f &&
               currentGains[WetLeft] == 1.0f && currentGains[WetRight] == 1.0f;
    }

private:
    bool claim() { return busy.exchange(1) == 0; }
    void unclaim() { busy.exchange(0); }
    void retargetOwned();
    void applyPending();
    void updateReachedDry();
    int32_t processRamp(float* buffers[4], int32_t n);
    void processSteady(float* buffers[4], int32_t offset, int32_t n);
};
