/*
 * Filters a stereo block in place with one of five filters chosen by type. process is prepare
 * followed by run: prepare turns the cutoff and resonance arguments into targets through
 * computeCoefficients and sets up a glide from the previous ones, and run picks the per-sample
 * loop, which continues from the state held per channel. setFilter is the other way in: it
 * recomputes in any case, starts without a glide and zeroes the histories. Everything rests on
 * sampleRateChanged having run first, as the constructor makes sure, since the frequency scales,
 * the loop damping and the comb length come from there.
 */
#include "core/effect/KvDirectFilter.h"

#include "core/effect/KvParameterTable.h"
#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Added to an angle, it makes std::sin give the cosine.
constexpr float kQuarterTurn = 1.5707964f;

// NaN and values outside 0..1 would index the grids anywhere and turn the band-pass
// unstable.
float clampResonance(float r)
{
    // NaN fails the comparison and becomes 0; std::min(r, 1.0f) alone would hand it back.
    return r > 0.0f ? std::min(r, 1.0f) : 0.0f;
}

// The result depends on the type, so a type change with the same argument can count as a resonance
// change in prepare: 0.5 becomes 0.45 for high-pass, 0.375 for low-pass and stays 0.5 for the
// rest.
float scaledResonance(int32_t type, float r)
{
    if (type == KvDirectFilter::highPass) return r * 0.9f;
    if (type == KvDirectFilter::lowPass) return r * 0.75f;
    return r;
}
} // namespace

KvDirectFilter::KvDirectFilter(KvSystemInfo* context_) : context(context_)
{
    for (KvFloatBuffer* line : {&combLeft, &combRight})
    {
        line->resetRegions = context->resetRegions;
        line->registered = 1;
        line->allocate(baseCombLength);
    }
    // Must come before computeCoefficients: with combLength still 0, combLength - 1 would wrap
    // round to a huge unsigned value.
    sampleRateChanged();
    cutoff = normalisedCutoff(0.0f);
    resonance = 0.0f;
    computeCoefficients(highPass);
    currentA = highPassF;
    currentB = highPassQ;
}

// The cube spreads the low frequencies over more of the range: 0 gives 20 Hz, 0.5 gives 0.55 cubed
// x 20000 = 3327.5 Hz, and 1 gives 20000 Hz.
float KvDirectFilter::normalisedCutoff(float c)
{
    if (c > 1.0f) return c;
    // NaN passes the test above, as comparisons with it are false, and then counts as 0.
    if (!(c == c)) c = 0.0f;
    const float base = 0.9f * c + 0.1f;
    // 0 gives 20.000002; arguments below 0 (no unit sends them) are held at 0 Hz.
    return std::max(base * base * (base * 20000.0f), 0.0f);
}

void KvDirectFilter::sampleRateChanged()
{
    const float sr = context->sampleRate;
    // rateSeen starts at 0, so the constructor's call goes through for a non-zero rate.
    if (sr == rateSeen) return;
    rateSeen = sr;
    cutoffScale = 20.0f / sr;
    bandCeiling = 0.47058824f * sr;
    bandFloor = 4.0690105e-5f * sr;
    angleScale = 6.28319f / sr;
    samplesPerMs = 0.001f * sr;

    const auto wanted = int64_t(float(baseCombLength) * float(context->rateFactor));
    for (KvFloatBuffer* line : {&combLeft, &combRight})
    {
        line->resize(wanted);
        // Clears the full capacity rather than the wanted length, since the storage can be longer
        // than the line in use.
        if (line->data) std::memset(line->data, 0, std::size_t(line->capacity) * sizeof(float));
    }
    // Should memory run out, the line stays as long as its storage.
    combLength =
        uint32_t(std::max<int64_t>(1, std::min({wanted, combLeft.capacity, combRight.capacity})));

    // Pi times 6000 over the rate; the two branches meet at 6000 Hz, and lower rates keep pi.
    const float x = sr < 6000.0f ? 3.14159f : 18849.541f / sr;
    // x is positive, so dampE is too. That keeps dampE + 1 away from 0 and |e - 1| / (e + 1) below
    // 1, so the damping recursion in the comb loop dies away.
    dampE = x + x * x * x * (1.333333f * x * x + 0.333333f);
    dampRecip = 1.0f / (dampE + 1.0f);
    dampEMinus1 = dampE - 1.0f;
}

