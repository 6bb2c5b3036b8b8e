#pragma once
// Modulation (lane kind 10): a stereo flanger or chorus on LFO-swept delay
// lines. A tail unit: outside its zones it keeps recording its standby line and
// passes the signal through.
// For now it passes audio through unchanged; its parameters, menus and displays work.

#include "core/effect/KvTableEffect.h"

class PtFlanger : public KvTableEffect
{
public:
    PtFlanger(int32_t kind, KvSystemInfo* context, void* userData = nullptr);

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;
};
