#include "effects/KvVowelFilter.h"

#include "core/effect/KvDirectFilter.h"
#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace
{
constexpr float kVowelSteps[] = {9.0f};
// Formant frequencies a and b of each vowel, Hz.
constexpr float kFormants[9][2] = {{320, 800},  {500, 1000}, {700, 1150}, {1000, 1400}, {1500, 500},
                                   {1650, 320}, {1800, 700}, {2300, 500}, {3200, 320}};
constexpr float kQuarterTurn = 1.5707965f;
constexpr int32_t kBaseCombLength = 512;

constexpr KvParameterSpec kParameters[] = {
    {.name = "Vowel A",
     .defaultValue = 0.1099f,
     .menu = kVowelFilterKinds,
     .steps = kVowelSteps,
     .display = KvDisplay::Custom},
    {.name = "Vowel B", .defaultValue = 1.0f, .steps = kVowelSteps, .display = KvDisplay::Custom},
    {.name = "Vowel Mix", .defaultValue = 0.7299f, .bipolar = true},
    {.name = "Resonance", .defaultValue = 1.0f},
};
} // namespace

KvVowelFilter::KvVowelFilter(int32_t kind_, KvSystemInfo* context_, void* userData_)
    : KvTableEffect(kind_, "Vowelfilter", kParameters, context_, userData_)
{
    for (KvFloatBuffer& line : lines)
    {
        line.resetRegions = context->resetRegions;
        line.registered = 1;
        line.aligned = 1;
        line.allocate(kBaseCombLength);
    }
    mixTarget = 0.7299f;
    sampleRateChanged();
    reset();
    applyInitialValues();
    enterEffectList();
}

KvVowelFilter::~KvVowelFilter() = default;

void KvVowelFilter::sampleRateChanged()
{
    const float sr = context->sampleRate;
    cutoffScale = 20.0f / sr;
    bandCeiling = 0.47058824f * sr;
    bandFloor = 4.0690105e-5f * sr;
    angleScale = 6.28319f / sr;
    samplesPerMs = 0.001f * sr;
    const float x = sr < 6000.0f ? 3.14159f : 18849.541f / sr;
    dampE = x + x * x * x * (1.333333f * x * x + 0.333333f);
    dampRecip = 1.0f / (1.0f + dampE);
    dampEMinus1 = dampE - 1.0f;

    const auto wanted = std::max<int64_t>(2, int64_t(float(context->rateFactor) * 512.0f));
    int64_t length = wanted;
    for (KvFloatBuffer& line : lines)
    {
        line.resize(wanted);
        if (line.data) std::memset(line.data, 0, std::size_t(line.capacity) * sizeof(float));
        length = std::min(length, line.capacity);
    }
    // Should memory run out, the lines stay as long as their storage.
    combLength = uint32_t(std::max<int64_t>(length, 1));
    combWrite[0] = combWrite[1] = 0;
    seen[0] = -1.0f; // derive again for the new rate
}

void KvVowelFilter::reset()
{
    // Everything, not only what each kind would need: a NaN in any history would
    // otherwise survive every restart.
    for (Channel& c : channel)
        c = {};
    for (KvFloatBuffer& line : lines)
        if (line.data) std::memset(line.data, 0, std::size_t(combLength) * sizeof(float));
}

int32_t KvVowelFilter::restart()
{
    reset();
    derive(true);
    mix = mixTarget;
    mixStep = 0.0f;
    mixStepsLeft = 0.0f;
    mixLastTarget = mixTarget;
    completeKind();
    return 1;
}

void KvVowelFilter::updateTargets()
{
    derive(false);
    if (mixTarget != mixLastTarget)
    {
        mixLastTarget = mixTarget;
        mixStepsLeft = float(context->controlTicksPerMs) * 24.0f;
        mixStep = mixStepsLeft > 0.0f ? (mix - mixTarget) / mixStepsLeft : 0.0f;
    }
    if (mix != mixTarget)
    {
        mix -= mixStep;
        mixStepsLeft -= 1.0f;
        if (mixStepsLeft <= 0.0f)
        {
            mix = mixTarget;
            mixStep = 0.0f;
        }
    }
    completeKind();
}

