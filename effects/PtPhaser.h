#pragma once
// Phaser (lane kind 9): chains of up to 16 allpass stages swept by an LFO,
// with feedback; two "Bode" shapes give an endless rise or fall.
// For now it passes audio through unchanged; its parameters, menus and displays work.

#include "core/effect/KvTableEffect.h"

class alignas(32) PtPhaser : public KvTableEffect
{
public:
    PtPhaser(int32_t kind, KvSystemInfo* context);

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;
};
