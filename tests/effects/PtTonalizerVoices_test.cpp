// The Tonalizer's vector voice loop against its plain twin over random lines, glides and
// controls: every stereo mode, resting and moving glides, delays that wrap round the line,
// and every run length up to the most a call takes. Outputs, lines, glides and the write
// position must agree to the bit, on the SSE2 path and (where the processor has it) the
// AVX2 one.

#include "effects/PtTonalizerVoices.h"

#include "support/KvVectorPathScope.h"
#include "support/PtTonalizerVoicesScalar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr int kVoices = PtTonalizerVoices::kVoices;

// Owns all the memory that a PtTonalizerVoices only points to. Lines must have their final size
// before wire() runs, since growing a vector afterwards would leave voices.lines pointing at freed
// memory. A wired state must not be copied either, as the copy's pointers would still lead to the
// first one.
struct VoiceState
{
    // Left and right lie side by side: cell i has its samples at 2 * i and 2 * i + 1.
    std::vector<float> lines[kVoices];
    KvGlide glides[kVoices];
    float targets[kVoices] = {};
    uint32_t writeIndex = 0;
    uint32_t cursor = 0;
    PtTonalizerVoices voices;

    void wire(uint32_t length, uint32_t cells, bool allVoices, bool chordPan)
    {
        for (int k = 0; k < kVoices; ++k)
            voices.lines[k] = lines[k].data();
        voices.glides = glides;
        voices.delayTargets = targets;
        voices.glideSteps = 5;
        voices.length = length;
        voices.writeIndex = &writeIndex;
        voices.cells = cells;
        voices.cursor = &cursor;
        voices.allVoices = allVoices;
        voices.chordPan = chordPan;
    }
};

// Doubles from 1 to the smallest power of two that is not below length: 301 gives 512, 97 gives
// 128, and 0 or 1 gives 1.
uint32_t cellsFor(uint32_t length)
{
    uint32_t cells = 1;
    while (cells < length)
        cells *= 2;
    return cells;
}

enum class Glides
{
    resting,  ///< every glide on its target
    moving,   ///< glides part way to new targets
    retarget, ///< targets that differ from where the glides head
};

struct Case
{
    const char* name;
    bool allVoices;
    bool chordPan;
    Glides glides;
    uint32_t length;
};

class TonalizerVoicesTwin : public ::testing::TestWithParam<Case>
{
};

