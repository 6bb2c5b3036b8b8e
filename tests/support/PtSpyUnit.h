#pragma once
// A lane unit for engine tests: parameter counts as the product's lanes have them, a
// three-entry menu on parameter 1, defaults 0.1, 0.2, ..., and a log of every call the
// engine makes, stamped with the number of samples the unit had processed by then.
// Its sound while active: output = input x value of parameter 0 (so modulation timing is
// audible); inactive (a tail unit between zones) it passes the input through.

#include "core/effect/KvEffect.h"
#include "core/effect/PtSystemInfo.h"

#include <string>
#include <vector>

struct PtSpyCall
{
    std::string what;
    int index = 0;
    float value = 0.0f;
    long long at = 0; // samples processed before the call
};

class PtSpyUnit : public KvEffect
{
public:
    static constexpr int laneParameterCounts[14] = {7, 7, 6, 6, 6, 7, 7, 6, 7, 6, 7, 8, 8, 5};
    static inline bool multiply = true;

    PtSpyUnit(int32_t kind, KvSystemInfo* context)
        : KvEffect(kind, laneParameterCounts[kind], context)
    {
        setName(("Spy " + std::to_string(kind)).c_str());
        for (uint32_t i = 0; i < parameterCount; ++i)
        {
            defaults[i] = 0.1f * float(i + 1);
            KvEffect::setParameter(i, defaults[i]);
        }
    }

    static KvEffect* make(int32_t kind, PtSystemInfo* context)
    {
        return new PtSpyUnit(kind, context);
    }

    void process(float* left, float* right, int32_t frames) override
    {
        ++processCalls;
        lastProcessOrder = ++processSequence;
        const float gain = multiply && active ? value(0) : 1.0f;
        for (int32_t i = 0; i < frames; ++i)
        {
            left[i] *= gain;
            right[i] *= gain;
        }
        processed += frames;
    }
    void setParameter(uint32_t index, float v) override
    {
        log("setParameter", int(index), v);
        KvEffect::setParameter(index, v);
    }
    void setOption(int32_t index, int32_t choice) override
    {
        log("setOption", index, float(choice));
    }
    void getOptionNames(int32_t index, KvStringList& out) override
    {
        if (index == 1) out = {"one", "two", "three"};
    }
    void updateTargets() override { log("updateTargets", 0, 0.0f); }
    int32_t restart() override
    {
        log("restart", 0, 0.0f);
        return 1;
    }
    int32_t startZone(double length, int32_t reserved) override
    {
        log("startZone", reserved, float(length));
        return KvEffect::startZone(length, reserved);
    }
    void setActive(bool on) override
    {
        active = on;
        log("setActive", on ? 1 : 0, 0.0f);
    }
    void setMix(float m) override
    {
        log("setMix", 0, m);
        KvEffect::setMix(m);
    }

    int count(const std::string& what) const
    {
        int n = 0;
        for (const auto& c : calls)
            n += c.what == what ? 1 : 0;
        return n;
    }

    std::vector<PtSpyCall> calls; // every call but process
    long long processed = 0;
    long long processCalls = 0;
    bool active = false;
    /// Shared count of process calls over all spies: shows the order lanes run in.
    static inline long long processSequence = 0;
    long long lastProcessOrder = 0;

private:
    void log(const char* what, int index, float v) { calls.push_back({what, index, v, processed}); }
};