// Blends four neighbouring entries of both grids with the same weights. The row is found like the
// column: t = 0.43 gives u = 4.3, row 3 and fr = 1.3, so row 3 weighs -0.3 and row 4 weighs 1.3.
void KvDirectFilter::gridLookup(float t, float cap, int limit, int column, float fx, float& f,
                                float& q)
{
    const float u = std::min(std::max(t, 0.0f), cap) * 10.0f;
    const int row = int(u - 0.5f); // toward zero, like the column
    const float fr = u - float(row);
    // In column 10 the entries at i + 1 and i + 12 belong to the following row, but fx is 0 there,
    // so they carry no weight.
    const int i = column + 11 * row;
    const int i11 = std::min(i + 11, limit);
    const int i12 = std::min(i + 12, limit);
    const float w00 = (1.0f - fr) * (1.0f - fx), w01 = (1.0f - fr) * fx;
    const float w10 = fr * (1.0f - fx), w11 = fr * fx;
    f = frequencyGrid[i] * w00 + frequencyGrid[i + 1] * w01 + frequencyGrid[i11] * w10 +
        frequencyGrid[i12] * w11;
    q = dampingGrid[i] * w00 + dampingGrid[i + 1] * w01 + dampingGrid[i11] * w10 +
        dampingGrid[i12] * w11;
}

// Fills the targets of forType only, except for the comb's delay and feedback, which are renewed
// whatever the type.
void KvDirectFilter::computeCoefficients(int32_t forType)
{
    const float fc = cutoff;
    const float b = resonance;
    // Truncation toward zero, not floor: the fraction runs up to 1.5 and extrapolates.
    const float x = cutoffScale * fc;
    // At 44,100 Hz a column is 2205 Hz wide. x = 2.4 gives e = 1 and fx = 1.4, so column 1 weighs
    // -0.4 and column 2 weighs 1.4.
    const int32_t e = kvTruncate(double(x - 0.5f));
    const float fx = e < 10 ? x - float(e) : 0.0f;
    const int column = std::clamp(e, 0, 10);

    // Only the band-pass uses the held cutoff. The ceiling is below half the rate, so w0 stays
    // under pi and its sine positive.
    const float fb = std::clamp(fc, bandFloor, bandCeiling);
    const float w0 = fb * angleScale;
    const float s = std::sin(w0);

    // Half a period of the cutoff in samples: 441 Hz at 44,100 Hz gives 50. A cutoff of 0 gives
    // infinity, which ends up as the longest delay.
    const float delay = 500.0f / fc * samplesPerMs;
    // Held inside the line: a cutoff of a few Hz, 0, negative or NaN reads nothing outside.
    combDelay = delay > 0.0f ? std::min(delay, float(combLength - 1)) : 0.0f;
    const float t = std::pow(b, 0.9f);

    switch (forType)
    {
    case highPass:
        // At full resonance the scaling leaves t near 0.91 here and near 0.77 for the low-pass,
        // under the cap of each.
        gridLookup(t, 0.96f, 121, column, fx, highPassF, highPassQ);
        break;
    case lowPass:
        gridLookup(t, 0.9f, 120, column, fx, lowPassF, lowPassQ);
        break;
    case bandPass:
    {
        const float c0 = std::sin(w0 + kQuarterTurn);
        // Even at t = 1 a factor of 0.03 remains, so alpha stays positive and the poles inside the
        // unit circle.
        const float alpha = (1.0f - 0.97f * t) * s;
        const float d = 1.0f / (1.0f + alpha);
        b0 = 0.5f * s * d;
        b2 = -0.5f * s * d;
        c1 = 2.0f * c0 * d;
        c2 = (alpha - 1.0f) * d;
        break;
    }
    case ladder:
    {
        // Near and above half the rate the poles would reach or leave the unit circle
        // (20 kHz at 44.1 kHz is 0.907).
        const float g = std::clamp(2.0f * fc / rateSeen, 0.0f, 0.95f);
        // Bends g upwards: 0.5 gives p = 0.7 and k = 0.4. With k = 2p - 1 a stage has unity gain
        // at DC, 2p / (1 + k), for p above 0.
        const float p = g * (1.8f - 0.8f * g);
        const float tau = 1.386249f * (1.0f - p);
        ladderPole = p;
        ladderK = 2.0f * p - 1.0f;
        // The fraction approximates e to the power tau, so the feedback runs from about 4 x b at
        // low cutoffs down to nearly b as p nears 1.
        ladderFeedback = b * (tau * tau + 12.0f + 6.0f * tau) / (tau * tau + 12.0f - 6.0f * tau);
        break;
    }
    default:
        break;
    }
    // Negative because the delay is half a period: inverted after half a period, the signal
    // returns in phase at the cutoff.
    combFeedback = -t;
}

