/*
 * Plays the input through the selected filter type and through a vowel filter side by side, then
 * mixes the two by the Filter/Vowel value. Type, cutoff and resonance become working values in
 * readValues, which runs from updateTargets and restart; process uses what they left behind, so
 * one of them has to run before a change is heard. The type number decides which coefficients are
 * prepared and which filter objects run. At a new zone, restart compares it with the type last
 * processed to choose between carrying on and starting over.
 */
#include "effects/PtFilter.h"

#include "core/effect/KvBalance.h"
#include "core/effect/KvSignalBounds.h"
#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace
{
// The position in this list is the type number that the code compares with 4, 7 and 12, so
// reordering it changes which filter runs.
constexpr const char* kTypes[] = {
    "Highpass", "Bandpass", "Lowpass", "Comb",    "12dB LP", "12dB HP", "12dB BR", "12dB BP",
    "24dB LP",  "24dB HP",  "24dB BR", "24dB BP", "Moog 1",  "Moog 2",  "Moog 3",  "Moog 4"};
constexpr float kVowelSteps[] = {9.0f};

constexpr KvParameterSpec kParameters[] = {
    {.name = "Cutoff", .defaultValue = 0.0f, .menu = kTypes},
    {.name = "Resonance", .defaultValue = 0.5f},
    {.name = "Filter/Vowel", .defaultValue = 0.0f},
    {.name = "Vowel A",
     .defaultValue = 0.2f,
     .menu = kVowelFilterKinds,
     .steps = kVowelSteps,
     .display = KvDisplay::Custom},
    {.name = "Vowel B", .defaultValue = 0.8f, .steps = kVowelSteps, .display = KvDisplay::Custom},
    {.name = "Vowel Reso", .defaultValue = 0.8f, .display = KvDisplay::Custom},
    {.name = "Vowel A/B", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Centred},
};

// Filter parameters 3..6 drive these vowel filter parameters.
constexpr int32_t kVowelParameter[] = {0, 1, 3, 2};
} // namespace

PtFilter::PtFilter(int32_t kind_, KvSystemInfo* context_, void* userData_)
    : KvTableEffect(kind_, "Filter", kParameters, context_, userData_), vowelFilter(0, context_),
      directFilter(context_), oberheim{OberheimVariationMoog(context_->sampleRate),
                                       OberheimVariationMoog(context_->sampleRate)}
{
    for (PtBiquadSection& s : sections)
        s.context = context;
    for (int c = 0; c < 2; ++c)
    {
        // The Oberheim pair already has the sample rate from its constructor; the other three
        // models receive it here.
        for (LadderFilterBase* m :
             std::initializer_list<LadderFilterBase*>{&microtracker[c], &stilson[c], &musicDsp[c]})
        {
            m->sampleRate = context->sampleRate;
            m->clear();
            m->setCutoff(1000.0f);
            m->setResonance(0.1f);
        }
    }
    sampleRateChanged();
    applyInitialValues();
    for (int32_t t = 0; t < 4; ++t)
        directFilter.setFilter(t, unitValue(Cutoff), unitValue(Resonance));
    for (PtBiquadSection& s : sections)
        s.design(0, 0.0f, 0.0f, true);
    enterEffectList();
}

// The 12 dB and 24 dB types of one shape share a design: 5 and 9 both give 1. The slope comes from
// how many sections run in series, not from the design.
int32_t PtFilter::designOf(int32_t t)
{
    if (t < firstSectionType) return 0;
    return t < 8 ? t - 4 : t - 8;
}

void PtFilter::crossfadeGains(float x, float& filterGain, float& vowelGain)
{
    filterGain = kvbalance::left(x);
    vowelGain = kvbalance::right(x);
}

void PtFilter::sampleRateChanged()
{
    glideRate = context->controlTicksPerMs;
    // Forces the full reset in restart even when the type is unchanged, so that coefficients and
    // filter state from the old rate are not carried on.
    restartPending = 1;
    restart();
    directFilter.sampleRateChanged();
    const float sr = context->sampleRate;
    // At 48 kHz the step is 500 / 48000 = 1/96 and the unit below is 96 samples, both standing for
    // 2 ms.
    fade.step = 500.0f / sr;
    fade.samplesPerMs = 0.002f * sr; // the fade counts in units of 2 ms
}

void PtFilter::setActive(bool on)
{
    // Only marks the gap; the state is reset by the next restart.
    if (!on) restartPending = 1;
}

void PtFilter::readValues()
{
    type = std::clamp(choice(Cutoff), 0, typeCount - 1);
    designNumber = designOf(type);
    bandPassBoost = type == 1 || type == 7 || type == 11;
    // The cubic curve gives the low end more of the travel: 0 is 30 Hz, 0.5 is 2280 Hz and 1 is
    // 18030 Hz.
    cutoff = cutoffHz(unitValue(Cutoff));
    resonance = unitValue(Resonance);
    q = sectionQ(resonance);
}

