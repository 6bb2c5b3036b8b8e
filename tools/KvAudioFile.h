#pragma once
// Stereo audio files through libsndfile, and generated test signals.
#include <cstdint>
#include <string>
#include <vector>

struct KvStereoAudio
{
    std::vector<float> left;
    std::vector<float> right;
    double sampleRate = 48000.0;
    size_t frames() const { return left.size(); }
};

// Reads any format libsndfile knows; mono is duplicated, channels after the
// second are ignored.
bool readAudioFile(const std::string& path, KvStereoAudio& audio, std::string& error);
// Writes a 32-bit float WAV file.
bool writeAudioFile(const std::string& path, const KvStereoAudio& audio, std::string& error);

// "noise", "tones" (a C major arpeggio of decaying sine notes, one per
// eighth note at 120 BPM), "demo" (the arpeggio an octave lower as sawtooth
// notes, with a noise tick on every beat) or "sine" (440 Hz); fixed seed, so
// every render is the same. False for an unknown kind.
bool makeTestSignal(const std::string& kind, double seconds, double sampleRate,
                    KvStereoAudio& audio);