void KvVowelFilter::derive(bool force)
{
    float v[4];
    for (int k = 0; k < 4; ++k)
        v[k] = std::clamp(unitValue(k), 0.01f, 0.99f);
    kind = std::clamp(filterKind.load(std::memory_order_relaxed), 0, kCombKind);
    mixTarget = v[2];
    if (force || v[3] != seen[3])
    {
        resonanceT = std::pow(v[3], 0.84f);
        bandDamping = 1.0f - 0.98f * resonanceT;
        combFeedback = -resonanceT;
    }
    for (int k = 0; k < 4; ++k)
        seen[k] = v[k];
}

void KvVowelFilter::lookup(float hz, float cap, Formant& out) const
{
    const float x = cutoffScale * hz;
    const int32_t e = kvTruncate(double(x - 0.5f));
    const float fx = e > 9 ? 0.0f : x - float(e);
    const int32_t c = std::clamp(e, 0, 10);
    const float u = std::min(std::max(resonanceT, 0.0f), cap) * 10.0f;
    const auto j = int32_t(u - 0.5f);
    const float fr = u - float(j);
    const int32_t i = c + 11 * j;
    const int32_t i11 = std::min(i + 11, 120), i12 = std::min(i + 12, 120);
    const float w00 = (1.0f - fr) * (1.0f - fx), w01 = (1.0f - fr) * fx;
    const float w10 = fr * (1.0f - fx), w11 = fr * fx;
    const float* F = KvDirectFilter::frequencyGrid;
    const float* Q = KvDirectFilter::dampingGrid;
    out.f = F[i] * w00 + F[i + 1] * w01 + F[i11] * w10 + F[i12] * w11;
    out.q = Q[i] * w00 + Q[i + 1] * w01 + Q[i11] * w10 + Q[i12] * w11;
}

void KvVowelFilter::completeKind()
{
    const int32_t a = vowelIndex(seen[0]), b = vowelIndex(seen[1]);
    const float* A = kFormants[std::max(a, 0)];
    const float* B = kFormants[std::max(b, 0)];
    for (int k = 0; k < 2; ++k)
    {
        const float hz = A[k] + mix * (B[k] - A[k]);
        frequency[k] = hz;
        Formant& out = formant[k];
        switch (kind)
        {
        case 0:
            lookup(hz, 0.96f, out);
            break;
        case 2:
        case 3:
            lookup(hz, 0.8f, out);
            break;
        case 1:
        {
            const float fb = std::clamp(hz, bandFloor, bandCeiling);
            const float w0 = fb * angleScale;
            const float s = std::sin(w0);
            const float c0 = std::sin(w0 + kQuarterTurn);
            const float alpha = bandDamping * s;
            const float d = 1.0f / (1.0f + alpha);
            out.b0 = 0.5f * s * d;
            out.b2 = -0.5f * s * d;
            out.c1 = 2.0f * c0 * d;
            out.c2 = -(1.0f - alpha) * d;
            break;
        }
        default:
            out.delay =
                std::min(500.0f / std::max(hz, 45.0f) * samplesPerMs, float(combLength - 1));
            break;
        }
    }
}

void KvVowelFilter::setParameter(uint32_t index, float value)
{
    // NaN lands on the lower bound.
    const float v = value > 0.01f ? std::min(value, 0.99f) : 0.01f;
    KvTableEffect::setParameter(index, v);
}

void KvVowelFilter::setOption(int32_t index, int32_t value)
{
    if (index != 0 || value < 0) return;
    filterKind.store(std::min(value, kCombKind), std::memory_order_relaxed);
    setParameter(0, this->value(0));
}

int32_t KvVowelFilter::getOption(int32_t index)
{
    return index == 0 ? filterKind.load(std::memory_order_relaxed) : 0;
}

void KvVowelFilter::getStepNames(int32_t index, KvStringList& out)
{
    if (index == 0 || index == 1)
        out.insert(out.end(), std::begin(kVowelNames), std::end(kVowelNames));
}

int32_t KvVowelFilter::vowelIndex(float value)
{
    const int32_t i = kvTruncate(8.0f * value + 0.5f);
    return i >= 0 && i <= 8 ? i : -1;
}

void KvVowelFilter::formatCustom(int32_t, int32_t, float value, char* out, std::size_t size)
{
    if (const int32_t vowel = vowelIndex(value); vowel >= 0)
        kvCopyText(kVowelNames[vowel], out, size);
}

