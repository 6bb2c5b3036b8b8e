#pragma once
// One lane driven as the pattern engine drives it, around a real unit and a real
// PtLaneSlot:
//   creation        the unit is made while the context still runs at 44,100 Hz with the
//                   200-sample control interval, then restart() and setActive(false);
//                   afterwards the interval becomes 32 and the host's rate and tempo are
//                   broadcast through the effect list
//   zone start      setActive(true), every record (record 7 to the lane mix), every
//                   option byte below 0x80, the mix law, then the slot's startZone (which
//                   restarts the unit); after a gap the lane first jumps to dry
//   playing         the slot feeds the unit pieces of at most 32 samples and re-sends the
//                   zone's modulated records after every full interval
//   zone end        setActive(false); the slot fades to dry (tail units keep running)
// run() cuts a signal into host blocks and at the script's events, as the engine cuts
// host blocks at step boundaries, so any block size must give the same output.

#include "core/effect/KvEffect.h"
#include "core/effect/PtSystemInfo.h"
#include "core/model/PtLaneKinds.h"
#include "core/model/PtZone.h"
#include "core/sequencer/PtLaneSlot.h"
#include "effects/PtEffectFactory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

/// Two channels of samples.
struct PtStereo
{
    std::vector<float> left, right;

    PtStereo() = default;
    /// frames samples of fill on both channels.
    explicit PtStereo(std::size_t frames, float fill = 0.0f)
        : left(frames, fill), right(frames, fill)
    {
    }
    std::size_t frames() const { return left.size(); }

    /// Uniform noise in -amplitude..amplitude, independent per channel.
    static PtStereo noise(std::size_t frames, unsigned seed, float amplitude = 0.5f)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> d(-amplitude, amplitude);
        PtStereo s(frames);
        for (std::size_t i = 0; i < frames; ++i)
        {
            s.left[i] = d(random);
            s.right[i] = d(random);
        }
        return s;
    }
    /// The same sine on both channels.
    static PtStereo sine(std::size_t frames, double hz, double rate, float amplitude = 0.5f)
    {
        PtStereo s(frames);
        for (std::size_t i = 0; i < frames; ++i)
            s.left[i] = s.right[i] =
                amplitude * float(std::sin(2.0 * 3.141592653589793 * hz * double(i) / rate));
        return s;
    }
};

/// Something the engine does to the lane at a sample position.
struct PtLaneEvent
{
    enum What
    {
        startZone, ///< after a gap or directly after the previous zone
        endZone,
    };
    int64_t at = 0;
    What what = startZone;
    /// Zone length handed to startZone; 0: up to the next end event (or the signal's end).
    double length = 0.0;
    /// Called just before the event, e.g. to change the zone's records.
    std::function<void()> before = {};
};

class PtLaneDriver
{
public:
    using Maker = std::function<std::unique_ptr<KvEffect>(int32_t kind, PtSystemInfo*)>;

    explicit PtLaneDriver(int32_t laneKind, double sampleRate = 44100.0, double tempo = 120.0,
                          const Maker& maker = &ptCreateLaneEffect)
        : kind(laneKind), context(std::make_unique<PtSystemInfo>(&regions, &effects, nullptr))
    {
        context->setControlInterval(200);
        unit = maker(kind, context.get());
        slot.effect = unit.get();
        if (ptLaneKinds[kind].tail) slot.mode = PtLaneSlot::tailMode;
        slot.noLaneMixer = !ptLaneKinds[kind].laneMixer;
        if (ptLaneKinds[kind].startsFullyWet)
        {
            unit->setMix(1.0f);
            unit->setActive(false);
        }
        unit->restart();
        seedZone();
        unit->setActive(false);

        context->setControlInterval(PtLaneSlot::controlInterval);
        setSampleRate(sampleRate);
        setTempo(tempo);
    }
    ~PtLaneDriver() { slot.effect = nullptr; }
    PtLaneDriver(const PtLaneDriver&) = delete;
    PtLaneDriver& operator=(const PtLaneDriver&) = delete;

    /// @name Host set-up (off the audio thread, as the processing object does it)
    void setSampleRate(double rate)
    {
        context->applySampleRate(rate);
        notifySampleRateChanged(effects);
    }
    /// Tempo changes may also arrive on the audio thread between blocks.
    void setTempo(double bpm)
    {
        context->applyTempo(bpm);
        notifyTempoChanged(effects);
    }

