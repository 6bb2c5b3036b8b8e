/*
 * Runs four digital models of a resonant four-stage ladder low-pass over blocks of float samples,
 * in place. In each model the setters turn hertz and resonance into coefficients, tick advances
 * one sample through the four stages with feedback around them, and process or processPair repeats
 * tick over a block. Filter state carries on from block to block until clear zeroes it, which
 * leaves the coefficients alone. Each setCutoff divides by the sample rate, so that must be set
 * and non-zero beforehand.
 */
#include "effects/LadderFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;

/// The highest cutoff the section-style designs accept, as a share of the rate.
constexpr float kCutoffCeiling = 0.45f;

double fastTanh(double v)
{
    return v * (27.0 + v * v) / (27.0 + 9.0 * v * v);
}

// A plain limit: the sum-of-magnitudes form rounds small values to steps of about
// 6e-8, so a decaying tail sticks at a constant instead of reaching silence.
float clip(float v)
{
    return std::clamp(v, -0.95f, 0.95f);
}

// The models run on copies held in registers (the arrays' stores cannot reach them),
// written back at the end, with tick inlined. Two channels side by side are two
// independent recursions that the processor overlaps.
template <class Model>
[[gnu::flatten]] void runLadder(Model& model, float* samples, uint32_t frames)
{
    Model m = model;
    for (uint32_t i = 0; i < frames; ++i)
        samples[i] = m.tick(samples[i]);
    // Writes back the whole object, coefficients included, so a setter called while the block runs
    // would be overwritten here.
    model = m;
}

// The two models must be distinct objects: both are copied out and both written back, so with a
// shared one the right channel's state would replace the left's.
template <class Model>
[[gnu::flatten]] void runLadderPair(Model& leftModel, Model& rightModel, float* left, float* right,
                                    uint32_t frames)
{
    Model l = leftModel, r = rightModel;
    for (uint32_t i = 0; i < frames; ++i)
    {
        left[i] = l.tick(left[i]);
        right[i] = r.tick(right[i]);
    }
    leftModel = l;
    rightModel = r;
}
} // namespace

// --- Microtracker ---------------------------------------------------------------------

void MicrotrackerMoog::setCutoff(float hz)
{
    // The cap keeps a stage from stepping past its target within one sample. At 44.1 kHz, 1000 Hz
    // gives about 0.142, and from about 7019 Hz upwards the value stays at 1.
    cutoff = std::min(float(2.0 * kPi) * hz / sampleRate, 1.0f);
}

void MicrotrackerMoog::setResonance(float r)
{
    resonance = r;
}

void MicrotrackerMoog::clear()
{
    // The kept tanh values are zeroed along with the stages they belong to; tick relies on each t
    // matching its p.
    p0 = p1 = p2 = p3 = o1 = o2 = o3 = 0.0;
    t0 = t1 = t2 = t3 = 0.0;
}

float MicrotrackerMoog::tick(float x)
{
    const double g = cutoff;
    // Resonance 1 becomes a loop gain of 4, where an ideal linear four-pole ladder starts to
    // oscillate.
    const double k4 = double(4.0f * resonance);
    // Smooths the last stage over its latest four values, with weights that sum to about 1, so
    // steady levels pass unchanged. It is taken before the stages move, so output and feedback
    // both lag the input by one sample.
    const double y = 0.360891 * p3 + 0.41729 * o1 + 0.177896 * o2 + 0.0439725 * o3;
    // Oldest first, or the newer values would be overwritten before they are shifted.
    o3 = o2;
    o2 = o1;
    o1 = p3;
    const double u = double(x) - k4 * y;
    // Each stage's tanh is kept for the next sample: five evaluations, not eight.
    p0 += g * (fastTanh(u) - t0);
    t0 = fastTanh(p0);
    p1 += g * (t0 - t1);
    t1 = fastTanh(p1);
    p2 += g * (t1 - t2);
    t2 = fastTanh(p2);
    p3 += g * (t2 - t3);
    t3 = fastTanh(p3);
    return float(y);
}

