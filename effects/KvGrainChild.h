#pragma once
// Grain (lane kind 2): a 16-voice granulator over a ring of the last 16 beats.
// A tail unit: outside its zones it keeps recording and passes the signal through.
// For now it passes audio through unchanged; its parameters, menus and displays work.

#include "core/effect/KvTableEffect.h"

class KvGrainChild : public KvTableEffect
{
public:
    /// noteValues is kept as the base's user data; nothing reads it back.
    KvGrainChild(int32_t kind, KvSystemInfo* context, void* noteValues = nullptr);

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;
};
