#pragma once
// Base of every sound unit: the fourteen lane effects, the EQ and the vowel
// filter. Holds the normalised parameter values, names and defaults and the
// virtual interface through which the pattern engine, the randomizer and the
// effect panels drive a unit. Every default below is what a unit gets when it
// does not override the operation.

#include "core/effect/KvResetRegion.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class KvSystemInfo;

/// Menu entries and step names are handed out as lists of strings (UI thread only).
using KvStringList = std::vector<std::string>;

class KvEffect
{
public:
    /// The pattern model keeps eight parameter records per zone, so no unit has more.
    static constexpr uint32_t kMaxParameters = 8;
    static constexpr std::size_t kNameSize = 36;
    static constexpr std::size_t kParameterNameSize = 32;
    /// Large enough for every display text and parameter name a unit writes.
    static constexpr std::size_t kDisplaySize = 64;

    /// Counts above kMaxParameters are clamped; a negative count means none.
    KvEffect(int32_t kind, int32_t parameterCount, KvSystemInfo* context, void* userData = nullptr);
    virtual ~KvEffect();
    KvEffect(const KvEffect&) = delete;
    KvEffect& operator=(const KvEffect&) = delete;

    /// @name Identity
    /// Copies text into name, cut to 35 characters.
    virtual void setName(const char* text);

    /// @name Broadcasts from the processing object, through the host context's effect list
    /// Samples per beat changed. May arrive on the audio thread (the host's tempo comes
    /// with a block), so it never allocates: buffers are sized in sampleRateChanged for
    /// the slowest accepted tempo, and this only changes how much of them is used.
    virtual void tempoChanged() {}
    virtual void sampleRateChanged() {}
    virtual void blockSizeChanged() {}
    /// Off the audio thread, at activation and after a rate change while active: every
    /// page a tempo or a zone can reach takes its memory now, so the audio thread never
    /// faults one in. Until then large buffers are address space only: an instance that
    /// is made but never run holds no ring memory.
    virtual void makeResident() {}

    /// @name Audio thread: the lane drives these
    /// Processes both channels in place; never allocates, locks or blocks.
    virtual void process(float* /*left*/, float* /*right*/, int32_t /*frames*/) {}
    /// Called after every control interval, once the modulated values are set.
    virtual void updateTargets() {}
    // Nothing clears a unit from outside but two paths: restart() (through startZone)
    // re-initialises its per-zone state, and suspend and state loads zero every buffer
    // and smoother the unit entered in the reset-region list.
    /// Zone start: re-initialise per-zone state. Answers 1.
    virtual int32_t restart() { return 1; }
    /// The lane always passes 0 as reserved.
    virtual int32_t startZone(double zoneLengthSamples, int32_t reserved);
    /// True at zone start, false at zone end, transport stop and creation.
    virtual void setActive(bool /*on*/) {}
    /// A tail unit outside its zones whose tail has gone quiet: until its next zone its
    /// output is its input. The lane and the tests may ask; units without a tail answer false.
    virtual bool isIdle() const { return false; }

    /// @name Parameters (audio thread and UI thread)
    /// Stores the value; an index at or past parameterCount changes nothing.
    virtual void setParameter(uint32_t index, float value);
    /// Stores a menu choice; -1 means the parameter has no menu.
    virtual void setOption(int32_t /*index*/, int32_t /*choice*/) {}
    virtual int32_t getOption(int32_t /*index*/) { return 0; }
    virtual float getDefault(int32_t index);
    /// -1 when the randomizer need avoid nothing.
    virtual float randomAvoidValue(int32_t /*index*/) { return -1.0f; }
    /// Equal-power dry/wet pair; mix is clamped to 0..1.
    virtual void setMix(float mix);
    /// Stores the mode, then re-sends every value so the unit re-derives its state.
    virtual void setMode(int32_t mode);
    virtual void setResetRegions(KvResetRegionList* regions) { resetRegions = regions; }

    /// @name Queries of the effect panels (UI thread; static tables and stored values only)
    /// "fail" for an index at or past parameterCount.
    virtual const char* getParameterName(uint32_t index);
    /// Writes "unused" for an index at or past parameterCount.
    virtual void copyParameterName(uint32_t index, char* out, std::size_t outSize);
    /// Appends the menu entries of a parameter; none means no menu.
    virtual void getOptionNames(int32_t /*index*/, KvStringList& /*out*/) {}
    virtual void formatValue(int32_t index, float value, char* out, std::size_t outSize);
    virtual void getParameterDisplay(int32_t index, int32_t option, float value, char* out,
                                     std::size_t outSize);
    virtual bool isBipolar(int32_t /*index*/) { return false; }
    virtual void getStepNames(int32_t /*index*/, KvStringList& /*out*/) {}
    /// Number of knob positions of a stepped parameter; 0 is continuous.
    virtual float getSteps(int32_t /*index*/, int32_t /*option*/) { return 0.0f; }

    /// Current value of a parameter, 0 for an index out of range.
    float value(uint32_t index) const
    {
        return index < parameterCount ? values[index].load(std::memory_order_relaxed) : 0.0f;
    }

    /// Written by setParameter on the audio and UI threads, read by both.
    std::array<std::atomic<float>, kMaxParameters> values{};
    float dryGain = 0.70710677f;
    float wetGain = 0.70710677f;
    float mix = 0.5f;
    char name[kNameSize] = {};
    std::array<std::array<char, kParameterNameSize>, kMaxParameters> names{};
    std::array<float, kMaxParameters> defaults{};
    int32_t kind = 0;
    uint32_t parameterCount = 0;
    KvSystemInfo* context = nullptr;
    /// Taken from the context at construction; not owned.
    KvResetRegionList* resetRegions = nullptr;
    int32_t effectMode = 0;
    void* userData = nullptr;

protected:
    /// Writes a parameter's name, cut to 31 characters; out-of-range indexes are ignored.
    void setParameterName(uint32_t index, const char* text);
    /// A unit calls this last in its constructor so the broadcasts reach it; the
    /// destructor leaves the list again.
    void enterEffectList();

private:
    bool listed = false;
};