void MicrotrackerMoog::process(float* samples, uint32_t frames)
{
    runLadder(*this, samples, frames);
}

void MicrotrackerMoog::processPair(MicrotrackerMoog& left, MicrotrackerMoog& right,
                                   float* leftSamples, float* rightSamples, uint32_t frames)
{
    runLadderPair(left, right, leftSamples, rightSamples, frames);
}

// --- Stilson --------------------------------------------------------------------------

const float StilsonMoog::gainTable[gainTableSize] = {
    0.999969f, 0.990082f, 0.980347f, 0.970764f, 0.961304f, 0.951996f, 0.94281f,  0.933777f,
    0.924866f, 0.916077f, 0.90741f,  0.898865f, 0.890442f, 0.882141f, 0.873962f, 0.865906f,
    0.857941f, 0.850067f, 0.842346f, 0.834686f, 0.827148f, 0.819733f, 0.812378f, 0.805145f,
    0.798004f, 0.790955f, 0.783997f, 0.77713f,  0.770355f, 0.763672f, 0.75708f,  0.75058f,
    0.744141f, 0.737793f, 0.731537f, 0.725342f, 0.719238f, 0.713196f, 0.707245f, 0.701355f,
    0.695557f, 0.689819f, 0.684174f, 0.678558f, 0.673035f, 0.667572f, 0.66217f,  0.65686f,
    0.651581f, 0.646393f, 0.641235f, 0.636169f, 0.631134f, 0.62619f,  0.621277f, 0.616425f,
    0.611633f, 0.606903f, 0.602234f, 0.597626f, 0.593048f, 0.588531f, 0.584045f, 0.579651f,
    0.575287f, 0.570953f, 0.566681f, 0.562469f, 0.558289f, 0.554169f, 0.550079f, 0.546051f,
    0.542053f, 0.538116f, 0.53421f,  0.530334f, 0.52652f,  0.522736f, 0.518982f, 0.515289f,
    0.511627f, 0.507996f, 0.504425f, 0.500885f, 0.497375f, 0.493896f, 0.490448f, 0.487061f,
    0.483704f, 0.480377f, 0.477081f, 0.473816f, 0.470581f, 0.467377f, 0.464203f, 0.46109f,
    0.457977f, 0.454926f, 0.451874f, 0.448883f, 0.445892f, 0.442932f, 0.440033f, 0.437134f,
    0.434265f, 0.431427f, 0.428619f, 0.425842f, 0.423096f, 0.42038f,  0.417664f, 0.415009f,
    0.412354f, 0.409729f, 0.407135f, 0.404572f, 0.402008f, 0.399506f, 0.397003f, 0.394501f,
    0.392059f, 0.389618f, 0.387207f, 0.384827f, 0.382477f, 0.380127f, 0.377808f, 0.375488f,
    0.37323f,  0.370972f, 0.368713f, 0.366516f, 0.364319f, 0.362122f, 0.359985f, 0.357849f,
    0.355713f, 0.353607f, 0.351532f, 0.349457f, 0.347412f, 0.345398f, 0.343384f, 0.34137f,
    0.339417f, 0.337463f, 0.33551f,  0.333588f, 0.331665f, 0.329773f, 0.327911f, 0.32605f,
    0.324188f, 0.322357f, 0.320557f, 0.318756f, 0.316986f, 0.315216f, 0.313446f, 0.311707f,
    0.309998f, 0.308289f, 0.30658f,  0.304901f, 0.303223f, 0.301575f, 0.299927f, 0.298309f,
    0.296692f, 0.295074f, 0.293488f, 0.291931f, 0.290375f, 0.288818f, 0.287262f, 0.285736f,
    0.284241f, 0.282715f, 0.28125f,  0.279755f, 0.27829f,  0.276825f, 0.275391f, 0.273956f,
    0.272552f, 0.271118f, 0.269745f, 0.268341f, 0.266968f, 0.265594f, 0.264252f, 0.262909f,
    0.261566f, 0.260223f, 0.258911f, 0.257599f, 0.256317f, 0.255035f, 0.25375f,
};

