#include "effects/PtTonalizer.h"

#include "core/effect/KvSystemInfo.h"

#include <cmath>
#include <cstdio>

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

constexpr const char* kNoteNames[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                      "F#", "G",  "G#", "A",  "A#", "B"};
} // namespace

PtTonalizer::PtTonalizer(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Tonalizer", kParameters, context_)
{
    applyInitialValues();
    enterEffectList();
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