void PtFilter::clearState()
{
    // The biquad sections are not cleared here; restart designs them with reset set just before
    // this call.
    for (int c = 0; c < 2; ++c)
    {
        microtracker[c].clear();
        stilson[c].clear();
        musicDsp[c].clear();
        oberheim[c].clear();
    }
    // A block of NaN input must not reach the next fade.
    fade.forgetNonFinite();
}

int32_t PtFilter::restart()
{
    readValues();
    for (int c = 0; c < 2; ++c)
        for (LadderFilterBase* m : std::initializer_list<LadderFilterBase*>{
                 &microtracker[c], &stilson[c], &musicDsp[c], &oberheim[c]})
            m->sampleRate = context->sampleRate;
    directFilter.sampleRateChanged();
    if (restartPending != 0 || type != lastProcessedType)
    {
        // After a gap the held output is the end of an earlier zone, long gone from what
        // the lane plays: fading from it would click. Only a zone right after another fades.
        const bool fadeIn = type != lastProcessedType && restartPending == 0;
        // Cleared only after fadeIn has read it; the other order would make a zone after a gap
        // fade in whenever its type had changed.
        restartPending = 0;
        // The zone starts on its own cutoff instead of sliding there from the previous zone's.
        glideTarget = glideCurrent = cutoff;
        glideStep = 0.0f;
        glideStepsLeft = 0;
        directFilter.setFilter(type, cutoff, resonance);
        vowelFilter.restart();
        designSections(cutoff, true);
        clearState();
        if (fadeIn) fade.start();
    }
    // Moog 4 derives its normaliser from the feedback in force: set it first, so a
    // zone starts as a fresh lane would whatever played before.
    if (type == 15)
        for (OberheimVariationMoog& m : oberheim)
            m.setResonance(10.0f * resonance + 1.0f);
    if (type >= firstLadderType) setLadders(cutoff, resonance);
    return 1;
}

void PtFilter::glideCutoff()
{
    if (cutoff != glideTarget)
    {
        glideTarget = cutoff;
        // A new target in mid-glide starts the 25 ms over from the present position. At one tick
        // per ms, going from 2280 to 30 Hz takes 25 steps of 90 Hz; the step is current minus
        // target, hence the subtraction below. The minimum of 1 keeps the division valid at very
        // low tick rates.
        glideStepsLeft = std::max(int32_t(glideRate * 25.0f), 1);
        glideStep = (glideCurrent - glideTarget) / float(glideStepsLeft);
    }
    if (glideCurrent != glideTarget)
    {
        glideCurrent -= glideStep;
        if (--glideStepsLeft <= 0)
        {
            // Landing exactly on the target removes the rounding error of the summed steps;
            // otherwise the inequality above could stay true and the cutoff would keep moving past
            // its target.
            glideCurrent = glideTarget;
            glideStep = 0.0f;
        }
    }
}

void PtFilter::designSections(float c, bool reset)
{
    // Types 4 to 6 run only the first left/right pair, so the second pair is left alone until a
    // reset or a type that uses it.
    const int32_t count = reset || type >= bandPass12 ? 4 : 2;
    // Every section takes the same design: worked out once, when it changed.
    const bool fresh = sections[0].design(designNumber, c, q, reset);
    // When the first section is unchanged the others must still check for themselves: going from
    // type 4 to 8 keeps design 0, yet the second pair may have missed earlier cutoff changes.
    for (int32_t k = 1; k < count; ++k)
        if (fresh)
            sections[k].designLike(sections[0], designNumber, c, q, reset);
        else
            sections[k].design(designNumber, c, q, reset);
}

void PtFilter::setLadders(float c, float r)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        switch (type)
        {
        case 12:
            microtracker[ch].setCutoff(c);
            microtracker[ch].setResonance(r);
            break;
        case 13:
            stilson[ch].setCutoff(c);
            stilson[ch].setResonance(r);
            break;
        case 14:
            musicDsp[ch].setCutoff(c);
            musicDsp[ch].setResonance(r);
            break;
        case 15:
            oberheim[ch].setCutoff(c);
            // Maps resonance 0..1 to 1..11, so 0.5 gives 6; restart uses the same formula and the
            // two must stay equal.
            oberheim[ch].setResonance(10.0f * r + 1.0f);
            break;
        default:
            break;
        }
    }
}

void PtFilter::updateTargets()
{
    readValues();
    glideCutoff();
    // The filters follow the gliding cutoff, while resonance is passed on as stored.
    const float c = glideCurrent;
    if (type < firstSectionType)
        directFilter.prepare(context->controlIntervalInt, type, c, resonance);
    else
        designSections(c, false);
    if (type >= firstLadderType) setLadders(c, resonance);
    vowelFilter.updateTargets();
}

