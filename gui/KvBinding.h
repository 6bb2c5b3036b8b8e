#pragma once
// What a control follows: a float the view owns, or a value of the model that other
// threads write (a KvRelaxed float, int or byte, a unit's std::atomic). Model values
// are read with a relaxed load through their own type; a cast float pointer into an
// atomic would be undefined behaviour.

#include "core/base/KvHandOver.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

class KvBinding
{
public:
    KvBinding() = default;
    KvBinding(std::nullptr_t) {}
    KvBinding(float* v) : KvBinding(v, Kind::Plain, true) {}
    KvBinding(const float* v) : KvBinding(v, Kind::Plain, false) {}
    KvBinding(KvRelaxed<float>* v) : KvBinding(v, Kind::Relaxed, true) {}
    KvBinding(const KvRelaxed<float>* v) : KvBinding(v, Kind::Relaxed, false) {}
    KvBinding(std::atomic<float>* v) : KvBinding(v, Kind::Atomic, true) {}
    KvBinding(const std::atomic<float>* v) : KvBinding(v, Kind::Atomic, false) {}
    KvBinding(KvRelaxed<int32_t>* v) : KvBinding(v, Kind::RelaxedInt, true) {}
    KvBinding(const KvRelaxed<int32_t>* v) : KvBinding(v, Kind::RelaxedInt, false) {}
    KvBinding(KvRelaxed<uint8_t>* v) : KvBinding(v, Kind::RelaxedByte, true) {}
    KvBinding(const KvRelaxed<uint8_t>* v) : KvBinding(v, Kind::RelaxedByte, false) {}

    explicit operator bool() const { return kind != Kind::None; }
    bool operator==(const KvBinding& o) const { return target == o.target && kind == o.kind; }

    /// The bound value; 0 when nothing is bound.
    float load() const { return at(0); }
    /// Element i of a bound array, stepped by the bound type.
    float at(std::size_t i) const
    {
        switch (kind)
        {
        case Kind::Plain:
            return static_cast<const float*>(target)[i];
        case Kind::Relaxed:
            return static_cast<const KvRelaxed<float>*>(target)[i].load();
        case Kind::Atomic:
            return static_cast<const std::atomic<float>*>(target)[i].load(
                std::memory_order_relaxed);
        case Kind::RelaxedInt:
            return float(static_cast<const KvRelaxed<int32_t>*>(target)[i].load());
        case Kind::RelaxedByte:
            return float(static_cast<const KvRelaxed<uint8_t>*>(target)[i].load());
        case Kind::None:
            break;
        }
        return 0.0f;
    }
    /// Writes the bound value (an int binding takes v rounded toward zero, NaN as 0, a
    /// byte binding clamped to 0..255);
    /// nothing when unbound or bound read-only.
    void store(float v) const
    {
        if (!writable) return;
        void* p = const_cast<void*>(target); // made from a non-const pointer
        switch (kind)
        {
        case Kind::Plain:
            *static_cast<float*>(p) = v;
            break;
        case Kind::Relaxed:
            static_cast<KvRelaxed<float>*>(p)->store(v);
            break;
        case Kind::Atomic:
            static_cast<std::atomic<float>*>(p)->store(v, std::memory_order_relaxed);
            break;
        case Kind::RelaxedInt:
            static_cast<KvRelaxed<int32_t>*>(p)->store(toInt(v));
            break;
        case Kind::RelaxedByte:
            static_cast<KvRelaxed<uint8_t>*>(p)->store(uint8_t(std::clamp(toInt(v), 0, 255)));
            break;
        case Kind::None:
            break;
        }
    }

private:
    enum class Kind : uint8_t
    {
        None,
        Plain,
        Relaxed,
        Atomic,
        RelaxedInt,
        RelaxedByte,
    };
    KvBinding(const void* p, Kind k, bool w)
        : target(p), kind(p ? k : Kind::None), writable(p != nullptr && w)
    {
    }
    static int32_t toInt(float v)
    {
        if (!(v == v)) return 0;
        if (v >= 2147483520.0f) return INT32_MAX;
        if (v <= -2147483648.0f) return INT32_MIN;
        return int32_t(v);
    }

    const void* target = nullptr;
    Kind kind = Kind::None;
    bool writable = false;
};
