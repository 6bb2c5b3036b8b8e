/*
 * Stops a rising value at the first resting point it would pass: 0.2 to 0.6 gives 0.25.
 */
#include "gui/KvValueMagnet.h"

float KvValueMagnet::snap(float oldValue, float newValue) const
{
    for (float m : points)
        if (oldValue < m && m < newValue) return m;
    return newValue;
}
