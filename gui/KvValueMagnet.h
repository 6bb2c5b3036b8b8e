#pragma once
// Holds a knob on a few resting points while the user drags or wheels it upward.

class KvValueMagnet
{
public:
    static constexpr int kPoints = 3;

    virtual ~KvValueMagnet() = default;

    /// The first point strictly between oldValue and newValue on the way up, else
    /// newValue. A value resting on a point leaves it freely in either direction.
    virtual float snap(float oldValue, float newValue) const;

    float points[kPoints] = {0.25f, 0.5f, 0.75f};
};
