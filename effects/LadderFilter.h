#pragma once
// Four-pole low-pass ladder models that the Filter plays as "Moog 1".."Moog 4". Each
// filters one mono array in place; coefficients come from the two setters only.
// The owner writes sampleRate directly when the host rate may have changed; the next
// setCutoff uses it. Models 3 and 4 design with at most 0.45 x the rate, where their
// recursions stay stable at every rate.

#include <cstdint>

class LadderFilterBase
{
public:
    virtual ~LadderFilterBase() = default;
    virtual void process(float* samples, uint32_t frames) = 0;
    virtual void setResonance(float r) = 0;
    virtual void setCutoff(float hz) = 0;
    /// Clears the filter state; coefficients stay.
    virtual void clear() = 0;

    float cutoff = 0.0f;    ///< Hz, or the model's own cutoff coefficient
    float resonance = 0.0f; ///< the model's own resonance quantity
    float sampleRate = 44100.0f;
};

/// Rational tanh stages, output a four-tap average of the last stage.
class MicrotrackerMoog final : public LadderFilterBase
{
public:
    void process(float* samples, uint32_t frames) override;
    /// Both channels in one pass, each exactly as process would run it.
    static void processPair(MicrotrackerMoog& left, MicrotrackerMoog& right, float* leftSamples,
                            float* rightSamples, uint32_t frames);
    /// One sample.
    float tick(float x);
    void setResonance(float r) override;
    void setCutoff(float hz) override;
    void clear() override;

    double p0 = 0.0, p1 = 0.0, p2 = 0.0, p3 = 0.0;
    double o1 = 0.0, o2 = 0.0, o3 = 0.0;

private:
    double t0 = 0.0, t1 = 0.0, t2 = 0.0, t3 = 0.0; ///< fast tanh of p0..p3
};

/// Polynomial pole, table-driven resonance gain, clipping stages.
class StilsonMoog final : public LadderFilterBase
{
public:
    static constexpr int gainTableSize = 199;
    static const float gainTable[gainTableSize];

    void process(float* samples, uint32_t frames) override;
    /// Both channels in one pass, each exactly as process would run it.
    static void processPair(StilsonMoog& left, StilsonMoog& right, float* leftSamples,
                            float* rightSamples, uint32_t frames);
    /// One sample.
    float tick(float x);
    void setResonance(float r) override;
    void setCutoff(float hz) override;
    void clear() override;

    double p = 0.0, q = 0.0;
    double z[4] = {};
    double fb = 0.0;

private:
    void deriveGain();
};

/// Bilinear one-poles with a cubic soft clip on the output.
class MusicDSPMoog final : public LadderFilterBase
{
public:
    void process(float* samples, uint32_t frames) override;
    /// Both channels in one pass, each exactly as process would run it.
    static void processPair(MusicDSPMoog& left, MusicDSPMoog& right, float* leftSamples,
                            float* rightSamples, uint32_t frames);
    /// One sample.
    float tick(float x);
    void setResonance(float r) override;
    void setCutoff(float hz) override;
    void clear() override;

    double y1 = 0.0, y2 = 0.0, y3 = 0.0, y4 = 0.0;
    double x0 = 0.0, py1 = 0.0, py2 = 0.0, py3 = 0.0;
    double p = 0.0, k = 0.0, t1 = 0.0, t2 = 0.0;
};

/// Zero-delay-feedback one-poles with a tanh on the input.
class OberheimVariationMoog final : public LadderFilterBase
{
public:
    explicit OberheimVariationMoog(float rate);

    void process(float* samples, uint32_t frames) override;
    /// Both channels in one pass, each exactly as process would run it.
    static void processPair(OberheimVariationMoog& left, OberheimVariationMoog& right,
                            float* leftSamples, float* rightSamples, uint32_t frames);
    /// One sample.
    float tick(float x);
    /// K = (4/9)(r - 1): 1..10 gives 0..4.
    void setResonance(float r) override;
    void setCutoff(float hz) override;
    void clear() override;

    struct Stage
    {
        double alpha = 1.0, beta = 0.0, z = 0.0;
    };
    Stage stages[4];
    double K = 0.0;
    double gamma = 0.0;
    double alpha0 = 1.0;
    double drive = 1.0;
};
