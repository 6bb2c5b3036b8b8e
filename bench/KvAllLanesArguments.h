#pragma once
// The ptdemo arguments of the all-lanes states the bundle, engine and memory benchmarks
// play, kept in one place so the tests that check them hear the same states.
//   plain:     every lane plays a zone over the whole default loop;
//   modulated: each zone's first parameter on a sine LFO, its second on the envelope
//              follower;
//   moving:    three parameters a lane's cost and sound depend on, each on a sine LFO
//              of its own speed.
// Level plays at a volume below 1, so its LFO moves the volume instead of clamping at 1:
// every lane's output differs from its input.

#include "core/model/PtLaneKinds.h"

#include <string>

enum class KvLaneMotion
{
    plain,
    modulated,
    moving,
};

/// The parameters each lane moves in the moving state, by lane.
inline constexpr int kvMovingParameters[ptLaneKindCount][3] = {
    {3, 4, 6}, // Looper A: slope, decay, volume
    {2, 3, 6}, // Looper B: pitch, pan, volume
    {2, 3, 4}, // Grain: density, pitch, width
    {0, 4, 5}, // Ring: frequency, drive, waveform
    {1, 2, 4}, // Vinyl: slope, scratch, curve
    {1, 3, 4}, // Spectrum: diffusion, frequency, resonance
    {1, 5, 6}, // Tonalizer: spread, cutoff, resonance
    {0, 4, 5}, // Crush: drive, bits, rate
    {0, 1, 2}, // Filter: cutoff, resonance, vowel mix
    {0, 1, 3}, // Phaser: frequency, feedback, LFO amount
    {1, 3, 5}, // Modulation: depth, feedback, cutoff
    {2, 5, 6}, // Delay: feedback, cutoff, resonance
    {0, 1, 6}, // Reverb: size, damping, high cut
    {0, 1, 4}, // Level: volume, pan, stereo
};

/// The arguments for one lane (without the output file).
inline std::string kvLaneArguments(int lane, KvLaneMotion motion)
{
    const std::string l = std::to_string(lane);
    std::string a = " --zone " + l + ":0-7";
    if (lane == 13) a += ":0=0.4"; // Level's volume
    if (motion == KvLaneMotion::modulated)
        a += " --modulate " + l + ":0=6 --modulate " + l + ":1=4";
    if (motion == KvLaneMotion::moving)
    {
        constexpr const char* kSpeeds[3] = {"0.02", "0.05", "0.1"}; // 1 to 4 Hz at 120 BPM
        for (int k = 0; k < 3; ++k)
            a += " --modulate " + l + ":" + std::to_string(kvMovingParameters[lane][k]) +
                 "=6:" + kSpeeds[k];
    }
    return a;
}

/// The arguments for all fourteen lanes.
inline std::string kvAllLanesArguments(KvLaneMotion motion)
{
    std::string a;
    for (int lane = 0; lane < ptLaneKindCount; ++lane)
        a += kvLaneArguments(lane, motion);
    return a;
}