// Leaves the comb's lines and write position alone; setFilter resets those itself.
void KvDirectFilter::clearHistory()
{
    for (int c = 0; c < 2; ++c)
    {
        highState[c] = {};
        lowState1[c] = {};
        lowState2[c] = {};
        bandState[c] = {};
        combState[c] = {};
        ladderState[c] = {};
    }
}

void KvDirectFilter::setFilter(int32_t newType, float cutoffArgument, float resonanceArgument)
{
    lastCutoffArgument = cutoffArgument;
    cutoff = normalisedCutoff(cutoffArgument);
    resonance = scaledResonance(newType, clampResonance(resonanceArgument));
    computeCoefficients(newType);
    // Band-pass and ladder have no glide, so their pairs stay at 0.
    currentA = stepA = currentB = stepB = 0.0f;
    if (newType == comb)
    {
        currentA = combDelay;
        currentB = combFeedback;
        combWrite = 0;
        for (KvFloatBuffer* line : {&combLeft, &combRight})
            if (line->data) std::memset(line->data, 0, std::size_t(combLength) * sizeof(float));
    }
    else if (newType == lowPass)
    {
        currentA = lowPassF;
        currentB = lowPassQ;
    }
    else if (newType == highPass)
    {
        currentA = highPassF;
        currentB = highPassQ;
    }
    clearHistory();
    type = newType;
}

void KvDirectFilter::process(float* left, float* right, int32_t frames, int32_t newType,
                             float cutoffArgument, float resonanceArgument)
{
    if (frames <= 0) return;
    prepare(frames, newType, cutoffArgument, resonanceArgument);
    run(left, right, frames);
}

void KvDirectFilter::prepare(int32_t frames, int32_t newType, float cutoffArgument,
                             float resonanceArgument)
{
    // An empty block stores nothing, so a change it carries is still noticed by the next call, and
    // the division by frames below never meets 0.
    if (frames <= 0) return;
    lastCutoffArgument = cutoffArgument;
    const float fc = normalisedCutoff(cutoffArgument);
    const float r = scaledResonance(newType, clampResonance(resonanceArgument));

    // Each call glides from the previous targets.
    currentA = stepA = currentB = stepB = 0.0f;
    float* targetA = nullptr;
    float* targetB = nullptr;
    if (newType == comb)
        targetA = &combDelay, targetB = &combFeedback;
    else if (newType == lowPass)
        targetA = &lowPassF, targetB = &lowPassQ;
    else if (newType == highPass)
        targetA = &highPassF, targetB = &highPassQ;
    if (targetA)
    {
        // Read before computeCoefficients overwrites the targets. Starting from the exact target
        // also drops the rounding that the per-sample additions gathered.
        currentA = *targetA;
        currentB = *targetB;
    }
    // Neither fc nor r can be NaN here, which would compare unequal and force a recompute on each
    // call.
    if (fc != cutoff || r != resonance)
    {
        cutoff = fc;
        resonance = r;
        computeCoefficients(newType);
        if (targetA)
        {
            const auto step = float(1.0 / double(frames));
            // A delay going from 100 to 50 over 100 frames steps by -0.5. The loops add the step
            // before using the value.
            stepA = (*targetA - currentA) * step;
            stepB = (*targetB - currentB) * step;
        }
    }
    // The histories are not cleared, so a type taken up again continues from the state it last
    // left.
    type = newType;
}

// While a glide is set, the frames of all run calls after one prepare must not exceed the count
// given there, or the values pass their targets.
void KvDirectFilter::run(float* left, float* right, int32_t frames)
{
    switch (type)
    {
    case highPass:
        runHighPass(left, right, frames);
        break;
    case bandPass:
        runBandPass(left, right, frames);
        break;
    case lowPass:
        runLowPass(left, right, frames);
        break;
    case comb:
        runComb(left, right, frames);
        break;
    case ladder:
        runLadder(left, right, frames);
        break;
    default:
        break;
    }
}

