#include "effects/KvGrainChild.h"

#include "core/base/KvBaseLibrary.h"
#include "core/effect/KvBalance.h"
#include "core/effect/KvDelayLine.h"
#include "core/effect/KvSystemInfo.h"
#include "core/effect/KvVectorPath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr const char* kEnvelopes[] = {"Sine", "Triangular", "Quadratic", "Sigmoid",
                                      "Slow", "Fast",       "Square"};
constexpr const char* kDirections[] = {"Forward", "Backward", "Ping Pong"};
constexpr const char* kPitchModes[] = {"Stepped", "Free"};

// Width and Jitter get their first values from the lane at a zone start.
constexpr KvParameterSpec kParameters[] = {
    {.name = "Tempo", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Centred},
    {.name = "Grainsize",
     .defaultValue = 0.4f,
     .menu = kEnvelopes,
     .display = KvDisplay::ScaledInt,
     .format = "%d ms",
     .scale = 190.0f,
     .offset = 10.0f},
    {.name = "Density", .defaultValue = 0.7f, .menu = kDirections, .scale = 1.0f},
    {.name = "Pitch",
     .defaultValue = 0.5f,
     .bipolar = true,
     .menu = kPitchModes,
     .display = KvDisplay::Custom},
    {.name = "Width", .defaultValue = 0.5f, .initial = false},
    {.name = "Jitter", .defaultValue = 0.5f, .initial = false},
};

/// Ring length for a samples-per-beat value: 16 beats plus the pad (125 ms).
int32_t ringSamples(int32_t pad, float samplesPerBeat)
{
    return kvTruncate(float(pad) + samplesPerBeat * 16.0f);
}

/// The rise and fall of "Slow" and "Fast": quick to 0.9375 within a quarter, then a
/// slow quadratic to 0 over the rest.
float quickEdge(float x)
{
    const float d = 0.5f - 2.5f * x;
    return 1.0f - 4.0f * d * d;
}
float slowEdge(float x)
{
    const float d = 1.25f - 1.25f * x;
    return d * d * 1.0666666f;
}
} // namespace

