#pragma once
// A host context as the processing object sets it up: 44100 Hz, 120 BPM,
// 32-sample control interval, with its own effect and reset-region lists.

#include "core/effect/PtSystemInfo.h"

#include <memory>

struct PtTestHost
{
    KvResetRegionList regions;
    KvEffectList effects;
    std::unique_ptr<PtSystemInfo> info;

    explicit PtTestHost(double sampleRate = 44100.0, double tempo = 120.0)
        : info(std::make_unique<PtSystemInfo>(&regions, &effects, nullptr))
    {
        info->setControlInterval(32);
        info->applySampleRate(sampleRate);
        info->applyTempo(tempo);
    }
};