void KvDirectFilter::runHighPass(float* left, float* right, int32_t frames)
{
    // The ramp and the state in registers: the stores to left and right could otherwise
    // alias them.
    SvfLanes st;
    loadHighPass(st);
    float a = currentA, b = currentB;
    for (int32_t i = 0; i < frames; ++i)
    {
        a += stepA;
        b += stepB;
        const __m128 y =
            highPassStep(st, _mm_set1_ps(a), _mm_set1_ps(b),
                         _mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i)));
        _mm_store_ss(left + i, y);
        _mm_store_ss(right + i, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    // Written back so that a further run call resumes the glide where this one stopped.
    currentA = a, currentB = b;
    storeHighPass(st);
}

void KvDirectFilter::runLowPass(float* left, float* right, int32_t frames)
{
    SvfLanes s1, s2;
    loadLowPass(s1, s2);
    float a = currentA, b = currentB;
    for (int32_t i = 0; i < frames; ++i)
    {
        a += stepA;
        b += stepB;
        const __m128 y =
            lowPassStep(s1, s2, _mm_set1_ps(a), _mm_set1_ps(b),
                        _mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i)));
        _mm_store_ss(left + i, y);
        _mm_store_ss(right + i, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    currentA = a, currentB = b;
    storeLowPass(s1, s2);
}

void KvDirectFilter::runBandPass(float* left, float* right, int32_t frames)
{
    float* io[2] = {left, right};
    for (int c = 0; c < 2; ++c)
    {
        BandPass& st = bandState[c];
        float* x = io[c];
        for (int32_t i = 0; i < frames; ++i)
        {
            // The b2 term takes the previous input, not the one before it.
            const float y = b0 * x[i] + b2 * st.x1 + c1 * st.y1 + c2 * st.y2;
            // The input must be saved before x[i] is overwritten, and y2 must take y1 before y1 is
            // renewed.
            st.x1 = x[i];
            st.y2 = st.y1;
            st.y1 = y;
            x[i] = y;
        }
    }
}

namespace
{
// Both channels in lanes 0 and 1; the same operations per channel as one at a time.
struct CombLanes
{
    __m128 state, last;
    __m128 feedback, e, e1, recip;
    float* lineLeft;
    float* lineRight;
    float a, step, longest, held;
    uint32_t n;

    // One sample; the right channel writes at write + 1 (one sample longer), which the
    // caller has already wrapped.
    template <bool gliding>
    void step1(float* left, float* right, uint32_t write, uint32_t writeRight)
    {
        const __m128 quarter = _mm_set1_ps(0.25f), one = _mm_set1_ps(1.0f);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        // max(-1, x) then min(1, x): the clamp's order, NaN passing through.
        const __m128 x =
            _mm_min_ps(one, _mm_max_ps(_mm_set1_ps(-1.0f),
                                       _mm_unpacklo_ps(_mm_load_ss(left), _mm_load_ss(right))));
        // Held, the delay stays a: adding a zero step changes no delay the targets give.
        if (gliding) a += step;
        const float delay = gliding ? std::clamp(a, 0.0f, longest) : held;
        // The delay is at most n - 1, so one addition of n is enough: write 10 and delay 50.5 give
        // -40.5, cut to -40, and cell 1560 of 1600.
        int32_t read = int32_t(float(write) - delay);
        if (read < 0) read += int32_t(n);
        const __m128 w = _mm_add_ps(x, _mm_mul_ps(feedback, last));
        // The curve w(1 - |w|/4) gives 0.75 at 1 and peaks with 1 at 2.
        const __m128 saturated =
            _mm_mul_ps(w, _mm_sub_ps(one, _mm_mul_ps(_mm_and_ps(w, magnitude), quarter)));
        // The store comes before the load so that a delay of 0 reads the sample just written, not
        // one a whole line old.
        _mm_store_ss(lineLeft + write, saturated);
        const __m128 v0 = _mm_load_ss(lineLeft + read);
        _mm_store_ss(lineRight + writeRight, _mm_shuffle_ps(saturated, saturated, 1));
        const __m128 v = _mm_unpacklo_ps(v0, _mm_load_ss(lineRight + read));
        // For a steady v the state settles at v / 2e and the output at v, so the damping leaves DC
        // at full level.
        const __m128 s = _mm_mul_ps(_mm_sub_ps(v, _mm_mul_ps(e1, state)), recip);
        last = _mm_mul_ps(e, _mm_add_ps(state, s));
        state = s;
        _mm_store_ss(left, last);
        _mm_store_ss(right, _mm_shuffle_ps(last, last, 1));
    }
};
} // namespace