namespace
{
/// floor for the envelope's argument: one conversion where the truncation is the floor.
float floorOf(float x)
{
    return x > 0.0f && x < 2147483648.0f ? float(int32_t(x)) : std::floor(x);
}

template <int32_t Shape> [[gnu::always_inline]] inline float envelopeOf(int32_t r, int32_t total)
{
    const float t = float(r) / float(total);
    if constexpr (Shape ==
                  0) // "Sine": a parabolic raised cosine, 0 at both ends and 1 in the middle
    {
        const float k = t + 0.25f - floorOf(t + 0.75f);
        return 0.5f + k * (8.0f * std::fabs(k) - 4.0f);
    }
    else if constexpr (Shape == 1)
        return t <= 0.5f ? 2.0f * t : 2.0f - 2.0f * t;
    else if constexpr (Shape == 2)
    {
        const float tri = t <= 0.5f ? 2.0f * t : 2.0f - 2.0f * t;
        return tri * tri;
    }
    else if constexpr (Shape == 3)
    {
        const float d = 1.0f - 2.0f * t;
        return 1.0f - d * d;
    }
    else if constexpr (Shape == 4) // "Slow": fast rise, slow fall
    {
        const float u = 1.0f - t;
        return u <= 0.25f ? quickEdge(u) : slowEdge(u);
    }
    else if constexpr (Shape == 5) // "Fast": the mirror
        return t > 0.25f ? slowEdge(t) : quickEdge(t);
    else if constexpr (Shape == 6) // "Square": 200-sample linear edges at any rate
    {
        if (r <= 199) return float(r) * 0.005f;
        if (r > total - 200) return 1.0f - float(r - (total - 200)) * 0.005f;
        return 1.0f;
    }
    else
        return 0.0f;
}

/// Eight lanes in one vector: two SSE2 registers (four for doubles), or one AVX register
/// (two) in the AVX2 copy. Element-wise operators only, so each lane computes exactly what
/// the scalar code does.
using V8 = float __attribute__((vector_size(32)));
using V8i = int32_t __attribute__((vector_size(32)));
using V4d = double __attribute__((vector_size(32)));
using V4i = int32_t __attribute__((vector_size(16)));
using V4f = float __attribute__((vector_size(16)));

/// The "Sine" envelope of eight samples, each lane exactly envelopeOf<0>.
[[gnu::always_inline]] inline void sineEnvelope8(const V8& t, V8& e)
{
    const V8 zero = {};
    const V8 x = t + 0.75f;
    const V8i inRange = (x > zero) & (x < zero + 2147483648.0f);
    V8 floor = __builtin_convertvector(__builtin_convertvector(x, V8i), V8);
    V8i all = inRange & __builtin_shufflevector(inRange, inRange, 4, 5, 6, 7, 0, 1, 2, 3);
    all &= __builtin_shufflevector(all, all, 2, 3, 0, 1, 2, 3, 0, 1);
    all &= __builtin_shufflevector(all, all, 1, 0, 1, 0, 1, 0, 1, 0);
    if (all[0] == 0)
        for (int k = 0; k < 8; ++k)
            floor[k] = floorOf(x[k]);
    const V8 k = (t + 0.25f) - floor;
    const V8 magnitude = (V8)((V8i)k & 0x7fffffff);
    e = 0.5f + k * (8.0f * magnitude - 4.0f);
}

/// Eight ring samples at the given slots.
[[gnu::always_inline]] inline void gather8(const float* ring, const int32_t* at, V8& to)
{
    to = V8{ring[at[0]], ring[at[1]], ring[at[2]], ring[at[3]],
            ring[at[4]], ring[at[5]], ring[at[6]], ring[at[7]]};
}

/// Eight neighbouring pairs of ring samples: the slots at and after each of at (none of
/// them the ring's last).
[[gnu::always_inline]] inline void pairs8(const float* ring, const int32_t* at, V8& to, V8& after)
{
    double pair[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k)
        std::memcpy(&pair[k], ring + at[k], sizeof(double));
    const V4d low = {pair[0], pair[1], pair[2], pair[3]},
              high = {pair[4], pair[5], pair[6], pair[7]};
    V8 first, second;
    std::memcpy(&first, &low, sizeof first);
    std::memcpy(&second, &high, sizeof second);
    to = __builtin_shufflevector(first, second, 0, 2, 4, 6, 8, 10, 12, 14);
    after = __builtin_shufflevector(first, second, 1, 3, 5, 7, 9, 11, 13, 15);
}

/// The voice's samples with one envelope shape: the shape is chosen once per piece. The
/// ring positions are walked one sample after another; the slots, fractions, reading, the
/// envelope and the gains then run eight samples at a time. Each vector path compiles it
/// for its own width. With Add the samples are added to left and right (as a sum through a
/// scratch buffer adds them).
template <int32_t Shape, bool Add>
[[gnu::always_inline]] inline int32_t renderShape(KvGrainVoice& v, const KvStereoRing& ring,
                                                  const double* walked, float* left, float* right,
                                                  int32_t frames)
{
    if (!v.active || frames <= 0) return 0;
    const int32_t n = ring.length;
    const float* ringL = ring.left.data;
    const float* ringR = ring.right.data;
    // The grain ends after the sample that finds at most one remaining.
    const int32_t count = std::min(frames, std::max(v.remaining, 1));
    constexpr int32_t kChunk = 64;
    alignas(32) double walk[kChunk];
    alignas(32) float envelope[kChunk];
    double position = v.position;
    int32_t remaining = v.remaining;
    const float gainL = v.leftGain, gainR = v.rightGain;
    const V8 total = V8{} + float(v.total);
    const V4i lastSlot = V4i{} + std::max(n - 1, 0), slots = V4i{} + n, none = {};
    for (int32_t done = 0; done < count;)
    {
        const int32_t m = std::min(count - done, kChunk);
        const double* positions = walked != nullptr ? walked + done : walk;
        if (walked == nullptr)
            for (int32_t k = 0; k < m; ++k)
            {
                walk[k] = position;
                position = kvFoldPosition(position + v.increment, n);
            }
        if constexpr (Shape != 0)
            for (int32_t k = 0; k < m; ++k)
                envelope[k] = envelopeOf<Shape>(remaining - k, v.total);
        int32_t k = 0;
        for (; k + 8 <= m; k += 8)
        {
            V8 e;
            if constexpr (Shape == 0)
            {
                const V8i r = (V8i{} + (remaining - k)) - V8i{0, 1, 2, 3, 4, 5, 6, 7};
                sineEnvelope8(__builtin_convertvector(r, V8) / total, e);
            }
            else
                std::memcpy(&e, envelope + k, sizeof e);
            // kvRingIndex and the fraction of each position, four at a time.
            alignas(32) int32_t a[8], b[8];
            V4f fractions[2];
            V4i wraps = {};
            for (int half = 0; half < 2; ++half)
            {
                V4d p;
                std::memcpy(&p, positions + k + 4 * half, sizeof p);
                V4i i = __builtin_convertvector(p, V4i);
                i = i < none ? none : i;
                i = lastSlot < i ? lastSlot : i;
                const V4i next = i + 1;
                const V4i inside = next < slots;
                const V4i after = inside ? next : none;
                wraps |= ~inside;
                fractions[half] = __builtin_convertvector(p - __builtin_convertvector(i, V4d), V4f);
                std::memcpy(a + 4 * half, &i, sizeof i);
                std::memcpy(b + 4 * half, &after, sizeof after);
            }
            const V8 frac =
                __builtin_shufflevector(fractions[0], fractions[1], 0, 1, 2, 3, 4, 5, 6, 7);
            V8 la, lb, ra, rb;
            if ((wraps[0] | wraps[1] | wraps[2] | wraps[3]) == 0)
            {
                // No slot wraps to the ring's start: each sample's two neighbours in one read.
                pairs8(ringL, a, la, lb);
                pairs8(ringR, a, ra, rb);
            }
            else
            {
                gather8(ringL, a, la);
                gather8(ringL, b, lb);
                gather8(ringR, a, ra);
                gather8(ringR, b, rb);
            }
            // kvdelay::interpolate on every lane.
            const V8 l = la + (lb - la) * frac;
            const V8 r = ra + (rb - ra) * frac;
            V8 outL = (l * gainL) * e, outR = (r * gainR) * e;
            if constexpr (Add)
            {
                V8 sumL, sumR;
                std::memcpy(&sumL, left + done + k, sizeof sumL);
                std::memcpy(&sumR, right + done + k, sizeof sumR);
                outL = sumL + outL;
                outR = sumR + outR;
            }
            std::memcpy(left + done + k, &outL, sizeof outL);
            std::memcpy(right + done + k, &outR, sizeof outR);
        }
        for (; k < m; ++k)
        {
            const int32_t a = kvRingIndex(positions[k], n);
            const int32_t b = a + 1 < n ? a + 1 : 0;
            const float fraction = float(positions[k] - double(a));
            const float l = kvdelay::interpolate(ringL[a], ringL[b], fraction);
            const float r = kvdelay::interpolate(ringR[a], ringR[b], fraction);
            const float e = Shape == 0 ? envelopeOf<0>(remaining - k, v.total) : envelope[k];
            const float outL = l * gainL * e, outR = r * gainR * e;
            left[done + k] = Add ? left[done + k] + outL : outL;
            right[done + k] = Add ? right[done + k] + outR : outR;
        }
        remaining -= m;
        done += m;
    }
    v.position = walked != nullptr ? walked[count] : position;
    if (v.remaining <= count) v.active = false;
    v.remaining = remaining;
    return count;
}

template <bool Add>
[[gnu::always_inline]] inline int32_t renderAny(KvGrainVoice& v, const KvStereoRing& ring,
                                                int32_t shape, const double* walked, float* left,
                                                float* right, int32_t frames)
{
    switch (shape)
    {
    case 0:
        return renderShape<0, Add>(v, ring, walked, left, right, frames);
    case 1:
        return renderShape<1, Add>(v, ring, walked, left, right, frames);
    case 2:
        return renderShape<2, Add>(v, ring, walked, left, right, frames);
    case 3:
        return renderShape<3, Add>(v, ring, walked, left, right, frames);
    case 4:
        return renderShape<4, Add>(v, ring, walked, left, right, frames);
    case 5:
        return renderShape<5, Add>(v, ring, walked, left, right, frames);
    case 6:
        return renderShape<6, Add>(v, ring, walked, left, right, frames);
    default:
        return renderShape<-1, Add>(v, ring, walked, left, right, frames);
    }
}

int32_t renderSse2(KvGrainVoice& v, const KvStereoRing& ring, int32_t shape, const double* walked,
                   float* left, float* right, int32_t frames)
{
    return renderAny<false>(v, ring, shape, walked, left, right, frames);
}

KV_TARGET_AVX2 int32_t renderAvx2(KvGrainVoice& v, const KvStereoRing& ring, int32_t shape,
                                  const double* walked, float* left, float* right, int32_t frames)
{
    return renderAny<false>(v, ring, shape, walked, left, right, frames);
}

int32_t addSse2(KvGrainVoice& v, const KvStereoRing& ring, int32_t shape, const double* walked,
                float* left, float* right, int32_t frames)
{
    return renderAny<true>(v, ring, shape, walked, left, right, frames);
}

KV_TARGET_AVX2 int32_t addAvx2(KvGrainVoice& v, const KvStereoRing& ring, int32_t shape,
                               const double* walked, float* left, float* right, int32_t frames)
{
    return renderAny<true>(v, ring, shape, walked, left, right, frames);
}

using Walked = double[KvGrainChild::kWalk + 1];

/// Groups of four voices' ring positions, walked side by side: row j gets voice j's
/// position before each of frames samples and, last, after them. Each lane adds and folds
/// as renderShape does, one position after another; the groups' walks interleave.
template <int G>
[[gnu::always_inline]] inline void walkGroups(const double* start, const double* increment,
                                              int32_t n, int32_t frames, Walked* out)
{
    V4d p[G], d[G];
    for (int g = 0; g < G; ++g)
    {
        std::memcpy(&p[g], start + 4 * g, sizeof p[g]);
        std::memcpy(&d[g], increment + 4 * g, sizeof d[g]);
    }
    const V4d zero = {}, length = zero + double(n);
    for (int32_t k = 0;; ++k)
    {
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g)
#pragma GCC unroll 4
            for (int l = 0; l < 4; ++l)
                out[4 * g + l][k] = p[g][l];
        if (k == frames) break;
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g)
        {
            V4d q = p[g] + d[g];
            using V4l = int64_t __attribute__((vector_size(32)));
            const V4l inside = (q >= zero) & (q < length);
            if ((inside[0] & inside[1] & inside[2] & inside[3]) == 0)
                for (int l = 0; l < 4; ++l)
                    q[l] = kvFoldPosition(q[l], n);
            p[g] = q;
        }
    }
}

