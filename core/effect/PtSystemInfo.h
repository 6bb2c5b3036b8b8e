#pragma once

// The host context plus the pattern step clock.

#include "core/effect/KvSystemInfo.h"

class KvUniClient;
class AEffEditor;

class PtSystemInfo : public KvSystemInfo
{
public:
    KvRelaxed<double> stepsPerBeat{1.0};
    KvUniClient* owner;           // the processing object
    AEffEditor* editor = nullptr; // set once, while the processing object is built
    KvRelaxed<double> samplesPerStep{0.0};
    KvRelaxed<int32_t> samplesPerStepInt{0};
    /// Samples per beat at which the host's song position moves while the host's tempo
    /// lies outside the units' range (the units then run at its nearer end); 0 when the
    /// position moves at `tempo`.
    KvRelaxed<double> songSamplesPerBeat{0.0};
    KvRelaxed<int32_t> cycleEnd{0};
    KvRelaxed<uint8_t> cycleActive{0};

    PtSystemInfo(KvResetRegionList* resetRegions, KvEffectList* effects, KvUniClient* owner);

    /// Steps per beat of the current pattern; values that are not finite and
    /// positive are ignored.
    void setStepsPerBeat(double steps);
    void updateStepLength();
    /// Samples per step as the steps move now: at the host's pace when the units run at
    /// another tempo. Step boundaries and zone modulation follow this length.
    double songSamplesPerStep() const;

protected:
    void updateTempoDerived() override;
};
