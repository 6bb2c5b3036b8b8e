#pragma once
// An effect whose parameters are described by a constant table: names,
// defaults, menus, steps, bipolar flags, display texts and randomizer hints
// all come from the table, and menu choices are stored validated.

#include "core/effect/KvEffect.h"
#include "core/effect/KvParameterTable.h"

#include <span>

class KvTableEffect : public KvEffect
{
public:
    /// Copies names and defaults from the table (at most kMaxParameters rows).
    KvTableEffect(int32_t kind, const char* displayName, std::span<const KvParameterSpec> table,
                  KvSystemInfo* context, void* userData = nullptr);

    /// @name Menu choices (audio and UI thread)
    /// Stores a choice clamped to the parameter's menu; negative choices (-1: no
    /// menu) and parameters without a menu are ignored.
    void setOption(int32_t index, int32_t choice) override;
    int32_t getOption(int32_t index) override;

    /// @name Queries read from the table (UI thread)
    void getOptionNames(int32_t index, KvStringList& out) override;
    float randomAvoidValue(int32_t index) override;
    void formatValue(int32_t index, float value, char* out, std::size_t size) override;
    void getParameterDisplay(int32_t index, int32_t option, float value, char* out,
                             std::size_t size) override;
    bool isBipolar(int32_t index) override;
    float getSteps(int32_t index, int32_t option) override;

    /// The table row of a parameter, null for an index out of range.
    const KvParameterSpec* entry(int32_t index) const;

protected:
    /// Sends every default marked initial through setParameter, in index order.
    void applyInitialValues();
    /// The stored, validated menu choice of a parameter (0 without a menu).
    int32_t choice(int32_t index) const;
    /// A parameter's value held to 0..1 (NaN as 0): values stored from outside can be
    /// anything, and sound paths that index or scale by them must stay bounded.
    float unitValue(int32_t index) const
    {
        const float v = value(uint32_t(index));
        return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;
    }
    /// Texts of parameters whose display kind is Custom; writes nothing by default.
    virtual void formatCustom(int32_t index, int32_t option, float value, char* out,
                              std::size_t size);

private:
    std::span<const KvParameterSpec> table;
    std::array<std::atomic<int32_t>, kMaxParameters> choices{};
};
