#pragma once
// Ring and Crush at settings that reach their menus' less common paths: Ring in both
// qualities with stepped and square LFOs, Crush in two bit depth and rate modes. Shared by
// the lane tests and the conformance suite.

#include "effects/PtOverdrive.h"
#include "effects/PtRing.h"
#include "support/PtLaneDriver.h"

#include <vector>

struct PtRingCrushSetting
{
    const char* name;
    int kind; ///< 3 Ring, 7 Crush
    void (*setup)(PtLaneDriver&);
};

inline const std::vector<PtRingCrushSetting>& ptRingCrushSettings()
{
    static const std::vector<PtRingCrushSetting> settings = {
        {"RingStandardStairway", 3,
         [](PtLaneDriver& d)
         {
             d.set(PtRing::LfoAmount, 0.7f);
             d.set(PtRing::Drive, 0.4f);
             d.set(PtRing::Width, 0.6f);
             d.set(PtRing::WaveForm, 0.2f);
             d.option(PtRing::LfoAmount, PtRing::stairway);
         }},
        {"RingHighQualitySquare", 3,
         [](PtLaneDriver& d)
         {
             d.set(PtRing::WaveForm, 0.8f);
             d.set(PtRing::LfoAmount, 0.5f);
             d.option(PtRing::RingFreq, PtRing::highQuality);
             d.option(PtRing::LfoAmount, PtRing::square);
         }},
        {"CrushProgressiveSmooth", 7,
         [](PtLaneDriver& d)
         {
             d.set(PtOverdrive::Drive, 1.0f);
             d.set(PtOverdrive::BitDepth, 0.3f);
             d.set(PtOverdrive::SampleRate, 0.4f);
             d.option(PtOverdrive::BitDepth, PtOverdrive::bitsProgressive);
             d.option(PtOverdrive::SampleRate, PtOverdrive::rateSmooth);
         }},
        {"CrushHighDynamic", 7,
         [](PtLaneDriver& d)
         {
             d.set(PtOverdrive::Low, 0.9f);
             d.set(PtOverdrive::Mid, 0.1f);
             d.set(PtOverdrive::BitDepth, 0.2f);
             d.set(PtOverdrive::SampleRate, 0.6f);
             d.option(PtOverdrive::BitDepth, PtOverdrive::bitsHigh);
             d.option(PtOverdrive::SampleRate, PtOverdrive::rateDynamic);
         }},
    };
    return settings;
}