    /// @name The zone that plays next (records are raw values unless a test sets a type)
    void set(int record, float v) { zone.params[record].value = v; }
    /// A menu choice; 0x80 and above mean "no menu" and are not sent.
    void option(int record, int choice) { zone.options[record] = uint8_t(choice); }
    /// Lane-mix record (7): 1 is fully wet under the default law.
    void setLaneMix(float v) { zone.params[7].value = v; }

    /// @name Engine calls
    void startZone(double lengthSamples)
    {
        if (!playing && !slot.noLaneMixer) slot.fadeInFromDry();
        unit->setActive(true);
        for (int k = 0, n = slot.recordCount(); k < n; ++k)
        {
            const int j = slot.recordIndex(k);
            PtParameterData& record = zone.params[j];
            record.phase = 0.0;
            record.increment = &phaseIncrement;
            record.envelope = &slot.followers[j].level;
            record.paramIndex = j;
            slot.sendValue(j, record.value);
        }
        const int count = int(std::min<uint32_t>(unit->parameterCount, 7));
        for (int j = 0; j < count; ++j)
            if (const uint8_t o = zone.options[j]; o < 0x80) unit->setOption(j, o);
        if (const uint8_t law = zone.options[7]; law < 0x80 && !slot.noLaneMixer)
            slot.setMixLaw(law);
        slot.startZone(lengthSamples, &zone);
        playing = true;
    }
    void endZone()
    {
        if (playing) unit->setActive(false);
        playing = false;
    }
    /// One engine sub-block (any length; the slot cuts it into control pieces).
    void process(float* left, float* right, int32_t frames)
    {
        slot.process(left, right, frames, playing ? &zone : nullptr);
    }

    /// Plays the script over the signal in place, in host blocks of hostBlock frames.
    void run(PtStereo& s, const std::vector<PtLaneEvent>& script, int32_t hostBlock)
    {
        run(s, script, &hostBlock, 1);
    }
    /// The same with host blocks whose sizes cycle through hostBlocks, as some hosts vary them.
    void run(PtStereo& s, const std::vector<PtLaneEvent>& script,
             const std::vector<int32_t>& hostBlocks)
    {
        run(s, script, hostBlocks.data(), hostBlocks.size());
    }
    /// Host blocks cycling through the first `sizes` entries of hostBlocks; no container of
    /// its own, so nothing is allocated while the lane plays.
    void run(PtStereo& s, const std::vector<PtLaneEvent>& script, const int32_t* hostBlocks,
             std::size_t sizes)
    {
        std::size_t next = 0, k = 0;
        const auto total = int64_t(s.frames());
        int64_t blockEnd = 0;
        for (int64_t at = 0; at < total;)
        {
            if (at == blockEnd) blockEnd = std::min(total, blockEnd + hostBlocks[k++ % sizes]);
            while (next < script.size() && script[next].at <= at)
                apply(script, next++, total);
            int64_t end = blockEnd;
            if (next < script.size()) end = std::min(end, script[next].at);
            process(&s.left[std::size_t(at)], &s.right[std::size_t(at)], int32_t(end - at));
            at = end;
        }
    }

    int32_t kind;
    KvResetRegionList regions;
    KvEffectList effects;
    std::unique_ptr<PtSystemInfo> context;
    std::unique_ptr<KvEffect> unit;
    PtLaneSlot slot;
    PtZone zone;
    /// Phase advance per control interval of modulated records (32 / step length).
    double phaseIncrement = 32.0 / 5512.5;
    bool playing = false;

private:
    /// Defaults and menu bytes as a fresh row holds them; lane mix 1, law 0.
    void seedZone()
    {
        for (uint32_t i = 0; i < std::min<uint32_t>(unit->parameterCount, 8); ++i)
        {
            zone.params[i].value = unit->getDefault(int32_t(i));
            KvStringList menu;
            unit->getOptionNames(int32_t(i), menu);
            zone.options[i] = menu.empty() ? PtZone::noMenu : uint8_t(0);
        }
        if (!slot.noLaneMixer)
        {
            zone.params[7].value = 1.0f;
            zone.options[7] = 0;
        }
    }
    void apply(const std::vector<PtLaneEvent>& script, std::size_t i, int64_t total)
    {
        const PtLaneEvent& e = script[i];
        if (e.before) e.before();
        if (e.what == PtLaneEvent::endZone)
        {
            endZone();
            return;
        }
        double length = e.length;
        if (length <= 0.0)
        {
            int64_t end = total;
            for (std::size_t k = i + 1; k < script.size(); ++k)
                if (script[k].what == PtLaneEvent::endZone || script[k].what == e.what)
                {
                    end = script[k].at;
                    break;
                }
            length = double(end - e.at);
        }
        startZone(length);
    }
};