void KvDirectFilter::runComb(float* left, float* right, int32_t frames)
{
    // Without storage for both lines the block passes unchanged.
    if (!combLeft.data || !combRight.data) return;
    // Locals throughout: the line stores could otherwise alias the members.
    CombLanes c;
    c.state = _mm_set_ps(0.0f, 0.0f, combState[1].state, combState[0].state);
    c.last = _mm_set_ps(0.0f, 0.0f, combState[1].last, combState[0].last);
    c.feedback = _mm_set1_ps(combFeedback);
    c.e = _mm_set1_ps(dampE);
    c.e1 = _mm_set1_ps(dampEMinus1);
    c.recip = _mm_set1_ps(dampRecip);
    c.lineLeft = combLeft.data;
    c.lineRight = combRight.data;
    c.a = currentA;
    c.step = stepA;
    c.n = combLength;
    c.longest = float(combLength - 1);
    c.held = std::clamp(c.a, 0.0f, c.longest);
    const bool gliding = c.step != 0.0f;
    uint32_t write = combWrite;
    int32_t i = 0;
    // With n = 1600, write = 1590 and 64 frames, the plain stretch covers 9 samples, the single
    // step after it writes the left cell 1599 and the right cell 0, and the other 54 go on from 0.
    while (i < frames)
    {
        // Up to the sample whose advanced position wraps, no wrap test.
        const int32_t plain =
            write + 1 < c.n ? int32_t(std::min<uint32_t>(uint32_t(frames - i), c.n - 1 - write))
                            : 0;
        const int32_t end = i + plain;
        if (gliding)
            for (; i < end; ++i, ++write)
                c.step1<true>(left + i, right + i, write, write + 1);
        else
            for (; i < end; ++i, ++write)
                c.step1<false>(left + i, right + i, write, write + 1);
        if (i == frames) break;
        // write is the line's last slot (or beyond it after a rate drop).
        c.step1<true>(left + i, right + i, write, 0);
        write = 0;
        ++i;
    }
    combWrite = write;
    currentA = c.a;
    float st[4], la[4];
    _mm_storeu_ps(st, c.state);
    _mm_storeu_ps(la, c.last);
    for (int ch = 0; ch < 2; ++ch)
        combState[ch] = {st[ch], la[ch]};
}

void KvDirectFilter::runLadder(float* left, float* right, int32_t frames)
{
    float* io[2] = {left, right};
    const float p = ladderPole, k = ladderK, r = ladderFeedback;
    for (int c = 0; c < 2; ++c)
    {
        Ladder& st = ladderState[c];
        float* x = io[c];
        for (int32_t i = 0; i < frames; ++i)
        {
            // y4 is still the clipped output of the previous sample, so the global feedback is one
            // sample late and bounded.
            const float in = x[i] - r * st.y4;
            st.y1 = (in + st.x0) * p - k * st.y1;
            st.y2 = (st.y1 + st.p1) * p - k * st.y2;
            st.y3 = (st.y2 + st.p2) * p - k * st.y3;
            st.y4 = (st.y3 + st.p3) * p - k * st.y4;
            // The cubic turns back beyond sqrt 2; held there it stays a soft clip.
            st.y4 = std::clamp(st.y4, -1.4142135f, 1.4142135f);
            // At the held edge the cubic gives 1.4142 - 0.4714, so the output stays within about
            // 0.943 either way.
            st.y4 = st.y4 - 0.16666667f * st.y4 * st.y4 * st.y4;
            // The previous inputs are renewed only after all four stages have read them.
            st.x0 = in;
            st.p1 = st.y1;
            st.p2 = st.y2;
            st.p3 = st.y3;
            x[i] = st.y4;
        }
    }
}
