#pragma once
// Reverb (lane kind 12): a Freeverb-style stereo reverb with pre-delay, balance
// and cut filters. A tail unit that mixes with its own "Wet" level and rings
// out after its zone until it falls quiet.
// For now it passes audio through unchanged; its parameters, menus and displays work.

#include "core/effect/KvTableEffect.h"

class KvReverb3LO : public KvTableEffect
{
public:
    KvReverb3LO(int32_t kind, KvSystemInfo* context);
    /// The level comes from "Wet"; the mix is only kept as the wet gain.
    void setMix(float mix) override { wetGain = mix; }
};
