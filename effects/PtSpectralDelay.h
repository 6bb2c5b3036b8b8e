#pragma once
// Spectrum (lane kind 5): a spectral delay from 32 resonant band-pass filters,
// each reading its own tap of a 16-beat input line. A tail unit: outside its
// zones it keeps recording and passes the signal through.
// For now it passes audio through unchanged; its parameters, menus and displays work.

#include "core/effect/KvTableEffect.h"

class alignas(32) PtSpectralDelay : public KvTableEffect
{
public:
    PtSpectralDelay(int32_t kind, KvSystemInfo* context);

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;
};
