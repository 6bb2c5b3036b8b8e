// The audio callback of the plug-in core, as its named steps.
#include "core/client/KvUniClient.h"
#include "core/effect/KvFlushToZero.h"
#include "core/effect/KvSignalBounds.h"
#include "core/sequencer/PtPatternEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <limits>

namespace
{
// Positions beyond this many quarter notes are held there, so that later conversions to
// step indexes stay in range.
constexpr double kMaxSongPosition = 1.0e9;
/// A host tempo beyond these moves the song position as slowly or as fast as they do.
constexpr double kSlowestSongTempo = 1.0;
constexpr double kFastestSongTempo = 1000.0;

/// Samples per beat of the song position as it moves now.
double songPace(const PtSystemInfo& info)
{
    return info.songSamplesPerBeat > 0.0 ? info.songSamplesPerBeat.load()
                                         : info.samplesPerBeat.load();
}

/// Depth of processReplacing calls on this thread.
thread_local int audioCallbackDepth = 0;

struct AudioCallbackMark
{
    AudioCallbackMark() { ++audioCallbackDepth; }
    ~AudioCallbackMark() { --audioCallbackDepth; }
    AudioCallbackMark(const AudioCallbackMark&) = delete;
    AudioCallbackMark& operator=(const AudioCallbackMark&) = delete;
};

/// out[k] = in[k] held within +-kvInputCeiling, 0 where it is not finite (NaN or Inf
/// from the host would live on in every line, filter and loop, and a huge finite sample
/// would ring in them for seconds). in may be out. Selects bitwise, so a sample within
/// keeps its bits, denormals too, as kvBounded does.
void takeInput(float* out, const float* in, int32_t frames)
{
    const __m128 ceiling = _mm_set1_ps(kvInputCeiling);
    const __m128 lowest = _mm_set1_ps(-kvInputCeiling);
    const __m128i magnitude = _mm_set1_epi32(0x7fffffff);
    const __m128i infinity = _mm_set1_epi32(0x7f800000);
    int32_t k = 0;
    for (; k + 4 <= frames; k += 4)
    {
        const __m128 x = _mm_loadu_ps(in + k);
        const __m128 above = _mm_cmpgt_ps(x, ceiling);
        const __m128 below = _mm_cmplt_ps(x, lowest);
        const __m128 finite = _mm_castsi128_ps(
            _mm_cmplt_epi32(_mm_and_si128(_mm_castps_si128(x), magnitude), infinity));
        const __m128 low = _mm_or_ps(_mm_and_ps(below, lowest), _mm_andnot_ps(below, x));
        const __m128 held = _mm_or_ps(_mm_and_ps(above, ceiling), _mm_andnot_ps(above, low));
        _mm_storeu_ps(out + k, _mm_and_ps(held, finite));
    }
    for (; k < frames; ++k)
        out[k] = std::isfinite(in[k]) ? kvBounded(in[k], kvInputCeiling) : 0.0f;
}

float peakEveryFourth(const float* samples, int32_t frames)
{
    float peak = 0.0f;
    for (int32_t i = 0; i < frames; i += 4)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}
} // namespace

bool KvUniClient::onAudioThread()
{
    return audioCallbackDepth > 0;
}

void KvUniClient::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    const AudioCallbackMark mark;
    KvFlushToZeroScope flushToZero;
    KvAudioSection section(handOver);
    // Host parameter changes land here, never while a writer holds the state.
    if (section.admitted()) applyPostedParameters();
    if (outputs == nullptr || outputs[0] == nullptr || outputs[1] == nullptr || frames <= 0) return;
    if (!section.admitted())
    {
        // A writer holds the state: the block passes through dry, never stale output.
        copyDry(inputs, outputs, 0, frames);
        return;
    }
    if (!sampleRateAccepted.load())
    {
        // Every synced time would be wrong at this rate: notes still count, audio passes.
        executeDueEvents();
        elapseEventFrames(frames);
        flushHeldLearnWrites();
        copyDry(inputs, outputs, 0, frames);
        return;
    }
    applyClockRequest();

    BlockTiming timing;
    if (!readHostTime(frames, timing))
    {
        copyDry(inputs, outputs, 0, frames);
        return;
    }
    if (hostSync == 0.0f) runInternalClock(timing);

    blockPeakLeft = 0.0f;
    blockPeakRight = 0.0f;
    int32_t nextEvent = executeDueEvents();
    copyDry(inputs, outputs, 0, timing.startFrame);
    startBypassFadeIfSwitched();

    const int32_t slice = std::max(1, preparedFrames());
    for (int32_t offset = timing.startFrame; offset < frames; offset += slice)
        processSlice(inputs, outputs, offset, std::min(slice, frames - offset), nextEvent, timing);
    internalPpq = songPosition;
    flushHeldLearnWrites();
}

