#include "effects/PtTonalizer.h"

#include "core/effect/KvFollowStep.h"
#include "core/effect/KvSystemInfo.h"
#include "effects/PtTonalizerVoices.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>

namespace
{
constexpr const char* kNoteModes[] = {"Chromatic", "Free"};
constexpr const char* kChords[] = {"Major",     "Minor",      "Major 7",    "Minor 7",
                                   "Chromatic", "Whole-tone", "Diminished", "Augmented",
                                   "Fourth",    "Octave",     "Unisono"};
constexpr const char* kFeedbackSigns[] = {"Normal", "Inverse"};
constexpr const char* kStereoModes[] = {"Classic", "Chord Pan"};
constexpr const char* kFilterTypes[] = {"Highpass", "Bandpass", "Lowpass", "Comb"};
constexpr float kNoteSteps[] = {60.0f, 0.0f};

// Everything but "Note" shows an adaptive percentage; "Input" counts double.
constexpr KvParameterSpec kParameters[] = {
    {.name = "Note",
     .defaultValue = 0.2f,
     .menu = kNoteModes,
     .steps = kNoteSteps,
     .display = KvDisplay::Custom},
    {.name = "Spread", .defaultValue = 0.8f, .menu = kChords, .display = KvDisplay::Custom},
    {.name = "Feedback",
     .defaultValue = 0.87f,
     .menu = kFeedbackSigns,
     .display = KvDisplay::Custom,
     .avoid = 0.0f},
    {.name = "Stereo", .defaultValue = 0.0f, .menu = kStereoModes, .display = KvDisplay::Custom},
    {.name = "Input",
     .defaultValue = 0.5f,
     .display = KvDisplay::Custom,
     .scale = 200.0f,
     .avoid = 0.0f,
     .keepsChoice = true},
    {.name = "Cutoff", .defaultValue = 0.0f, .menu = kFilterTypes, .display = KvDisplay::Custom},
    {.name = "Resonance", .defaultValue = 0.5f, .display = KvDisplay::Custom},
};

// Lines are sized for six beats at the slowest tempo the host may set.
constexpr double kSlowestTempo = 45.0;
constexpr float kBeatsPerLine = 6.0f;
// Voices never sound below MIDI 24 (the lowest root), so no delay is longer than one
// period of its frequency; table index = MIDI note + 36.
constexpr float kLowestVoiceIndex = 24.0f + 36.0f;
// A voice above this share of the rate would read less than one period back.
constexpr float kHighestVoiceShare = 0.45f;

float unit01(float v)
{
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
}

/// A slide on its target with no step: KvSlide::next returns the target and changes
/// nothing, step after step.
bool landed(const KvSlide& s, float target)
{
    return std::bit_cast<uint32_t>(s.step) == 0 &&
           std::bit_cast<uint32_t>(s.current) == std::bit_cast<uint32_t>(target) &&
           std::bit_cast<uint32_t>(s.lastTarget) == std::bit_cast<uint32_t>(target);
}

constexpr const char* kNoteNames[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                      "F#", "G",  "G#", "A",  "A#", "B"};
} // namespace

const int8_t PtTonalizer::chordNoteTable[kChords][kVoices] = {
    {0, 4, 7, 12, 16, 19, 24, 28},   {0, 3, 7, 12, 15, 19, 24, 27}, {0, 4, 7, 11, 12, 16, 19, 23},
    {0, 3, 7, 10, 12, 15, 19, 22},   {0, 1, 2, 3, 4, 5, 6, 7},      {0, 2, 4, 6, 12, 14, 16, 18},
    {0, 3, 6, 9, 12, 15, 18, 21},    {0, 4, 8, 12, 16, 20, 24, 28}, {0, 5, 10, 15, 20, 25, 30, 35},
    {0, 12, 24, 36, 48, 60, 72, 84}, {0, 0, 0, 0, 0, 0, 0, 0},
};

