/*
 * Moves audio between sound files and two float channels, and computes test signals without any
 * file. Reading goes through one interleaved buffer that is split into left and right; writing
 * joins them again the same way. The functions share no state: the caller owns the KvStereoAudio,
 * and failure comes back as false, from the file functions with a reason in error.
 */
#include "tools/KvAudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

bool readAudioFile(const std::string& path, KvStereoAudio& audio, std::string& error)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
    {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    const int channels = info.channels;
    if (channels < 1 || info.frames < 0)
    {
        sf_close(file);
        error = path + ": no audio channels";
        return false;
    }
    std::vector<float> interleaved(size_t(info.frames) * size_t(channels));
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    audio.sampleRate = info.samplerate;
    // Sized by the frames really read, so a file that ends early gives shorter audio, not a tail
    // of zeros.
    audio.left.resize(size_t(got));
    audio.right.resize(size_t(got));
    for (size_t i = 0; i < size_t(got); ++i)
    {
        audio.left[i] = interleaved[i * size_t(channels)];
        // In a mono file the offset is 0, so right repeats left. With 6 channels, frame 2 takes
        // samples 12 and 13.
        audio.right[i] = interleaved[i * size_t(channels) + (channels > 1 ? 1 : 0)];
    }
    return true;
}

bool writeAudioFile(const std::string& path, const KvStereoAudio& audio, std::string& error)
{
    SF_INFO info{};
    info.samplerate = int(std::lround(audio.sampleRate));
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
    {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // frames() counts left alone, so right must be at least as long as left.
    std::vector<float> interleaved(audio.frames() * 2);
    for (size_t i = 0; i < audio.frames(); ++i)
    {
        interleaved[2 * i] = audio.left[i];
        interleaved[2 * i + 1] = audio.right[i];
    }
    const sf_count_t put = sf_writef_float(file, interleaved.data(), sf_count_t(audio.frames()));
    sf_close(file);
    if (put != sf_count_t(audio.frames()))
    {
        error = "short write to " + path;
        return false;
    }
    return true;
}

bool makeTestSignal(const std::string& kind, double seconds, double sampleRate,
                    KvStereoAudio& audio)
{
    // Negative seconds give no frames, and a part of a frame is cut off: 0.5 s at 48000 gives
    // 24000.
    const size_t frames = size_t(std::max(0.0, seconds) * sampleRate);
    audio.sampleRate = sampleRate;
    audio.left.assign(frames, 0.0f);
    audio.right.assign(frames, 0.0f);
    const double twoPi = 6.283185307179586;
    if (kind == "noise")
    {
        uint32_t x = 22222;
        for (size_t i = 0; i < frames; ++i)
        {
            x = x * 1664525u + 1013904223u;
            // x >> 8 leaves 24 bits, which a float holds exactly. Dividing by 8388608 and
            // subtracting 1 maps them to -1 up to just under 1. x steps again before right, so the
            // channels differ.
            audio.left[i] = 0.25f * (float(x >> 8) / 8388608.0f - 1.0f);
            x = x * 1664525u + 1013904223u;
            audio.right[i] = 0.25f * (float(x >> 8) / 8388608.0f - 1.0f);
        }
        return true;
    }
    if (kind == "sine")
    {
        for (size_t i = 0; i < frames; ++i)
            audio.left[i] = audio.right[i] = float(0.3 * std::sin(twoPi * 440.0 * i / sampleRate));
        return true;
    }
    if (kind == "tones")
    {
        const double notes[] = {261.63, 329.63, 392.0, 523.25};
        const size_t noteLength = size_t(sampleRate * 0.25); // eighth notes at 120 BPM
        for (size_t i = 0; i < frames; ++i)
        {
            // At 48000 a note has 12000 frames, so frame 30000 lies in note 2 (392 Hz) at t =
            // 0.125 s. The max keeps the divisor above zero at rates below 4.
            const size_t n = i / std::max<size_t>(noteLength, 1);
            const double t = double(i % std::max<size_t>(noteLength, 1)) / sampleRate;
            const double f = notes[n % 4];
            const double v = 0.3 * std::exp(-6.0 * t) * std::sin(twoPi * f * t);
            audio.left[i] = float(v);
            audio.right[i] = float(v * 0.8);
        }
        return true;
    }
    if (kind == "demo")
    {
        // The tones' arpeggio as bright notes (eight harmonics of a sawtooth) for filters
        // and phasers to shape, and a short noise tick on every beat for echoes to repeat.
        const double notes[] = {130.81, 164.81, 196.0, 261.63};
        const size_t noteLength = std::max<size_t>(size_t(sampleRate * 0.25), 1);
        const size_t beat = 2 * noteLength;
        const size_t tickLength = size_t(sampleRate * 0.01);
        uint32_t x = 22222;
        for (size_t i = 0; i < frames; ++i)
        {
            const double t = double(i % noteLength) / sampleRate;
            const double f = notes[(i / noteLength) % 4];
            double saw = 0.0;
            for (int h = 1; h <= 8; ++h)
                saw += std::sin(twoPi * f * h * t) / h;
            double v = 0.12 * std::exp(-5.0 * t) * saw;
            x = x * 1664525u + 1013904223u;
            // At 48000 a tick lasts 480 frames of a beat's 24000 and fades linearly: at frame 240
            // the factor is 0.5. With tickLength 0 this test fails, so nothing is divided by zero.
            if (i % beat < tickLength)
                v += 0.25 * (1.0 - double(i % beat) / double(tickLength)) *
                     (double(x >> 8) / 8388608.0 - 1.0);
            audio.left[i] = float(v);
            audio.right[i] = float(v * 0.8);
        }
        return true;
    }
    // By now audio already holds silence of the requested length, although the kind is unknown.
    return false;
}