void KvUniClient::flushHeldLearnWrites()
{
    // Learned values wait for the patterns that are not playing; writers (state saves,
    // the editor's hand-over) must find them stored once the block is done.
    if (PtPatternEngine* sequencer = getPatternEngine(); sequencer && sequencer->hasHeldWrites())
        sequencer->flushHeldWrites();
}

bool KvUniClient::readHostTime(int32_t frames, BlockTiming& timing)
{
    const VstTimeInfo* info = getTimeInfo(kTimeInfoRequest);
    if (info == nullptr || !std::isfinite(info->ppqPos))
        return true; // no usable record: start at frame 0, the position stays

    systemInfo.cycleActive = (info->flags & timeInfoCycleActive) != 0 ? 1 : 0;
    if (std::isfinite(info->cycleEndPos))
    {
        const double end = std::trunc(info->cycleEndPos);
        systemInfo.cycleEnd = static_cast<int32_t>(
            std::clamp(end, static_cast<double>(std::numeric_limits<int32_t>::min()),
                       static_cast<double>(std::numeric_limits<int32_t>::max())));
    }

    const double tempo = info->tempo;
    if (std::isfinite(tempo) && tempo > 0.0)
    {
        // The units' rings are sized for 45 to 500 BPM: beyond them the units run at the
        // nearer end, while the steps (and the zones' modulation with them) move at the
        // host's own pace, so a zone still lasts as long as its steps.
        const double unitTempo = std::clamp(tempo, kMinHostTempo, kMaxHostTempo);
        if (unitTempo != systemInfo.tempo)
        {
            systemInfo.applyTempo(unitTempo);
            notifyTempoChanged(effectList);
        }
        const double songTempo = std::clamp(tempo, kSlowestSongTempo, kFastestSongTempo);
        systemInfo.songSamplesPerBeat =
            unitTempo != tempo ? double(systemInfo.sampleRate.load()) / (songTempo / 60.0) : 0.0;
    }
    else
        systemInfo.songSamplesPerBeat = 0.0;

    double position = std::min(info->ppqPos, kMaxSongPosition);
    const bool playing = (info->flags & timeInfoPlaying) != 0;
    if (hostSync != 0.0f && playing && position < 0.0)
    {
        // Pre-roll: only the part of the block from song position 0 on is processed.
        const double samplesPerBeat = songPace(systemInfo);
        const double end = position + frames / samplesPerBeat;
        if (end < 0.0) return false;
        const double start = std::trunc(frames - end * samplesPerBeat);
        timing.startFrame =
            static_cast<int32_t>(std::clamp(start, 0.0, static_cast<double>(frames)));
        position = 0.0;
        if (timing.startFrame >= frames) return false;
    }
    if (hostSync != 0.0f) applyTransport(playing);
    systemInfo.playing = playing ? 1.0f : 0.0f;
    songPosition = std::max(position, 0.0);
    systemInfo.ppqPosition = songPosition;
    systemInfo.ppqPositionF = static_cast<float>(songPosition);
    timing.advancing = playing;
    return true;
}

void KvUniClient::applyTransport(bool playing)
{
    if (playing && !hostWasPlaying)
        engine->restartSteps();
    else if (!playing && hostWasPlaying)
        engine->stopAllLanes();
    hostWasPlaying = playing;
}

void KvUniClient::runInternalClock(BlockTiming& timing)
{
    const bool running = internalClockRunning != 0;
    systemInfo.playing = running ? 1.0f : 0.0f;
    systemInfo.songSamplesPerBeat = 0.0; // the internal clock runs at the core's tempo
    songPosition = internalPpq;
    systemInfo.ppqPosition = songPosition;
    systemInfo.ppqPositionF = static_cast<float>(songPosition);
    timing.advancing = running;
}

void KvUniClient::applyClockRequest()
{
    const int32_t request = clockRequest.exchange(-1);
    if (request >= 0) applyInternalClockRunning(request == 1);
}

void KvUniClient::startBypassFadeIfSwitched()
{
    const uint8_t wanted = isBypassed() ? 1 : 0;
    if (bypassFading == 0 && wanted != bypassState)
    {
        bypassFading = 1;
        bypassFadeCount = 0;
        activeFadeLength = std::max(1, bypassFadeLength.load());
    }
}