[[gnu::always_inline]] inline void walkAny(const double* start, const double* increment,
                                           int32_t voices, int32_t n, int32_t frames, Walked* out)
{
    switch ((voices + 3) / 4)
    {
    case 1:
        return walkGroups<1>(start, increment, n, frames, out);
    case 2:
        return walkGroups<2>(start, increment, n, frames, out);
    case 3:
        return walkGroups<3>(start, increment, n, frames, out);
    default:
        return walkGroups<4>(start, increment, n, frames, out);
    }
}

void walkSse2(const double* start, const double* increment, int32_t voices, int32_t n,
              int32_t frames, Walked* out)
{
    walkAny(start, increment, voices, n, frames, out);
}

KV_TARGET_AVX2 void walkAvx2(const double* start, const double* increment, int32_t voices,
                             int32_t n, int32_t frames, Walked* out)
{
    walkAny(start, increment, voices, n, frames, out);
}
} // namespace

float KvGrainVoice::envelope(int32_t shape, int32_t r, int32_t total)
{
    switch (shape)
    {
    case 0:
        return envelopeOf<0>(r, total);
    case 1:
        return envelopeOf<1>(r, total);
    case 2:
        return envelopeOf<2>(r, total);
    case 3:
        return envelopeOf<3>(r, total);
    case 4:
        return envelopeOf<4>(r, total);
    case 5:
        return envelopeOf<5>(r, total);
    case 6:
        return envelopeOf<6>(r, total);
    default:
        return 0.0f;
    }
}

