#pragma once
// Polled conditions: a control asks on its idle tick whether something happened
// (a value changed, undo became possible) and redraws or changes its look.

#include "gui/KvBinding.h"

class KvCondition
{
public:
    virtual ~KvCondition() = default;
    /// Whether the condition holds now; may update what the condition remembers.
    virtual bool check() = 0;
    /// Forgets what the condition remembered.
    virtual void reset() = 0;
};

/// Reports each change of one model float once. A float that becomes NaN is never
/// reported; a remembered NaN (the float held one at construction) is left by the
/// first real value, so the condition cannot stay silent for ever.
class KvFloatChangedCondition : public KvCondition
{
public:
    /// Users pass the float's current value, so only later changes count.
    KvFloatChangedCondition(KvBinding watched, float remembered)
        : watched(watched), remembered(remembered)
    {
    }

    bool check() override
    {
        const float now = watched.load();
        if (now != now) return false;
        const bool changed = remembered != remembered || now < remembered || now > remembered;
        if (!changed) return false;
        remembered = now;
        return true;
    }
    /// The next check reports any value other than -1.
    void reset() override { remembered = -1.0f; }

    KvBinding watched;
    float remembered;
};
