#pragma once
// Polled conditions: a control asks on its idle tick whether something happened
// (a value changed, undo became possible) and redraws or changes its look.

class KvCondition
{
public:
    virtual ~KvCondition() = default;
    /// Whether the condition holds now; may update what the condition remembers.
    virtual bool check() = 0;
    /// Forgets what the condition remembered.
    virtual void reset() = 0;
};

/// Reports each change of one model float once. NaN on either side never counts
/// as a change (an ordered comparison).
class KvFloatChangedCondition : public KvCondition
{
public:
    /// Users pass the float's current value, so only later changes count.
    KvFloatChangedCondition(float* watched, float remembered)
        : watched(watched), remembered(remembered)
    {
    }

    bool check() override
    {
        const float now = *watched;
        if (!(now < remembered || now > remembered)) return false;
        remembered = now;
        return true;
    }
    /// The next check reports any value other than -1.
    void reset() override { remembered = -1.0f; }

    float* watched;
    float remembered;
};