int32_t KvGrainVoice::render(const KvStereoRing& ring, int32_t shape, float* left, float* right,
                             int32_t frames)
{
    if (kvVectorPath() == KvVectorPath::avx2)
        return renderAvx2(*this, ring, shape, nullptr, left, right, frames);
    return renderSse2(*this, ring, shape, nullptr, left, right, frames);
}

KvGrainChild::KvGrainChild(int32_t kind_, KvSystemInfo* context_, void* noteValues)
    : KvTableEffect(kind_, "Grain", kParameters, context_, noteValues)
{
    gain.host = context;
    // One control interval: the lane never hands an active unit more at once.
    scratchSize = std::max<int32_t>(context->controlIntervalInt, 32);
    scratchLeft.aligned = 1;
    scratchRight.aligned = 1;
    if (!scratchLeft.allocate(scratchSize) || !scratchRight.allocate(scratchSize)) scratchSize = 0;
    sampleRateChanged();
    applyInitialValues();
    enterEffectList();
}

int64_t KvGrainChild::reservedBytes() const
{
    return ring.bytes() + (scratchLeft.capacity + scratchRight.capacity) * int64_t(sizeof(float));
}

void KvGrainChild::sampleRateChanged()
{
    const float rate = context->sampleRate;
    pad = kvTruncate(context->rateFactor * 5512.0f);
    fade.setSampleRate(rate);
    // Off the audio thread: 16 beats and the pad at the slowest tempo.
    ring.reserve(std::max(ringSamples(pad, kvSlowestSamplesPerBeat(rate)),
                          ringSamples(pad, context->samplesPerBeatF)));
    tempoChanged();
}