void PtFilter::process(float* left, float* right, int32_t frames)
{
    // A huge sample would ring in the resonant states for most of a second; up to +36 dBFS
    // they settle as fast as after a full-scale one.
    kvBound(left, right, frames, kvInputCeiling);
    // 70 frames run as 32, 32 and 6. The targets stay the same across the pieces, and the piece
    // size must not exceed the stack buffers in processPiece.
    for (int32_t done = 0; done < frames; done += blockFrames)
        processPiece(left + done, right + done, std::min(blockFrames, frames - done));
}

void PtFilter::runFilterPath(float* left, float* right, int32_t frames)
{
    const auto n = uint32_t(frames);
    switch (type)
    {
    case 12:
        MicrotrackerMoog::processPair(microtracker[0], microtracker[1], left, right, n);
        return;
    case 13:
        StilsonMoog::processPair(stilson[0], stilson[1], left, right, n);
        return;
    case 14:
        MusicDSPMoog::processPair(musicDsp[0], musicDsp[1], left, right, n);
        return;
    case 15:
        OberheimVariationMoog::processPair(oberheim[0], oberheim[1], left, right, n);
        return;
    default:
        break;
    }
    if (type < firstSectionType)
    {
        directFilter.run(left, right, frames);
        return;
    }
    // The ladder types have returned above, so this means 7 to 11, and 4 to 6 take the single
    // pair.
    if (type >= bandPass12)
        PtBiquadSection::runCascade(sections, left, right, frames);
    else
        PtBiquadSection::runPair(sections[0], sections[1], left, right, frames);
}

void PtFilter::processPiece(float* left, float* right, int32_t frames)
{
    alignas(16) float filterLeft[blockFrames], filterRight[blockFrames];
    alignas(16) float vowelLeft[blockFrames], vowelRight[blockFrames];
    const auto bytes = std::size_t(frames) * sizeof(float);
    // Both paths need the unfiltered input, and left and right are also the output, so each path
    // works on its own copy.
    std::memcpy(filterLeft, left, bytes);
    std::memcpy(filterRight, right, bytes);
    std::memcpy(vowelLeft, left, bytes);
    std::memcpy(vowelRight, right, bytes);
    // Recorded here rather than where the type is read, so restart compares with the type that
    // last made sound; one selected but never played does not count.
    lastProcessedType = type;

    float filterGain = 1.0f, vowelGain = 0.0f;
    crossfadeGains(unitValue(FilterVowel), filterGain, vowelGain);
    // The direct filter's state-variable types run inside the vowel filter's loop.
    if (type >= firstSectionType || !vowelFilter.processWith(directFilter, filterLeft, filterRight,
                                                             vowelLeft, vowelRight, frames))
    {
        // Reached by types 4 to 15, and by a direct type that processWith declined. If processWith
        // accepted, both paths are already done and running them again would filter twice.
        runFilterPath(filterLeft, filterRight, frames);
        vowelFilter.process(vowelLeft, vowelRight, frames);
    }
    // Type 1 sets the flag as well but is excluded here, so only 7 and 11 are raised. The vowel
    // side keeps its gain.
    if (bandPassBoost && type >= firstSectionType) filterGain *= 2.4f;

    for (int32_t i = 0; i < frames; ++i)
    {
        left[i] = filterLeft[i] * filterGain + vowelLeft[i] * vowelGain;
        right[i] = filterRight[i] * filterGain + vowelRight[i] * vowelGain;
    }
    // Applied after the mix, so the fade covers the filter and vowel signals together.
    fade.apply(left, right, frames);
}

void PtFilter::setParameter(uint32_t index, float value)
{
    // NaN fails the comparison and becomes 0, as negative values do; 2.0 becomes 1.0.
    const float v = value > 0.0f ? std::min(value, 1.0f) : 0.0f;
    KvTableEffect::setParameter(index, v);
    // The last two are crossed over: index 5 sets vowel parameter 3 and index 6 sets vowel
    // parameter 2.
    if (index >= 3 && index < parameterCount)
        vowelFilter.setParameter(uint32_t(kVowelParameter[index - 3]), v);
}

void PtFilter::setOption(int32_t index, int32_t value)
{
    KvTableEffect::setOption(index, value);
    // Reads the choice back after the base has stored it, so the vowel filter gets the value the
    // base holds. Negative values are not passed on.
    if (index == 3 && value >= 0) vowelFilter.setOption(0, choice(3));
}

int32_t PtFilter::getOption(int32_t index)
{
    return index == 3 ? vowelFilter.getOption(0) : KvTableEffect::getOption(index);
}

void PtFilter::formatCustom(int32_t index, int32_t, float value, char* out, std::size_t size)
{
    // Index 6 is displayed as centred, not custom, so it is not handled here; for other indices
    // the buffer is left untouched.
    if (index >= 3 && index <= 5)
        vowelFilter.formatValue(kVowelParameter[index - 3], value, out, size);
}