PtTonalizer::PtTonalizer(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Tonalizer", kParameters, context_), filter(context_)
{
    sampleRateChanged();
    applyInitialValues();
    // The limiter keeps the time constant of the rate the unit was made at.
    const int32_t rate = context != nullptr ? int32_t(context->sampleRate) : 44100;
    limiterCoefficient = std::exp2(-6.643856 / (0.005 * double(rate) + 0.001));
    enterEffectList();
}

void PtTonalizer::sampleRateChanged()
{
    if (context != nullptr)
    {
        longest = uint32_t(double(context->sampleRate) * 60.0 / kSlowestTempo * kBeatsPerLine);
        // A line keeps only what a voice can read: one period of the lowest note.
        uint32_t wanted = 64;
        while (wanted < readReach() + 2)
            wanted *= 2;
        if (wanted > cells)
        {
            cells = 0;
            bool made = true;
            for (KvFloatBuffer& line : lines)
                made = line.allocate(2 * int64_t(wanted)) && made;
            if (made) cells = wanted;
            cursor = 0;
        }
    }
    filter.sampleRateChanged();
    if (context != nullptr) inputLimiter.setSampleRate(context->sampleRate);
    tempoChanged();
}

uint32_t PtTonalizer::readReach() const
{
    return uint32_t(std::ceil(context->sampleRate / voiceFrequency(24.0f))) + 2;
}

// May run on the audio thread: only lengths, rates and positions change here.
void PtTonalizer::tempoChanged()
{
    if (context == nullptr) return;
    const float perMs = context->samplesPerMs;
    slideRate = 1.0f / std::max(5.0f * perMs, 1.0f);
    noteGlide.rate = context->controlTicksPerMs;
    for (KvGlide& g : voiceGlides)
        g.rate = context->controlTicksPerMs;
    length = cells == 0
                 ? 0
                 : uint32_t(std::clamp<int64_t>(
                       int64_t(float(context->samplesPerBeatF) * kBeatsPerLine), 0, longest));
    std::fill(std::begin(delayTargets), std::end(delayTargets), 0.0f);
    if (writeIndex >= length) writeIndex = 0;
}

float PtTonalizer::voiceFrequency(float midi) const
{
    return context->noteFrequency(midi + 36.0f);
}

float PtTonalizer::voiceGain(int k) const
{
    const int32_t chord = choice(spread);
    if (chord == kOctaveChord || chord == kUnisonoChord) return 1.0f;
    const float v = spreadSmoother.current * 7.0f + 1.0f;
    const auto m = int32_t(v);
    return k < m ? 1.0f : k == m ? v - float(m) : 0.0f;
}

void PtTonalizer::updateTargets()
{
    if (context == nullptr) return;
    noteGlide.moveTo(unit01(value(note)), int32_t(context->controlTicksPerMs * 5.0f));
    float root = noteGlide.current * 60.0f + 24.0f;
    if (choice(note) == 0) root = float(int32_t(root));
    const int32_t chord = choice(spread);
    const float rate = context->sampleRate;
    const float ceiling = kHighestVoiceShare * rate;
    for (int k = 0; k < kVoices; ++k)
    {
        float n = chord == kUnisonoChord ? root + float(k) * unit01(value(spread))
                                         : root + float(chordNoteTable[chord][k]);
        if (chord != kUnisonoChord && n > 127.0f) n -= 12.0f;
        // Higher voices would have delays under a sample: fold them into range.
        while (n > 24.0f && voiceFrequency(n) >= ceiling)
            n -= 12.0f;
        delayTargets[k] = rate / voiceFrequency(n);
    }
    const float fb = 1.0f - unit01(value(feedback));
    feedbackRamp.host = context;
    feedbackRamp.setTarget(1.0 - double(fb) * double(fb));

    const int32_t type = choice(cutoff);
    const float cutoffArgument = value(cutoff);
    const float resonanceArgument = unit01(value(resonance));
    if (type != filter.type)
    {
        filter.setFilter(type, cutoffArgument, resonanceArgument);
        filterGlide.standAt(type, cutoffArgument, resonanceArgument);
        filterGliding = false;
    }
    else if (type == KvDirectFilter::bandPass)
    {
        filterGliding = cutoffArgument != filterCutoff || resonanceArgument != filterResonance;
    }
    else
        filterGlide.tick(type, cutoffArgument, resonanceArgument,
                         std::max<int32_t>(context->controlIntervalInt, 1));
    previousCutoff = filterCutoff;
    previousResonance = filterResonance;
    filterCutoff = cutoffArgument;
    filterResonance = resonanceArgument;
    samplesIntoTick = 0;
}

int32_t PtTonalizer::restart()
{
    if (restartPending && context != nullptr)
    {
        restartPending = false;
        spreadSmoother.snap(unit01(value(spread)));
        stereoSmoother.snap(unit01(value(stereo)));
        inputSmoother.snap(0.0f);
        noteGlide.stand(unit01(value(note)));
        limiterLeft = limiterRight = 0.0;
        filterCutoff = previousCutoff = value(cutoff);
        filterResonance = previousResonance = unit01(value(resonance));
        filter.setFilter(choice(cutoff), filterCutoff, filterResonance);
        filterGlide.standAt(choice(cutoff), filterCutoff, filterResonance);
        feedbackRamp.target = feedbackRamp.current = feedbackRamp.step = 0.0;
        inputLimiter.reset();
        clearReadableLines();
    }
    updateTargets();
    return 1;
}

void PtTonalizer::setActive(bool on)
{
    if (on) return;
    dcLeftIn = dcLeftOut = dcRightIn = dcRightOut = 0.0f;
    feedbackRamp.target = feedbackRamp.current = feedbackRamp.step = 0.0;
    restartPending = true;
}

// Only the samples a voice can read before writing them need clearing: one period of
// the lowest note behind the write index, and the interpolation's neighbour ahead.
void PtTonalizer::clearReadableLines()
{
    if (length == 0 || cells == 0) return;
    const uint32_t reach = std::min(readReach(), cells - 2);
    const uint32_t span = reach + 2;
    const uint32_t first = (cursor - reach) & (cells - 1);
    const uint32_t head = std::min(span, cells - first);
    for (KvFloatBuffer& line : lines)
    {
        std::memset(line.data + 2 * size_t(first), 0, 2 * head * sizeof(float));
        std::memset(line.data, 0, 2 * (span - head) * sizeof(float));
    }
}

int64_t PtTonalizer::reservedBytes() const
{
    int64_t floats = filter.combLeft.capacity + filter.combRight.capacity;
    for (int k = 0; k < kVoices; ++k)
        floats += lines[k].capacity;
    return floats * int64_t(sizeof(float));
}

void PtTonalizer::process(float* left, float* right, int32_t frames)
{
    if (frames <= 0) return;
    if (length < 2)
    {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        return;
    }
    // The resonators keep what enters them for seconds, and the limiter after them would
    // hand out a louder burst at full scale all that time: they are excited at most at
    // full scale, so any burst rings out as a full-scale one does.
    inputLimiter.run(left, right, left, right, frames);
    runFilter(left, right, frames);
    runVoices(left, right, frames);
    limitAndBlockDc(left, right, frames);
}

// A cutoff or resonance change glides across the 32 samples of the control tick, so
// where the host cuts its blocks changes nothing.
void PtTonalizer::runFilter(float* left, float* right, int32_t frames)
{
    const int32_t type = filter.type;
    if (type != KvDirectFilter::bandPass)
    {
        filterGlide.run(left, right, frames);
        return;
    }
    const auto interval = std::max<int32_t>(context->controlIntervalInt, 1);
    int32_t i = 0;
    while (filterGliding && i < frames && samplesIntoTick < interval)
    {
        // The last sample lands exactly on the tick's values, so no later call glides.
        const bool last = samplesIntoTick + 1 >= interval;
        const float t = float(samplesIntoTick + 1) / float(interval);
        filter.process(left + i, right + i, 1, type,
                       last ? filterCutoff : previousCutoff + (filterCutoff - previousCutoff) * t,
                       last ? filterResonance
                            : previousResonance + (filterResonance - previousResonance) * t);
        ++i;
        ++samplesIntoTick;
    }
    if (samplesIntoTick >= interval) filterGliding = false;
    if (i < frames)
        filter.process(left + i, right + i, frames - i, type, filterCutoff, filterResonance);
    samplesIntoTick += frames - i;
}

void PtTonalizer::runVoices(float* left, float* right, int32_t frames)
{
    const int32_t chord = choice(spread);
    const bool inverse = choice(feedback) == 1;
    const float inputTarget = 2.0f * unit01(value(input));
    const float spreadTarget = unit01(value(spread));
    const float stereoTarget = unit01(value(stereo));
    PtTonalizerVoices voices;
    for (int k = 0; k < kVoices; ++k)
        voices.lines[k] = lines[k].data;
    voices.glides = voiceGlides;
    voices.delayTargets = delayTargets;
    voices.glideSteps = int32_t(voiceGlides[0].rate * 160.0f);
    voices.length = length;
    voices.writeIndex = &writeIndex;
    voices.cells = cells;
    voices.cursor = &cursor;
    voices.allVoices = chord == kOctaveChord || chord == kUnisonoChord;
    voices.chordPan = choice(stereo) == 1;
    // The smoothers in locals (the controls could alias them); one at rest gives the same
    // value from its first step on, so it steps once.
    KvSlide in = inputSmoother, st = stereoSmoother, sp = spreadSmoother;
    const bool inRest = landed(in, inputTarget);
    const bool stRest = landed(st, stereoTarget);
    const bool spRest = landed(sp, spreadTarget);
    const bool fbRest = feedbackRamp.step == 0.0;
    const float fbAtRest =
        fbRest ? float(inverse ? -feedbackRamp.next() : feedbackRamp.next()) : 0.0f;
    double fbCurrent = feedbackRamp.current;
    const double fbStep = feedbackRamp.step;
    PtTonalizerControls controls[PtTonalizerVoices::kMaxFrames];
    for (int32_t done = 0; done < frames;)
    {
        const int32_t n = std::min(frames - done, PtTonalizerVoices::kMaxFrames);
        for (int32_t i = 0; i < n; ++i)
        {
            PtTonalizerControls& c = controls[i];
            if (fbRest)
                c.fb = fbAtRest;
            else
            {
                fbCurrent += fbStep;
                c.fb = float(inverse ? -fbCurrent : fbCurrent);
            }
            const float d = (inRest ? inputTarget : in.next(inputTarget, slideRate)) * 0.0625f;
            c.eL = d * left[done + i];
            c.eR = d * right[done + i];
            c.h = stRest ? stereoTarget : st.next(stereoTarget, slideRate);
            c.p = 0.5f - 0.5f * c.h;
            c.q = 0.5f + 0.5f * c.h;
            const float v =
                (spRest ? spreadTarget : sp.next(spreadTarget, slideRate)) * 7.0f + 1.0f;
            c.m = int32_t(v);
            c.fraction = v - float(c.m);
        }
        voices.run(controls, left + done, right + done, n);
        done += n;
    }
    inputSmoother = in;
    stereoSmoother = st;
    spreadSmoother = sp;
    if (!fbRest) feedbackRamp.current = fbCurrent;
}

// Both channels side by side in one vector: their envelopes (doubles) and blockers
// (floats) are separate chains, each lane the scalar arithmetic:
//   envelope = followStep(envelope, |x|, c), x = float(x / envelope) above 1,
//   y = x - x1 + 0.998 y1
// The division is worked out on every sample and kept where the envelope is above 1, so
// no branch waits on the envelope.
void PtTonalizer::limitAndBlockDc(float* left, float* right, int32_t frames)
{
    const __m128d c = _mm_set1_pd(limiterCoefficient), one = _mm_set1_pd(1.0);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128 pole = _mm_set1_ps(0.998f);
    __m128d envelope = _mm_set_pd(limiterRight, limiterLeft);
    __m128 x1 = _mm_setr_ps(dcLeftIn, dcRightIn, 0.0f, 0.0f);
    __m128 y1 = _mm_setr_ps(dcLeftOut, dcRightOut, 0.0f, 0.0f);
    for (int32_t i = 0; i < frames; ++i)
    {
        __m128 x = _mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i));
        const __m128d wide = _mm_cvtps_pd(x);
        envelope = followStep(envelope, _mm_andnot_pd(sign, wide), c);
        const __m128d over = _mm_cmpgt_pd(envelope, one);
        const __m128 limited = _mm_cvtpd_ps(_mm_div_pd(wide, envelope));
        const __m128 overs =
            _mm_shuffle_ps(_mm_castpd_ps(over), _mm_castpd_ps(over), _MM_SHUFFLE(2, 0, 2, 0));
        x = _mm_or_ps(_mm_and_ps(overs, limited), _mm_andnot_ps(overs, x));
        const __m128 y = _mm_add_ps(_mm_sub_ps(x, x1), _mm_mul_ps(pole, y1));
        x1 = x;
        y1 = y;
        _mm_store_ss(left + i, y);
        _mm_store_ss(right + i, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    _mm_storel_pd(&limiterLeft, envelope);
    _mm_storeh_pd(&limiterRight, envelope);
    dcLeftIn = _mm_cvtss_f32(x1);
    dcRightIn = _mm_cvtss_f32(_mm_shuffle_ps(x1, x1, _MM_SHUFFLE(1, 1, 1, 1)));
    dcLeftOut = _mm_cvtss_f32(y1);
    dcRightOut = _mm_cvtss_f32(_mm_shuffle_ps(y1, y1, _MM_SHUFFLE(1, 1, 1, 1)));
}

void PtTonalizer::formatCustom(int32_t index, int32_t option, float v, char* out, std::size_t size)
{
    if (index != 0)
    {
        const float x = v * entry(index)->scale;
        const float magnitude = std::fabs(x);
        const char* format = magnitude < 10.0f    ? "%1.2f %%"
                             : magnitude < 100.0f ? "%2.1f %%"
                                                  : "%3.0f %%";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(out, size, format, double(x));
#pragma GCC diagnostic pop
        return;
    }
    if (option == 1)
    {
        // Table index = MIDI note + 36, so 60 v + 60 is MIDI note 60 v + 24.
        std::snprintf(out, size, "%3.1fHz", double(context->noteFrequency(60.0f * v + 60.0f)));
        return;
    }
    const int32_t note = kvTruncate(60.0f * v + 24.0f);
    // Notes below C-2 would need a negative name index.
    const int32_t safe = note < 0 ? 0 : note;
    std::snprintf(out, size, "%s%d", kNoteNames[safe % 12], int(safe / 12 - 2));
}