void KvUniClient::processSlice(float** inputs, float** outputs, int32_t offset, int32_t frames,
                               int32_t& nextEvent, const BlockTiming& timing)
{
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    copyDry(inputs, outputs, offset, frames);
    if (bypassState != 0 || bypassFading != 0) keepDryInput(outputs, offset, frames);

    for (int32_t done = 0; done < frames;)
    {
        const int32_t n = std::min(frames - done, std::max(nextEvent, 1));
        if (bypassState == 0 && bypassFading == 0 && mixer.passesWetThrough())
        {
            // Fully wet, the mixer would only copy the engine's output back: the engine
            // works in the output buffers.
            engine->processPatternBlock(left + done, right + done, n);
        }
        else
        {
            const auto bytes = sizeof(float) * static_cast<std::size_t>(n);
            std::memcpy(workLeft.data, left + done, bytes);
            std::memcpy(workRight.data, right + done, bytes);
            engine->processPatternBlock(workLeft.data, workRight.data, n);
            mixDryWet(left + done, right + done, n);
        }
        measurePeaks(left + done, right + done, n);
        if (timing.advancing)
        {
            songPosition = std::min(songPosition + n / songPace(systemInfo), kMaxSongPosition);
            systemInfo.ppqPosition = songPosition;
            systemInfo.ppqPositionF = static_cast<float>(songPosition);
        }
        nextEvent = elapseEventFrames(n);
        done += n;
    }
    applyBypassOutput(left, right, frames);
}

void KvUniClient::copyDry(float** inputs, float** outputs, int32_t offset, int32_t frames)
{
    if (frames <= 0) return;
    const auto bytes = sizeof(float) * static_cast<std::size_t>(frames);
    for (int channel = 0; channel < 2; ++channel)
    {
        float* out = outputs[channel] + offset;
        const float* in = nullptr;
        if (inputs != nullptr) in = inputs[channel] != nullptr ? inputs[channel] : inputs[0];
        if (in == nullptr)
        {
            std::memset(out, 0, bytes);
            continue;
        }
        in += offset;
        // Straight across unless the input lies partly over the output ahead of it (the
        // buffers are compared as addresses: they may belong to different arrays).
        const auto from = reinterpret_cast<std::uintptr_t>(in);
        const auto to = reinterpret_cast<std::uintptr_t>(out);
        if (to > from && to < from + bytes)
        {
            std::memmove(out, in, bytes);
            in = out;
        }
        takeInput(out, in, frames);
    }
}

void KvUniClient::keepDryInput(float** outputs, int32_t offset, int32_t frames)
{
    const auto bytes = sizeof(float) * static_cast<std::size_t>(frames);
    std::memcpy(dryInputLeft.data(), outputs[0] + offset, bytes);
    std::memcpy(dryInputRight.data(), outputs[1] + offset, bytes);
}

void KvUniClient::mixDryWet(float* left, float* right, int32_t frames)
{
    mixer.process(left, right, workLeft.data, workRight.data, frames);
}

void KvUniClient::measurePeaks(const float* left, const float* right, int32_t frames)
{
    blockPeakLeft = std::max(blockPeakLeft, peakEveryFourth(left, frames));
    blockPeakRight = std::max(blockPeakRight, peakEveryFourth(right, frames));
    peakLeft = blockPeakLeft;
    peakRight = blockPeakRight;
}

void KvUniClient::applyBypassOutput(float* left, float* right, int32_t frames)
{
    const float* dryLeft = dryInputLeft.data();
    const float* dryRight = dryInputRight.data();
    for (int32_t k = 0; k < frames && (bypassState != 0 || bypassFading != 0); ++k)
    {
        if (bypassFading == 0)
        {
            left[k] = dryLeft[k];
            right[k] = dryRight[k];
            continue;
        }
        const float p = static_cast<float>(bypassFadeCount) / static_cast<float>(activeFadeLength);
        if (bypassState != 0)
        {
            left[k] = dryLeft[k] + p * (left[k] - dryLeft[k]);
            right[k] = dryRight[k] + p * (right[k] - dryRight[k]);
        }
        else
        {
            left[k] = left[k] + p * (dryLeft[k] - left[k]);
            right[k] = right[k] + p * (dryRight[k] - right[k]);
        }
        if (++bypassFadeCount >= activeFadeLength)
        {
            bypassFading = 0;
            bypassState = bypassState != 0 ? 0 : 1;
        }
    }
}