void KvVowelFilter::process(float* left, float* right, int32_t frames)
{
    if (frames <= 0) return;
    if (kind == 1)
        runBiquads(left, right, frames);
    else if (kind == kCombKind)
        runComb(left, right, frames);
    else
        runSvf<-1>(left, right, frames, nullptr, nullptr, nullptr);
}

namespace
{
/// Four state-variable sections side by side; lane j of each register is one section.
struct SvfLanes
{
    __m128 band, low, high;

    template <class Get> static SvfLanes of(Get svf)
    {
        return {_mm_setr_ps(svf(0).band, svf(1).band, svf(2).band, svf(3).band),
                _mm_setr_ps(svf(0).low, svf(1).low, svf(2).low, svf(3).low),
                _mm_setr_ps(svf(0).high, svf(1).high, svf(2).high, svf(3).high)};
    }
    template <class Get> void store(Get svf, bool lane0, bool lane1) const
    {
        alignas(16) float b[4], l[4], h[4];
        _mm_store_ps(b, band);
        _mm_store_ps(l, low);
        _mm_store_ps(h, high);
        for (int j = 0; j < 4; ++j)
            if (j % 2 == 0 ? lane0 : lane1) svf(j) = {b[j], l[j], h[j]};
    }
    /// band += f high; low += f band; high = x - q band - low, in every lane.
    void step(__m128 x, __m128 f, __m128 q)
    {
        band = _mm_add_ps(band, _mm_mul_ps(f, high));
        low = _mm_add_ps(low, _mm_mul_ps(f, band));
        high = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(q, band)), low);
    }
};

/// Formant a's lanes (0 and 2) from a, formant b's (1 and 3) from b.
__m128 pickFormants(__m128 a, __m128 b)
{
    const __m128 laneA = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, -1, 0));
    return _mm_or_ps(_mm_and_ps(laneA, a), _mm_andnot_ps(laneA, b));
}
} // namespace