// The state named vector is never run: the twin and each path work on copies of it, so all of them
// start from the same bits and a path cannot inherit what the one before it changed.
TEST_P(TonalizerVoicesTwin, VectorLoopEqualsTwinToTheBit)
{
    const Case& param = GetParam();
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f), unit(0.0f, 1.0f);
    // Delays from a few samples up to the line's length, so positions wrap behind its start.
    std::uniform_real_distribution<float> delays(2.2f, float(param.length) - 1.0f);
    for (int32_t frames = 1; frames <= PtTonalizerVoices::kMaxFrames; ++frames)
    {
        VoiceState vector, twin;
        const uint32_t cells = cellsFor(param.length);
        for (int k = 0; k < kVoices; ++k)
        {
            vector.lines[k].resize(2 * size_t(cells));
            for (float& x : vector.lines[k])
                x = sample(random);
        }
        for (int k = 0; k < kVoices; ++k)
        {
            KvGlide& g = vector.glides[k];
            g.stand(delays(random));
            vector.targets[k] = g.target;
            if (param.glides != Glides::resting)
            {
                g.moveTo(delays(random), 1 + int32_t(random() % 40));
                vector.targets[k] = g.target;
            }
            // The glide still heads for g.target, so the loop under test has to redirect it
            // itself; in the moving mode the target handed over is the one already under way.
            if (param.glides == Glides::retarget) vector.targets[k] = delays(random);
        }
        vector.writeIndex = uint32_t(random() % param.length);
        // A delay a hair past the write position wraps to the line's length itself.
        vector.glides[frames % kVoices].stand(float(vector.writeIndex) + 1e-5f);
        // Overrides what the mode chose for this voice: it rests on the edge delay in every mode,
        // and the voice that gets it changes with the frame count.
        vector.targets[frames % kVoices] = vector.glides[frames % kVoices].target;
        for (int k = 0; k < kVoices; ++k)
            twin.lines[k] = vector.lines[k];
        // Copied as bytes, because the glides are later compared as bytes: any padding inside
        // KvGlide must match as well.
        std::memcpy(twin.glides, vector.glides, sizeof twin.glides);
        std::memcpy(twin.targets, vector.targets, sizeof twin.targets);
        twin.writeIndex = vector.writeIndex;
        vector.cursor = twin.cursor = uint32_t(random()) % cells;
        twin.wire(param.length, cells, param.allVoices, param.chordPan);

        std::vector<PtTonalizerControls> controls(static_cast<size_t>(frames));
        std::vector<float> inL(static_cast<size_t>(frames)), inR(static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; ++i)
        {
            PtTonalizerControls& c = controls[size_t(i)];
            c.fb = sample(random);
            c.eL = sample(random) * 0.125f;
            c.eR = sample(random) * 0.125f;
            c.h = unit(random);
            c.p = 0.5f - 0.5f * c.h;
            c.q = 0.5f + 0.5f * c.h;
            // v runs from 1 up to 8 and splits into a count and a rest: 3.25 gives m = 3 and
            // fraction 0.25, which means three voices at full gain, the next at a quarter and the
            // others silent unless allVoices is set.
            const float v = unit(random) * 7.0f + 1.0f;
            c.m = int32_t(v);
            c.fraction = v - float(c.m);
            // The buffers hold noise before the call, so a sample that one loop writes and another
            // leaves out shows up as a difference.
            inL[size_t(i)] = sample(random);
            inR[size_t(i)] = sample(random);
        }
        std::vector<float> twinL = inL, twinR = inR;
        pttwin::tonalizerVoices(twin.voices, controls.data(), twinL.data(), twinR.data(), frames);

        for (const KvVectorPath path : {KvVectorPath::sse2, KvVectorPath::avx2})
        {
            if (path == KvVectorPath::avx2 && !kvHasAvx2()) continue;
            VoiceState paths;
            for (int k = 0; k < kVoices; ++k)
                paths.lines[k] = vector.lines[k];
            std::memcpy(paths.glides, vector.glides, sizeof paths.glides);
            std::memcpy(paths.targets, vector.targets, sizeof paths.targets);
            paths.writeIndex = vector.writeIndex;
            paths.cursor = vector.cursor;
            paths.wire(param.length, cells, param.allVoices, param.chordPan);
            std::vector<float> outL = inL, outR = inR;
            {
                KvVectorPathScope scope(path);
                paths.voices.run(controls.data(), outL.data(), outR.data(), frames);
            }

            SCOPED_TRACE(::testing::Message() << param.name << ", " << frames << " frames, "
                                              << (path == KvVectorPath::avx2 ? "AVX2" : "SSE2"));
            // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different,
            // while two NaNs with the same bits count as equal.
            ASSERT_EQ(0, std::memcmp(outL.data(), twinL.data(), outL.size() * sizeof(float)));
            ASSERT_EQ(0, std::memcmp(outR.data(), twinR.data(), outR.size() * sizeof(float)));
            for (int k = 0; k < kVoices; ++k)
                ASSERT_EQ(0, std::memcmp(paths.lines[k].data(), twin.lines[k].data(),
                                         2 * cells * sizeof(float)))
                    << "voice " << k;
            ASSERT_EQ(0, std::memcmp(paths.glides, twin.glides, sizeof twin.glides));
            ASSERT_EQ(paths.writeIndex, twin.writeIndex);
            ASSERT_EQ(paths.cursor, twin.cursor);
        }
    }
}