void KvGrainChild::makeResident()
{
    ring.populate();
    rehearse();
}

// The render code is large (a copy per shape, path and mode); the first grains of the
// first zone would otherwise fetch its pages on the audio thread. Every shape renders a
// few samples here, in one piece of the ring and across its end, into local buffers: no
// voice, position or buffer of the unit changes.
void KvGrainChild::rehearse() const
{
    const int32_t n = ring.length;
    constexpr int32_t kFrames = 8;
    if (n < 2) return;
    const bool avx2 = kvVectorPath() == KvVectorPath::avx2;
    alignas(32) double start[kVoices] = {}, increment[kVoices] = {};
    for (int32_t j = kVoices / 2; j < kVoices; ++j)
        start[j] = double(n - 1);
    alignas(32) Walked walked[kVoices];
    // One to four groups of voices, the last walk kept.
    for (int32_t voices = 4; voices <= kVoices; voices += 4)
        (avx2 ? walkAvx2 : walkSse2)(start, increment, voices, n, kFrames, walked);
    alignas(32) float left[kFrames] = {}, right[kFrames] = {};
    for (int32_t shape = -1; shape <= 6; ++shape)
        for (const int32_t row : {0, kVoices - 1})
            for (const bool add : {false, true})
            {
                KvGrainVoice v;
                v.total = v.remaining = kFrames;
                v.active = true;
                const auto render =
                    add ? (avx2 ? addAvx2 : addSse2) : (avx2 ? renderAvx2 : renderSse2);
                render(v, ring, shape, walked[row], left, right, kFrames);
            }
}

