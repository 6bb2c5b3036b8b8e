#pragma once

/// Something the lanes advance once per control interval and read a value from.
class KvClockInterface
{
public:
    virtual ~KvClockInterface() = default;
    virtual float nextValue() { return 0.0f; }
};