// Neither length is a power of two, so the 512 and 128 cells outnumber the 301 and 97 of the
// length, and wrapping by one cannot pass for wrapping by the other.
INSTANTIATE_TEST_SUITE_P(
    Modes, TonalizerVoicesTwin,
    ::testing::Values(Case{"classic", false, false, Glides::resting, 301},
                      Case{"classic moving", false, false, Glides::moving, 301},
                      Case{"classic retarget", false, false, Glides::retarget, 97},
                      Case{"chord pan", false, true, Glides::resting, 301},
                      Case{"chord pan moving", false, true, Glides::moving, 97},
                      Case{"all voices", true, false, Glides::retarget, 301},
                      Case{"all voices chord pan", true, true, Glides::moving, 301}),
    [](const auto& info)
    {
        // GoogleTest takes only letters, digits and underscores in such names: "chord pan" becomes
        // chord_pan.
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

// The voices as the line of the unit's description has them: every cell of the line's
// length kept, a position read where it points.
void fullLineVoices(const PtTonalizerVoices& v, const PtTonalizerControls* controls, float* left,
                    float* right, int32_t frames)
{
    uint32_t& w = *v.writeIndex;
    for (int32_t i = 0; i < frames; ++i)
    {
        const PtTonalizerControls& c = controls[i];
        float outL = 0.0f, outR = 0.0f;
        for (int k = 0; k < kVoices; ++k)
        {
            const float d = v.glides[k].moveTo(v.delayTargets[k], v.glideSteps);
            // With w = 10, d = 25.5 and a length of 1001 this gives -15.5, then 985.5: cells 985
            // and 986 in equal parts.
            float position = float(w) - d;
            if (position < 0.0f) position += float(v.length);
            // Rounding can lift a tiny negative position to the length itself: -0.00001 + 1001 is
            // 1001 as a float. Such a position reads cell 0; without this line, a would lie one
            // cell past the end.
            if (!(position < float(v.length))) position = 0.0f;
            const auto a = uint32_t(position);
            const uint32_t b = a + 1 >= v.length ? 0 : a + 1;
            const float frac = position - float(a);
            float* line = v.lines[k];
            // Read before the write below. At a delay of 1 the position is the cell written one
            // frame earlier, and cell w, still a whole round old, enters with weight 0.
            const float yL = line[2 * a] + (line[2 * b] - line[2 * a]) * frac;
            const float yR = line[2 * a + 1] + (line[2 * b + 1] - line[2 * a + 1]) * frac;
            // Gain only shapes what is heard: the line below is fed from yL and yR without g, so
            // silent voices go on ringing.
            const float g = v.allVoices || k < c.m ? 1.0f : k == c.m ? c.fraction : 0.0f;
            outL += g * yL;
            outR += g * yR;
            const float aL = c.fb * yL + c.eL, aR = c.fb * yR + c.eR;
            line[2 * w] = c.q * aL + c.p * aR;
            line[2 * w + 1] = c.q * aR + c.p * aL;
        }
        left[i] = outL;
        right[i] = outR;
        if (++w >= v.length) w = 0;
    }
}

// Lines that keep only the cells within reach of the longest delay ring exactly as lines
// of the whole length do, over many rounds of the line and with delays gliding from one
// sample to the reach.
TEST(TonalizerVoicesShortLines, PlayWhatWholeLinesPlay)
{
    // Delays stay within 62, so the older of the two cells read lies at most 62 frames back and is
    // still held among 64.
    constexpr uint32_t length = 1001, cells = 64;
    std::mt19937 random(99);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f), delays(1.0f, float(cells) - 2.0f);
    VoiceState whole, brief;
    for (int k = 0; k < kVoices; ++k)
    {
        whole.lines[k].assign(2 * size_t(length), 0.0f);
        brief.lines[k].assign(2 * size_t(cells), 0.0f);
        whole.glides[k].stand(delays(random));
        brief.glides[k] = whole.glides[k];
    }
    // fullLineVoices never looks at cells or chordPan, so the whole lines can pass 0 here, and the
    // comparison holds only with chordPan off.
    whole.wire(length, 0, false, false);
    brief.wire(length, cells, false, false);
    brief.cursor = 17;
    std::vector<PtTonalizerControls> controls(PtTonalizerVoices::kMaxFrames);
    std::vector<float> wl(controls.size()), wr(controls.size()), bl(controls.size()),
        br(controls.size());
    for (int call = 0; call < 200; ++call)
    {
        if (call % 7 == 0)
            for (int k = 0; k < kVoices; ++k)
                whole.targets[k] = brief.targets[k] = delays(random);
        for (PtTonalizerControls& c : controls)
        {
            c.fb = 0.9f;
            c.eL = sample(random) * 0.125f;
            c.eR = sample(random) * 0.125f;
            c.h = 0.3f;
            c.p = 0.5f - 0.5f * c.h;
            c.q = 0.5f + 0.5f * c.h;
            c.m = 5;
            c.fraction = 0.25f;
        }
        const auto frames = int32_t(1 + random() % controls.size());
        fullLineVoices(whole.voices, controls.data(), wl.data(), wr.data(), frames);
        brief.voices.run(controls.data(), bl.data(), br.data(), frames);
        // Only the first frames samples belong to this call; the rest of the buffers may hold
        // output of an earlier, longer one.
        ASSERT_EQ(0, std::memcmp(wl.data(), bl.data(), size_t(frames) * sizeof(float)))
            << "call " << call;
        ASSERT_EQ(0, std::memcmp(wr.data(), br.data(), size_t(frames) * sizeof(float)))
            << "call " << call;
    }
}
} // namespace