// Both formants of both channels in the lanes of one register (formant a left, b left, a
// right, b right), each lane with exactly the operations of one section in the same order.
// With a direct filter (type 0 or 2), its loop over its own buffers runs in the same loop:
// two independent recursions side by side, each going on while the other waits.
template <int32_t directType>
void KvVowelFilter::runSvf(float* left, float* right, int32_t frames, KvDirectFilter* direct,
                           float* directLeft, float* directRight)
{
    const int32_t structure = kind;
    const auto first = [this](int j) -> Svf& { return channel[j / 2].first[j % 2]; };
    const auto second = [this](int j) -> Svf& { return channel[j / 2].second[j % 2]; };
    SvfLanes s1 = SvfLanes::of(first), s2 = SvfLanes::of(second);
    const __m128 f = _mm_setr_ps(formant[0].f, formant[1].f, formant[0].f, formant[1].f);
    const __m128 q = _mm_setr_ps(formant[0].q, formant[1].q, formant[0].q, formant[1].q);
    const __m128 gain = _mm_set1_ps(0.7f);
    KvDirectFilter::SvfLanes d1{}, d2{};
    float da = 0.0f, db = 0.0f, daStep = 0.0f, dbStep = 0.0f;
    if constexpr (directType == KvDirectFilter::highPass)
        direct->loadHighPass(d1);
    else if constexpr (directType == KvDirectFilter::lowPass)
        direct->loadLowPass(d1, d2);
    if constexpr (directType >= 0)
    {
        da = direct->currentA, db = direct->currentB;
        daStep = direct->stepA, dbStep = direct->stepB;
    }
    for (int32_t i = 0; i < frames; ++i)
    {
        if constexpr (directType >= 0)
        {
            // KvDirectFilter::run's loop body.
            da += daStep;
            db += dbStep;
            const __m128 dx =
                _mm_unpacklo_ps(_mm_load_ss(directLeft + i), _mm_load_ss(directRight + i));
            const __m128 dy =
                directType == KvDirectFilter::highPass
                    ? KvDirectFilter::highPassStep(d1, _mm_set1_ps(da), _mm_set1_ps(db), dx)
                    : KvDirectFilter::lowPassStep(d1, d2, _mm_set1_ps(da), _mm_set1_ps(db), dx);
            _mm_store_ss(directLeft + i, dy);
            _mm_store_ss(directRight + i, _mm_shuffle_ps(dy, dy, _MM_SHUFFLE(1, 1, 1, 1)));
        }
        const __m128 x = _mm_setr_ps(left[i], left[i], right[i], right[i]);
        s1.step(x, f, q);
        __m128 out;
        if (structure == 0)
            out = pickFormants(s1.high, s1.band);
        else if (structure == 2)
        {
            s2.step(s1.band, f, q);
            out = s2.band;
        }
        else
        {
            s2.step(s1.low, f, q); // formant b's lanes are dropped
            out = pickFormants(s2.low, s1.low);
        }
        // a + b per channel, then 0.7 (a + b).
        const __m128 sum = _mm_add_ps(out, _mm_shuffle_ps(out, out, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128 y = _mm_mul_ps(gain, sum);
        _mm_store_ss(left + i, y);
        _mm_store_ss(right + i, _mm_movehl_ps(y, y));
    }
    s1.store(first, true, true);
    s2.store(second, structure != 0, structure == 2);
    if constexpr (directType >= 0)
    {
        direct->currentA = da, direct->currentB = db;
        if constexpr (directType == KvDirectFilter::highPass)
            direct->storeHighPass(d1);
        else
            direct->storeLowPass(d1, d2);
    }
}

bool KvVowelFilter::processWith(KvDirectFilter& direct, float* directLeft, float* directRight,
                                float* left, float* right, int32_t frames)
{
    if (kind == 1 || kind == kCombKind || frames <= 0) return false;
    if (direct.type == KvDirectFilter::highPass)
        runSvf<KvDirectFilter::highPass>(left, right, frames, &direct, directLeft, directRight);
    else if (direct.type == KvDirectFilter::lowPass)
        runSvf<KvDirectFilter::lowPass>(left, right, frames, &direct, directLeft, directRight);
    else
        return false;
    return true;
}

void KvVowelFilter::runBiquads(float* left, float* right, int32_t frames)
{
    float* io[2] = {left, right};
    const Formant f[2] = {formant[0], formant[1]}; // copies, as in runSvf
    for (int ch = 0; ch < 2; ++ch)
    {
        Channel c = channel[ch];
        float* x = io[ch];
        for (int32_t i = 0; i < frames; ++i)
        {
            const float in = x[i];
            float sum = 0.0f;
            for (int k = 0; k < 2; ++k)
            {
                const Formant& p = f[k];
                const float y = p.b0 * in + p.b2 * c.x1 + p.c1 * c.y1[k] + p.c2 * c.y2[k];
                c.y2[k] = c.y1[k];
                c.y1[k] = y;
                sum += y;
            }
            c.x1 = in;
            x[i] = 0.7f * sum;
        }
        channel[ch] = c;
    }
}

// The four damped combs (formant a left, a right, b left, b right) in the lanes of one
// register, each lane with one comb's operations in the same order. A right comb's damping
// works on what it read one sample before and a left comb's on what it has just read, so
// the left lanes' damping of sample i runs at the start of step i + 1: one vector update
// per sample serves all four, masked at the block's edges.
void KvVowelFilter::runComb(float* left, float* right, int32_t frames)
{
    for (KvFloatBuffer& line : lines)
        if (!line.data) return;
    const uint32_t n = combLength;
    const __m128 g = _mm_set1_ps(combFeedback);
    const __m128 e = _mm_set1_ps(dampE), recip = _mm_set1_ps(dampRecip);
    const __m128 eMinus1 = _mm_set1_ps(dampEMinus1);
    const __m128 quarter = _mm_set1_ps(0.25f), one = _mm_set1_ps(1.0f);
    const __m128 gain = _mm_set1_ps(0.7f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 rightLanes = _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, -1));
    Channel& L = channel[0];
    Channel& R = channel[1];
    __m128 state = _mm_setr_ps(L.combState[0], R.combState[0], L.combState[1], R.combState[1]);
    __m128 out = _mm_setr_ps(L.combOut[0], R.combOut[0], L.combOut[1], R.combOut[1]);
    __m128 read = _mm_setr_ps(L.combRead[0], R.combRead[0], L.combRead[1], R.combRead[1]);
    uint32_t w[2] = {combWrite[0], combWrite[1]};
    const float delay[2] = {formant[0].delay, formant[1].delay};
    float* const lineL[2] = {lines[0].data, lines[2].data};
    float* const lineR[2] = {lines[1].data, lines[3].data};

    // s = (read - (e - 1) state) recip; y = e (state + s); only the lanes in mask move.
    const auto damp = [&](__m128 mask)
    {
        const __m128 s = _mm_mul_ps(_mm_sub_ps(read, _mm_mul_ps(eMinus1, state)), recip);
        const __m128 y = _mm_mul_ps(e, _mm_add_ps(state, s));
        state = _mm_or_ps(_mm_and_ps(mask, s), _mm_andnot_ps(mask, state));
        out = _mm_or_ps(_mm_and_ps(mask, y), _mm_andnot_ps(mask, out));
        return y;
    };
    // 0.7 (a + b) per channel, summed from 0 as one formant after the other.
    const auto mixed = [&](__m128 y)
    {
        const __m128 a = _mm_add_ps(_mm_setzero_ps(), y);
        return _mm_mul_ps(gain, _mm_add_ps(a, _mm_movehl_ps(y, y)));
    };
    const __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
    // Held to full scale, as the direct filter's comb: the saturating write turns back
    // beyond 2 and would grow without bound. Each sample is read before its slot is written,
    // so the whole block is held first, four at a time: max(-1, x) then min(1, x) is the
    // clamp's order, NaN passing through.
    int32_t j = 0;
    for (; j + 4 <= frames; j += 4)
        for (float* x : {left + j, right + j})
            _mm_storeu_ps(x, _mm_min_ps(one, _mm_max_ps(_mm_set1_ps(-1.0f), _mm_loadu_ps(x))));
    for (; j < frames; ++j)
    {
        left[j] = std::clamp(left[j], -1.0f, 1.0f);
        right[j] = std::clamp(right[j], -1.0f, 1.0f);
    }
    for (int32_t i = 0; i < frames; ++i)
    {
        const float xL = left[i];
        const float xR = right[i];
        // Lanes: left of sample i - 1 (already done at i = 0), right of sample i.
        const __m128 y = mixed(damp(i == 0 ? rightLanes : all));
        if (i > 0) _mm_store_ss(left + i - 1, y);
        _mm_store_ss(right + i, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
        const __m128 u = _mm_add_ps(_mm_setr_ps(xL, xR, xL, xR), _mm_mul_ps(g, out));
        const __m128 written =
            _mm_mul_ps(u, _mm_sub_ps(one, _mm_mul_ps(_mm_and_ps(u, magnitude), quarter)));
        int32_t at[2];
        for (int k = 0; k < 2; ++k)
        {
            auto r = int32_t(float(w[k]) - delay[k]);
            if (r < 0) r += int32_t(n);
            at[k] = std::clamp(r, 0, int32_t(n) - 1);
        }
        _mm_store_ss(lineL[0] + w[0], written);
        _mm_store_ss(lineR[0] + w[0], _mm_shuffle_ps(written, written, _MM_SHUFFLE(1, 1, 1, 1)));
        _mm_store_ss(lineL[1] + w[1], _mm_movehl_ps(written, written));
        _mm_store_ss(lineR[1] + w[1], _mm_shuffle_ps(written, written, _MM_SHUFFLE(3, 3, 3, 3)));
        read = _mm_setr_ps(lineL[0][at[0]], lineR[0][at[0]], lineL[1][at[1]], lineR[1][at[1]]);
        for (uint32_t& position : w)
            if (++position >= n) position = 0; // also after a rate drop left the storage longer
    }
    if (frames > 0) _mm_store_ss(left + frames - 1, mixed(damp(_mm_andnot_ps(rightLanes, all))));
    alignas(16) float s[4], o[4], r[4];
    _mm_store_ps(s, state);
    _mm_store_ps(o, out);
    _mm_store_ps(r, read);
    for (int k = 0; k < 2; ++k)
    {
        combWrite[k] = w[k];
        L.combState[k] = s[2 * k];
        R.combState[k] = s[2 * k + 1];
        L.combOut[k] = o[2 * k];
        R.combOut[k] = o[2 * k + 1];
        L.combRead[k] = r[2 * k];
        R.combRead[k] = r[2 * k + 1];
    }
}