void KvGrainChild::tempoChanged()
{
    if (!ring.setLength(ringSamples(pad, context->samplesPerBeatF), 0)) return;
    playHead = kvFoldPosition(playHead, ring.length);
    for (KvGrainVoice& voice : voices)
        voice.position = kvFoldPosition(voice.position, ring.length);
}

void KvGrainChild::setActive(bool on)
{
    active = on;
    if (!on) restartPending = true;
}

void KvGrainChild::deriveSettings()
{
    tempo = double(2.0f * unitValue(Tempo) - 1.0f);
    // 10 to 200 ms in whole milliseconds, each part truncated on its own.
    const float rate = context->sampleRate;
    grainSamples = std::max(
        kvTruncate(double(kvTruncate(190.0f * unitValue(Grainsize))) * 0.001 * double(rate)) +
            kvTruncate(0.01f * rate),
        1);
    const float p = unitValue(Pitch);
    if (choice(Pitch) == 1) // "Free": 0.5 .. 2
        ratio = double(std::max(0.5f, p) + p);
    else // "Stepped": whole semitones, truncated towards zero
        ratio = double(context->semitoneEntry(kvTruncate(24.0f * p - 12.0f)).value);
}

int32_t KvGrainChild::grainInterval() const
{
    // Density is not held to 1: beyond it grains pile up until all 16 voices are busy.
    const float divisor = std::max(value(Density), 0.0f) * 8.0f + 1.0f;
    return std::max(kvTruncate(float(grainSamples) / divisor), 1);
}

int32_t KvGrainChild::activeVoices() const
{
    int32_t n = 0;
    for (const KvGrainVoice& voice : voices)
        n += voice.active ? 1 : 0;
    return n;
}

void KvGrainChild::updateTargets()
{
    deriveSettings();
    gain.setTarget(double(1.0f - 0.0578125f * float(activeVoices())));
}

int32_t KvGrainChild::restart()
{
    deriveSettings();
    playHead = double(ring.write);
    for (KvGrainVoice& voice : voices)
        voice.active = false;
    countdown = 0;
    nextVoice = 0;
    pingPongToggle = false;
    gain.target = 1.0;
    gain.snap();
    if (restartPending)
        restartPending = false;
    else
        fade.start();
    return 1;
}

void KvGrainChild::startGrain()
{
    const int32_t direction = choice(Density);
    const bool backwards = direction == 2 ? pingPongToggle : direction == 1;
    double start = playHead - 1.0;
    // A faster forward grain starts early enough not to overtake the recording.
    if (!backwards && ratio > 1.0) start = playHead - 0.5 * ratio * double(grainSamples);
    if (!(tempo == 1.0 && ratio == 1.0))
        start +=
            -0.1 * double(grainSamples) * double(randomUnitFloat()) * double(unitValue(Jitter));

    int32_t v = nextVoice;
    if (voices[v].active)
    {
        v = -1;
        for (int32_t k = 0; k < kVoices && v < 0; ++k)
            if (!voices[k].active) v = k;
    }
    if (v < 0) // every voice busy: this grain is skipped
    {
        nextVoice = (nextVoice + 1) % kVoices;
        return;
    }
    const int32_t n = ring.length;
    // Positions convert to f32 and may round up to the ring length on long rings.
    double position = double(float(kvFoldPosition(start, n)));
    if (!(position < double(n))) position = double(n - 1);

    KvGrainVoice& voice = voices[v];
    voice.total = grainSamples;
    voice.remaining = grainSamples;
    voice.position = position;
    voice.increment = backwards ? -ratio : ratio;
    voice.active = true;
    // Successive grains sit alternately right and left of the centre by Width.
    const float w = unitValue(Width);
    const float h = pingPongToggle ? 0.5f + w * 0.5f : 0.5f - w * 0.5f;
    voice.leftGain = kvbalance::left(h);
    voice.rightGain = kvbalance::right(h);
    nextVoice = (v + 1) % kVoices;
}