void StilsonMoog::setCutoff(float hz)
{
    cutoff = hz;
    const double x = double(hz / sampleRate);
    p = -0.69346 * x * x * x - 0.59515 * x * x + 3.2937 * x - 1.0072;
    deriveGain();
}

void StilsonMoog::setResonance(float r)
{
    // Equals min(r, 1): 1.5 becomes 1 and 0.4 stays, while negative values pass through.
    resonance = 1.0f - std::max(1.0f - r, 0.0f);
    // q combines the table gain with the resonance, so both setters derive it again and may be
    // called in either order.
    deriveGain();
}

void StilsonMoog::deriveGain()
{
    // Very low cutoffs put p below -1, before the table: held at its first entry.
    const double v = std::clamp(99.0 * p, -99.0, 99.0);
    // Stopping at 98 keeps n + 1 inside the table: v = 99 reads entries 197 and 198 with a
    // fraction of 1. For 1 kHz at 44.1 kHz, p is about -0.933, v about -92.35, i = -93 and n = 6,
    // giving about 0.937 before resonance.
    const double i = std::min(std::floor(v), 98.0);
    const auto n = int(i) + 99;
    q = (double(gainTable[n + 1]) - double(gainTable[n])) * (v - i) + double(gainTable[n]);
    q *= double(resonance);
}

void StilsonMoog::clear()
{
    z[0] = z[1] = z[2] = z[3] = 0.0;
    fb = 0.0;
}

float StilsonMoog::tick(float x)
{
    double a = (double(0.65f * x) - fb) * 0.25;
    for (double& zn : z)
    {
        // Each section adds its current and previous clipped s, so zn holds that s and not the
        // section's output.
        const auto s = float((a - zn) * p + a);
        const float clipped = clip(s);
        a = double(clip(float(zn + double(clipped))));
        zn = double(clipped);
    }
    double y = a;
    // Flushes a vanishing output to exact zero, so the feedback goes silent too.
    if (y >= -1e-8 && y <= 1e-8) y = 0.0;
    fb = y * q;
    return float(y);
}

void StilsonMoog::process(float* samples, uint32_t frames)
{
    runLadder(*this, samples, frames);
}

void StilsonMoog::processPair(StilsonMoog& left, StilsonMoog& right, float* leftSamples,
                              float* rightSamples, uint32_t frames)
{
    runLadderPair(left, right, leftSamples, rightSamples, frames);
}

// --- MusicDSP -------------------------------------------------------------------------

void MusicDSPMoog::setCutoff(float hz)
{
    // f is the cutoff as a share of half the rate, at most 0.9. That holds k below 1, and with it
    // the feedback of every section in tick.
    const float f = 2.0f * std::min(hz, kCutoffCeiling * sampleRate) / sampleRate;
    cutoff = f;
    p = (1.8 - 0.8 * double(f)) * double(f);
    k = 2.0 * std::sin(double(f) * kPi * 0.5) - 1.0;
    t1 = 1.386249 * (1.0 - p);
    t2 = 12.0 + t1 * t1;
}

void MusicDSPMoog::setResonance(float r)
{
    // Scales r by the cutoff through t1 and t2, so call this after setCutoff; only the scaled
    // value is kept. The factor is near 4 at the lowest cutoffs (p = 0: 22.24 / 5.60) and falls to
    // 1 at p = 1.
    resonance = float(double(r) * (t2 + 6.0 * t1) / (t2 - 6.0 * t1));
}

void MusicDSPMoog::clear()
{
    y1 = y2 = y3 = y4 = x0 = py1 = py2 = py3 = 0.0;
}

