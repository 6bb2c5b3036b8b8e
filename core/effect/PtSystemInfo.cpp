/*
 * Keeps the length of a pattern step in samples, as a double and as a truncated integer, and
 * recomputes both whenever the steps per beat or the base class's tempo figures change.
 */
#include "core/effect/PtSystemInfo.h"

#include <algorithm>
#include <cmath>

PtSystemInfo::PtSystemInfo(KvResetRegionList* resetRegionList, KvEffectList* effectList,
                           KvUniClient* ownerClient)
    : KvSystemInfo(resetRegionList, effectList), owner(ownerClient)
{
    updateStepLength();
}

void PtSystemInfo::setStepsPerBeat(double steps)
{
    // Keeps zero out of the divisor of the step lengths.
    if (!std::isfinite(steps) || steps <= 0.0) return;
    stepsPerBeat = steps;
    updateStepLength();
}

void PtSystemInfo::updateStepLength()
{
    double length = samplesPerBeat / stepsPerBeat;
    samplesPerStep = length;
    // Accepted rates and tempos keep this far inside int range; clamp anyway.
    samplesPerStepInt = static_cast<int32_t>(std::clamp(length, 0.0, 2147483647.0));
}

double PtSystemInfo::songSamplesPerStep() const
{
    // Copied once, so the test and the division use the same value.
    const double song = songSamplesPerBeat;
    return song > 0.0 ? song / stepsPerBeat : samplesPerStep.load();
}

void PtSystemInfo::updateTempoDerived()
{
    KvSystemInfo::updateTempoDerived();
    updateStepLength();
}