void KvGrainChild::renderVoices(float* left, float* right, int32_t frames)
{
    const int32_t shape = choice(Grainsize);
    int32_t playing[kVoices];
    int32_t count = 0;
    for (int32_t k = 0; k < kVoices; ++k)
        if (voices[k].active) playing[count++] = k;
    if (count == 0)
    {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
    }
    const bool avx2 = kvVectorPath() == KvVectorPath::avx2;
    // The voices' positions walk side by side (one after another they would wait on each
    // add); then each voice renders from its walk, the first straight into the output.
    for (int32_t done = 0; count > 0 && done < frames;)
    {
        const int32_t m = std::min(frames - done, kWalk);
        alignas(32) double start[kVoices] = {}, increment[kVoices] = {};
        for (int32_t j = 0; j < count; ++j)
        {
            start[j] = voices[playing[j]].position;
            increment[j] = voices[playing[j]].increment;
        }
        (avx2 ? walkAvx2 : walkSse2)(start, increment, count, ring.length, m, walks);
        float* const l = left + done;
        float* const r = right + done;
        for (int32_t j = 0; j < count; ++j)
        {
            KvGrainVoice& voice = voices[playing[j]];
            if (j == 0)
            {
                const int32_t k =
                    (avx2 ? renderAvx2 : renderSse2)(voice, ring, shape, walks[j], l, r, m);
                std::fill(l + k, l + m, 0.0f);
                std::fill(r + k, r + m, 0.0f);
                continue;
            }
            (avx2 ? addAvx2 : addSse2)(voice, ring, shape, walks[j], l, r, m);
        }
        done += m;
    }
    if (gain.step == 0.0)
    {
        // At rest every sample gets the same gain, and a gain of 1 changes no bit.
        const float g = float(gain.next());
        if (g == 1.0f) return;
        for (int32_t i = 0; i < frames; ++i)
        {
            left[i] *= g;
            right[i] *= g;
        }
        return;
    }
    for (int32_t i = 0; i < frames; ++i)
    {
        const float g = float(gain.next());
        left[i] *= g;
        right[i] *= g;
    }
}

void KvGrainChild::advancePlayHead(int32_t frames)
{
    // An exact 0 stands at the ring's end, as the ring start does.
    const double p = kvFoldPosition(playHead + double(frames) * tempo, ring.length);
    playHead = p > 0.0 ? p : double(ring.length);
}

void KvGrainChild::process(float* left, float* right, int32_t frames)
{
    if (frames <= 0) return;
    ring.record(left, right, frames);
    if (!active || ring.length <= 0 || scratchSize <= 0) return;
    // Grains start between pieces; a piece never exceeds the scratch size.
    for (int32_t done = 0;;)
    {
        if (countdown <= 0)
        {
            startGrain();
            countdown = grainInterval();
            pingPongToggle = !pingPongToggle;
        }
        if (done >= frames) break;
        const int32_t c = std::min({countdown, frames - done, scratchSize});
        renderVoices(left + done, right + done, c);
        countdown -= c;
        advancePlayHead(c);
        done += c;
    }
    fade.apply(left, right, frames);
    fade.forgetNonFinite();
}

void KvGrainChild::formatCustom(int32_t, int32_t option, float value, char* out, std::size_t size)
{
    // Semitones; "Stepped" shows whole semitones, truncated towards zero.
    float semitones = value * 24.0f - 12.0f;
    if (option == 0) semitones = float(kvTruncate(semitones));
    std::snprintf(out, size, "%3.2f", double(semitones));
}