float MusicDSPMoog::tick(float x)
{
    const double r = resonance;
    const auto u = double(float(double(x) - r * y4));
    y1 = (u + x0) * p - k * y1;
    y2 = (y1 + py1) * p - k * y2;
    y3 = (y2 + py2) * p - k * y3;
    y4 = (y3 + py3) * p - k * y4;
    // The cubic turns back beyond sqrt 2 and then feeds itself without bound (loud
    // input near the top cutoff); held there it stays a soft clip.
    y4 = std::clamp(y4, -1.4142135623730951, 1.4142135623730951);
    // The shaped value is what y4 keeps, so both the feedback and the last section's recursion see
    // it. Its peak is about 0.943, at the clamp's edge.
    y4 = y4 - y4 * y4 * y4 / 6.0;
    // The previous inputs are replaced only now, since every section above still needed last
    // sample's value.
    x0 = u;
    py1 = y1;
    py2 = y2;
    py3 = y3;
    return float(y4);
}

void MusicDSPMoog::process(float* samples, uint32_t frames)
{
    runLadder(*this, samples, frames);
}

void MusicDSPMoog::processPair(MusicDSPMoog& left, MusicDSPMoog& right, float* leftSamples,
                               float* rightSamples, uint32_t frames)
{
    runLadderPair(left, right, leftSamples, rightSamples, frames);
}

// --- Oberheim variation ---------------------------------------------------------------

OberheimVariationMoog::OberheimVariationMoog(float rate)
{
    // Must come before setCutoff, which divides by it.
    sampleRate = rate;
    setCutoff(1000.0f);
    setResonance(0.1f);
}

void OberheimVariationMoog::setCutoff(float hz)
{
    cutoff = hz;
    const double sr = sampleRate;
    const double c = std::min(hz, kCutoffCeiling * sampleRate);
    // The tangent grows without bound towards half the rate; the ceiling holds g to about 6.3.
    const double g = (1.0 / sr) * sr * std::tan(kPi * c * (1.0 / sr));
    const double G = g / (1.0 + g);
    for (Stage& s : stages)
        s.alpha = G;
    // Each beta is the share of a stage's state that reaches the ladder's output within the same
    // sample: one factor G for every later stage, so three for the first and none for the last.
    stages[0].beta = G * G * G / (1.0 + g);
    stages[1].beta = G * G / (1.0 + g);
    stages[2].beta = G / (1.0 + g);
    stages[3].beta = 1.0 / (1.0 + g);
    gamma = G * G * G * G;
    alpha0 = 1.0 / (1.0 + K * gamma);
}

void OberheimVariationMoog::setResonance(float r)
{
    // Maps r = 1 to no feedback and r = 10 to K = 4.
    K = (4.0 / 9.0) * (double(r) - 1.0);
}

void OberheimVariationMoog::clear()
{
    for (Stage& s : stages)
        s.z = 0.0;
}

float OberheimVariationMoog::tick(float sample)
{
    // Sums what the stored states alone contribute to this sample's output, so the loop is closed
    // without a sample of delay. It has to precede the stage loop, which changes those states.
    double sigma = 0.0;
    for (const Stage& s : stages)
        sigma += s.beta * s.z;
    // The factor 1 + K makes up for the level that feedback takes from the passband.
    const auto x = double(float(double(sample) * (1.0 + K)));
    double in = std::tanh(drive * alpha0 * (x - K * sigma));
    for (Stage& s : stages)
    {
        // A trapezoidal one-pole step. With alpha 0.5, z = 0 and a constant input of 1, v and out
        // are 0.5 and z becomes 1; on the next sample v is 0 and out is 1.
        const double v = (in - s.z) * s.alpha;
        const double out = v + s.z;
        s.z = out + v;
        in = out;
    }
    return float(in);
}

void OberheimVariationMoog::process(float* samples, uint32_t frames)
{
    runLadder(*this, samples, frames);
}

void OberheimVariationMoog::processPair(OberheimVariationMoog& left, OberheimVariationMoog& right,
                                        float* leftSamples, float* rightSamples, uint32_t frames)
{
    runLadderPair(left, right, leftSamples, rightSamples, frames);
}
