/*
 * Answers an effect's parameter queries from a constant table and keeps the chosen menu options in
 * atomics beside it. Queries look their row up through entry, which turns a bad index into null,
 * and each then returns a neutral result or does nothing. Display text comes from the shared
 * formatter or, for Custom rows, from a subclass hook.
 */
#include "core/effect/KvTableEffect.h"

#include <algorithm>

// The base is built first because parameterCount trims the span. The span is only a view, so the
// caller's rows must outlive the effect.
KvTableEffect::KvTableEffect(int32_t kind_, const char* displayName,
                             std::span<const KvParameterSpec> table_, KvSystemInfo* context_,
                             void* userData_)
    : KvEffect(kind_, int32_t(std::min<std::size_t>(table_.size(), kMaxParameters)), context_,
               userData_),
      table(table_.first(parameterCount))
{
    setName(displayName);
    for (uint32_t i = 0; i < parameterCount; ++i)
    {
        setParameterName(i, table[i].name);
        defaults[i] = table[i].defaultValue;
    }
}

const KvParameterSpec* KvTableEffect::entry(int32_t index) const
{
    // A non-null result also means the index fits choices, as the table has at most kMaxParameters
    // rows.
    return index >= 0 && std::size_t(index) < table.size() ? &table[std::size_t(index)] : nullptr;
}

// The constructor does not call this; it only records the defaults.
void KvTableEffect::applyInitialValues()
{
    for (uint32_t i = 0; i < parameterCount; ++i)
        if (table[i].initial) setParameter(i, table[i].defaultValue);
}

void KvTableEffect::setOption(int32_t index, int32_t value)
{
    const KvParameterSpec* s = entry(index);
    // Without a menu there is no range to clamp to, so the value is stored as given, negatives
    // included.
    if (s != nullptr && s->menu.empty() && s->keepsChoice)
    {
        choices[std::size_t(index)].store(value, std::memory_order_relaxed);
        return;
    }
    if (s == nullptr || s->menu.empty() || value < 0) return;
    const int32_t last = int32_t(s->menu.size()) - 1;
    // With a menu of five, a value of 9 is stored as 4.
    choices[std::size_t(index)].store(std::min(value, last), std::memory_order_relaxed);
}

int32_t KvTableEffect::getOption(int32_t index)
{
    return choice(index);
}

int32_t KvTableEffect::choice(int32_t index) const
{
    const KvParameterSpec* s = entry(index);
    return s != nullptr ? choices[std::size_t(index)].load(std::memory_order_relaxed) : 0;
}

// Appends to out without clearing it first.
void KvTableEffect::getOptionNames(int32_t index, KvStringList& out)
{
    if (const KvParameterSpec* s = entry(index))
        for (const char* entry : s->menu)
            out.emplace_back(entry);
}

float KvTableEffect::randomAvoidValue(int32_t index)
{
    const KvParameterSpec* s = entry(index);
    return s != nullptr ? s->avoid : -1.0f;
}

void KvTableEffect::formatValue(int32_t index, float value, char* out, std::size_t size)
{
    const KvParameterSpec* s = entry(index);
    if (s == nullptr || out == nullptr || size == 0) return;
    // No option is passed in here, so Custom text is formatted as for option 0.
    if (s->display == KvDisplay::Custom)
        formatCustom(index, 0, value, out, size);
    else
        kvFormatParameter(*s, value, out, size);
}

void KvTableEffect::getParameterDisplay(int32_t index, int32_t option, float value, char* out,
                                        std::size_t size)
{
    const KvParameterSpec* s = entry(index);
    if (s == nullptr || out == nullptr || size == 0) return;
    // Other kinds go through the virtual formatValue, so a subclass that overrides it changes this
    // text too.
    if (s->display == KvDisplay::Custom)
        formatCustom(index, option, value, out, size);
    else
        formatValue(index, value, out, size);
}

// Leaves the buffer as it was, without even a terminator.
void KvTableEffect::formatCustom(int32_t, int32_t, float, char*, std::size_t) {}

bool KvTableEffect::isBipolar(int32_t index)
{
    const KvParameterSpec* s = entry(index);
    return s != nullptr && s->bipolar;
}

float KvTableEffect::getSteps(int32_t index, int32_t option)
{
    const KvParameterSpec* s = entry(index);
    if (s == nullptr || s->steps.empty()) return 0.0f;
    // A single step serves every option, even a negative one; with several, the option picks its
    // own and one out of range gives 0.
    if (s->steps.size() == 1) return s->steps[0];
    return option >= 0 && std::size_t(option) < s->steps.size() ? s->steps[std::size_t(option)]
                                                                : 0.0f;
}
