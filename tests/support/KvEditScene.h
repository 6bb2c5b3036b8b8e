/*
 * Drives a real client behind a fake host through random edits, so that undo can be compared with
 * recorded states. Construction fills two patterns from fixed formulas and keeps a loadable copy
 * of the result; after that, each entry of the kinds table draws from one seeded generator, so the
 * same seed and calls repeat the same draws. An edit selects its target where it has one, builds
 * its command while the old values still stand, passes it through push, which can record the state
 * first, and then changes the model. Creating a zone is the exception and records before its
 * command exists.
 */
#pragma once
// A core with zones in several rows of patterns 0 and 1, and one function per undo
// command kind that makes a random edit of that kind the way the views do: the command
// is made and pushed first, then the model is changed. The undo tests drive it.

#include "core/client/KvUniClient.h"
#include "core/edit/KvValueCommands.h"
#include "core/edit/KvZoneCommands.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "platform/KvMessages.h"
#include "support/KvFakeHost.h"
#include "support/KvPluginStateTestSupport.h"
#include "support/KvTempHome.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

class KvEditScene
{
public:
    // The sink is installed and call logging switched off before the client exists, so both
    // already hold while it is built. The copy in loadable is taken last because it must contain
    // the zones that populate makes.
    explicit KvEditScene(uint32_t seed = 1) : rng(seed)
    {
        setMessageSink(&messages);
        host.logCalls = false;
        // The callback is static and finds its host through KvFakeHost's single current pointer,
        // so a second scene alive at the same time would take over this one's calls.
        client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        engine = client->patternEngine;
        context = client->editContext.get();
        populate();
        loadable = kvstate::writeWords(*client, false, true);
    }
    // Runs before any member is destroyed, so nothing the client reports while it goes down
    // reaches the sink.
    ~KvEditScene() { setMessageSink(nullptr); }
    KvEditScene(const KvEditScene&) = delete;
    KvEditScene& operator=(const KvEditScene&) = delete;

    /// The state as the core writes it, uncompressed.
    std::vector<uint32_t> state() { return kvstate::writeWords(*client, true, false); }
    /// The same with a fixed selection in place of the current one: views move the
    /// selection between edits without a command, and commands without a zone leave it
    /// where it is, so over a whole sequence only the model can come back word for word.
    std::vector<uint32_t> modelState() { return kvstate::writeModelWords(*client, true); }

    // Answers 0 to n - 1. n must be at least 1, so callers check for empty lists before they draw.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    // One of 1001 even steps from 0 to 1, with both ends possible.
    float unit() { return float(pick(1001)) / 1000.0f; }
    // Looks up the current pattern on each call, so a reference taken earlier stays with the
    // pattern that was current then.
    PtEffectRow& row(int lane) { return engine->rows[engine->currentPattern][lane]; }

    /// A random used zone of row, or nullptr when it has none.
    PtZone* usedZone(PtEffectRow& r)
    {
        // The pointers lead into the row itself, so an edit through one changes the model. An
        // empty list returns without a draw.
        std::vector<PtZone*> used;
        for (PtZone& z : r.zones)
            if (z.isUsed()) used.push_back(&z);
        return used.empty() ? nullptr : used[std::size_t(pick(int(used.size())))];
    }

    /// What a click on a zone (nullptr: on the lane) does before an edit.
    void select(int lane, PtZone* zone, int subParameter)
    {
        // The zone is looked up in the current pattern's row of this lane, so it has to come from
        // that row.
        PtSelectionSnapshot s;
        s.pattern = engine->currentPattern;
        s.lane = lane;
        s.zone = PtGuiHelper::refOf(row(lane), zone);
        s.subParameter = subParameter;
        context->applySelection(s);
    }

    /// The state just before the next edit changes the model, taken once per clear().
    void markBefore()
    {
        // Does nothing unless recordBefore is set. Once marked, later calls return early until
        // nextEdit, which lets an edit take its snapshot ahead of push.
        if (!recordBefore || marked) return;
        marked = true;
        std::vector<uint32_t> now = modelOnly ? modelState() : state();
        // Only the first snapshot lands in before, which thus stays at the start of a sequence.
        // The copy must come ahead of the move into befores, which empties now.
        if (before.empty()) before = now;
        if (recordEach) befores.push_back(std::move(now));
    }
    /// The next edit takes its own before-state.
    void nextEdit() { marked = false; }
    // Several edits call applyEdit on their command after this returns, so they depend on the
    // stack keeping it alive.
    void push(KvCommandBase* command)
    {
        markBefore();
        client->undoStack.push(command);
    }

    struct Kind
    {
        // The kind's class name as text; edit wraps a member function and takes the scene to run
        // it on.
        const char* name;
        std::function<bool(KvEditScene&)> edit;
    };

    /// The nineteen kinds; each edit answers false when it found nothing to do.
    static const std::vector<Kind>& kinds()
    {
        // Built once and shared by all scenes, which works because the entries hold no scene of
        // their own.
        static const std::vector<Kind> all = {
            {"KvCommandParameter", &KvEditScene::editParameter},
            {"KvCommandRememberChunk", &KvEditScene::editWholeState},
            {"KvCommandPtPatternContent", &KvEditScene::editPatternPaste},
            {"KvCommandTempoChange", &KvEditScene::editRate},
            {"KvCommandMidiAssignments", &KvEditScene::editMidiTable},
            {"KvCommandRemoteFloatCollection", &KvEditScene::editSolo},
            {"KvCommandRemoteFloat", &KvEditScene::editLaneSwitch},
            {"KvCommandRemoteInt", &KvEditScene::editMixLaw},
            {"KvCommandLoopSetting", &KvEditScene::editLoop},
            {"KvCommandFXOrder", &KvEditScene::editOrder},
            {"KvCommandParameterAttribute", &KvEditScene::editOption},
            {"KvCommandParameterZoneLink", &KvEditScene::editKnobAll},
            {"KvCommandParameterZoneNoLink", &KvEditScene::editKnobOne},
            {"KvCommandSubParameterZone", &KvEditScene::editModulation},
            {"KvCommandParameterZoneCreate", &KvEditScene::editCreate},
            {"KvCommandParameterZoneDelete", &KvEditScene::editDelete},
            {"KvCommandParameterZonePosition", &KvEditScene::editMove},
            {"KvCommandZoneContainerBackup", &KvEditScene::editClearRow},
            {"KvCommandZoneContainerParameterBackup", &KvEditScene::editCurve},
        };
        return all;
    }

    bool editParameter()
    {
        // The header's faders: Dry/Wet and Swing.
        const int32_t index = 1 + pick(2);
        // The old value is read here, while it is still in place; setParameter overwrites it on
        // the next line.
        push(new KvCommandParameter(*client, index, client->getParameter(index)));
        client->setParameter(index, unit());
        return true;
    }

    /// A preset step: the loaded state is the scene's first, with another program number.
    bool editWholeState()
    {
        // The command is built from the client before the chunk replaces its state.
        push(new KvCommandRememberChunk(*client));
        KvChunk chunk;
        chunk.adoptWords(loadable);
        client->applyPresetChunk(chunk, false, true);
        client->storeProgram(1 + pick(20));
        return true;
    }

    bool editPatternPaste()
    {
        // With from = 0 the paste goes to pattern 1, and the other way round. The command is built
        // between copy and paste, while the target still has its old content. The paste's answer
        // comes after the push, so false does not mean that the undo stack is unchanged.
        const int from = pick(2);
        const int to = 1 - from;
        engine->copyPastePattern(from, -1);
        push(new KvCommandPtPatternContent(*context, to));
        return engine->copyPastePattern(-1, to);
    }

    bool editRate()
    {
        push(new KvCommandTempoChange(*context));
        const int now = int(engine->rateIndex[engine->currentPattern]);
        // Adding 1 to 10 modulo 11 can't land on the current index again: from 2 with a draw of 9,
        // 12 % 11 gives 1.
        engine->setPatternResolution(KvCommandTempoChange::normalise((now + 1 + pick(10)) % 11));
        return true;
    }

    bool editMidiTable()
    {
        push(new KvCommandMidiAssignments(*client));
        std::vector<KvMidiAssignmentEntry> entries;
        // Counts down from the draw to 0 inclusive, which makes one to four entries. Controllers
        // are drawn independently and may repeat.
        for (int i = pick(4); i >= 0; --i)
        {
            KvMidiAssignmentEntry e;
            e.controller = 1 + pick(100);
            e.record.lane = pick(14);
            e.record.param = 1;
            entries.push_back(e);
        }
        return client->replaceMidiAssignments(entries) > 0;
    }

    bool editSolo()
    {
        // The targets must be listed before captureBefore, and that must run before the loop below
        // overwrites the switches.
        auto* solo = new KvCommandRemoteFloatCollection(client.get());
        for (auto& on : engine->laneOn)
            solo->addTarget(&on);
        solo->captureBefore();
        push(solo);
        const int lane = pick(14);
        for (int k = 0; k < PtPatternEngine::laneCount; ++k)
            engine->laneOn[k] = k == lane ? 1.0f : 0.0f;
        return true;
    }

    bool editLaneSwitch()
    {
        const int lane = pick(14);
        push(new KvCommandRemoteFloat(&engine->laneOn[lane], client.get()));
        // Anything above 0.5 counts as on, so a switch at 0 or 1 always flips.
        engine->laneOn[lane] = engine->laneOn[lane] > 0.5f ? 0.0f : 1.0f;
        return true;
    }

    bool editMixLaw()
    {
        push(new KvCommandRemoteInt(&client->mixer.law, &client->mixer));
        // Moves on by 1 to 6 modulo 7, so the law always differs from the old one: 5 with a draw
        // of 3 gives 9 % 7 = 2.
        client->mixer.setMode((client->mixer.law + 1 + pick(6)) % 7);
        return true;
    }

    bool editLoop()
    {
        push(new KvCommandLoopSetting(*engine));
        // first is 0 to 30 and last is first + 1 to 32, so the loop is never empty. With first =
        // 30 the end is 31 or 32.
        const int first = pick(31);
        const int last = first + 1 + pick(32 - first);
        const int p = engine->currentPattern;
        ptWriteLoop(engine->loopStart[p], engine->loopEnd[p], first, last);
        return true;
    }

    bool editOrder()
    {
        push(new KvCommandFXOrder(*engine));
        const int a = pick(14);
        // An offset of 1 to 13 modulo 14 never gives a again, so the swap has two different
        // places.
        const int b = (a + 1 + pick(13)) % 14;
        // Held across both writes, because between them one effect stands in the order twice and
        // the other is absent.
        KvStateWriteGuard guard(client->handOver);
        const int32_t t = engine->order[a];
        engine->order[a] = engine->order[b].load();
        engine->order[b] = t;
        return true;
    }

    /// A lane, one of its zones (or its default set) and a parameter, selected.
    struct Target
    {
        int lane;
        PtEffectRow* row;
        // nullptr stands for the row's default set, as editCurve resolves it.
        PtZone* zone;
        int parameter;
    };
    Target target(bool withMenu = false)
    {
        // Without withMenu the first draw is taken. With it, lane, zone and parameter are drawn
        // afresh until the parameter has a menu; rejected draws leave the selection alone. One
        // draw in four asks for the default set, and a row without used zones gives it too.
        for (;;)
        {
            const int lane = pick(14);
            PtZone* zone = pick(4) == 0 ? nullptr : usedZone(row(lane));
            const int parameter = pick(PtZone::parameterSlots);
            if (withMenu && engine->laneLimits(lane).menuSize[parameter] == 0) continue;
            select(lane, zone, parameter);
            return {lane, &row(lane), zone, parameter};
        }
    }

    bool editOption()
    {
        const Target t = target(true);
        // At least 1, because target(true) skips parameters without a menu; pick(size) below
        // relies on that.
        const int size = engine->laneLimits(t.lane).menuSize[t.parameter];
        auto* command =
            new KvCommandParameterAttribute(*context, *t.row, t.parameter, t.zone, pick(2) == 0);
        push(command);
        // The command changes the model itself here, so it has to follow push or the recorded
        // state would already contain the edit.
        command->applyEdit(float(pick(size)));
        return true;
    }

    bool editKnobAll()
    {
        const Target t = target();
        auto* command = new KvCommandParameterZoneLink(*context, *t.row, t.parameter, t.zone);
        push(command);
        command->applyEdit(unit());
        return true;
    }

    bool editKnobOne()
    {
        const Target t = target();
        auto* command = new KvCommandParameterZoneNoLink(*context, *t.row, t.parameter, t.zone);
        push(command);
        command->applyEdit(unit());
        return true;
    }

    bool editModulation()
    {
        const Target t = target();
        const int attribute = pick(12);
        auto* command = new KvCommandSubParameterZone(*context, *t.row, t.parameter, t.zone,
                                                      attribute, pick(2) == 0);
        push(command);
        // Attribute 0 takes a whole number from 0 to 10, the other eleven a fraction from 0 to 1.
        command->applyEdit(attribute == 0 ? float(pick(11)) : unit());
        return true;
    }

    bool editCreate()
    {
        const int lane = pick(14);
        PtEffectRow& r = row(lane);
        // Both refusals, no free slot and no free step, come before the selection or the model is
        // touched.
        if (r.usedZoneCount() >= PtEffectRow::zoneSlots) return false;
        std::vector<int> free;
        for (int s = 0; s < PtEffectRow::stepCount; ++s)
            if (r.findZone(s) == nullptr) free.push_back(s);
        if (free.empty()) return false;
        select(lane, usedZone(r), pick(8));
        // The command needs the finished zone, so the model changes before push. Recording here
        // keeps the new zone out of the before-state, and push then finds it marked and records
        // nothing more.
        markBefore();
        PtZone* zone = r.findOrCreateZone(free[std::size_t(pick(int(free.size())))]);
        push(new KvCommandParameterZoneCreate(*context, r, zone));
        if (std::getenv("PT_DEBUG_SCENE"))
            fprintf(stderr, "create lane %d step %d slot %d id %lu used %d\n", lane,
                    int(zone->start.load()), int(zone - r.zones), (unsigned long)zone->liveId(),
                    r.usedZoneCount());
        select(lane, zone, context->laneSubParameter[lane]); // the zone row selects it
        return true;
    }

    bool editDelete()
    {
        const int lane = pick(14);
        PtZone* zone = usedZone(row(lane));
        if (zone == nullptr) return false;
        select(lane, zone, pick(8));
        // Built while the zone is still in use; freeZone comes after it.
        push(new KvCommandParameterZoneDelete(*context, row(lane), zone));
        row(lane).freeZone(*zone);
        return true;
    }

    bool editMove()
    {
        const int lane = pick(14);
        PtEffectRow& r = row(lane);
        PtZone* zone = usedZone(r);
        if (zone == nullptr) return false;
        select(lane, zone, pick(8));
        // Free steps next to the zone it may grow into, or one step less.
        int first = int(zone->start.load());
        int last = int(zone->end.load());
        // For a zone on steps 4 to 6, a draw of 0 with step 3 free gives 3 to 6. Otherwise a free
        // step 7 gives 4 to 7, and with no room there it shrinks to 4 to 5. A one-step zone that
        // can't grow is given up before anything is pushed.
        if (pick(2) == 0 && first > 0 && r.findZone(first - 1) == nullptr)
            --first;
        else if (last < 31 && r.findZone(last + 1) == nullptr)
            ++last;
        else if (last > first)
            --last;
        else
            return false;
        auto* command = new KvCommandParameterZonePosition(*context, r, zone);
        push(command);
        zone->start = uint64_t(first);
        zone->end = uint64_t(last);
        // Asked only after the new bounds are written, since the command compares against the
        // model. It is on the undo stack whatever the answer.
        return !command->isUnchanged();
    }

    bool editClearRow()
    {
        const int lane = pick(14);
        if (row(lane).usedZoneCount() == 0) return false;
        select(lane, nullptr, pick(8));
        push(new KvCommandZoneContainerBackup(*context, row(lane)));
        row(lane).clearRowZones(true);
        return true;
    }

    bool editCurve()
    {
        const Target t = target();
        push(new KvCommandZoneContainerParameterBackup(*context, *t.row, t.parameter));
        PtZone& zone = t.zone ? *t.zone : t.row->zones[PtEffectRow::defaultSlot];
        // All steps are filled before the type below switches the parameter to them.
        for (auto& step : zone.params[t.parameter].steps)
            step = unit();
        zone.params[t.parameter].type = uint8_t(ModulationType::Stepsequencer);
        return true;
    }

    // Members are destroyed in reverse order, so the client goes before the sink, the host and the
    // temporary home it was built on.
    KvTempHome home;
    KvFakeHost host;
    KvRecordingMessageSink messages;
    std::unique_ptr<KvUniClient> client;
    // engine and context are borrowed from the client and are valid only as long as it lives.
    PtPatternEngine* engine = nullptr;
    PtGuiHelper* context = nullptr;
    std::mt19937 rng;
    std::vector<uint32_t> loadable;
    bool recordBefore = false;
    bool modelOnly = false;
    // Has an effect only together with recordBefore, since markBefore returns early without it.
    bool recordEach = false;
    bool marked = false;
    std::vector<uint32_t> before;
    /// With recordEach, the state before each edit.
    std::vector<std::vector<uint32_t>> befores;

private:
    /// Zones in every third row of pattern 0 and in other rows of pattern 1, with a
    /// loop and a rate each, and values that differ from the defaults.
    void populate()
    {
        for (int p = 0; p < 2; ++p)
        {
            // Pattern 0 gets lanes 0, 3, 6 and so on, pattern 1 lanes 1, 4, 7 and so on.
            for (int lane = p; lane < PtPatternEngine::laneCount; lane += 3)
            {
                PtEffectRow& r = engine->rows[p][lane];
                for (int start = lane % 4; start < 30; start += 7 + p)
                {
                    PtZone* zone = r.findOrCreateZone(start);
                    // Given these lanes, the end is start + 1 in pattern 0 and start + 3 in
                    // pattern 1. Starts lie 7 or 8 steps apart, so zones never overlap: lane 3 of
                    // pattern 0 gets 3 to 4, 10 to 11, 17 to 18 and 24 to 25. No end passes step
                    // 30.
                    zone->end = uint64_t(start + 1 + (lane + p) % 3);
                    for (int k = 0; k < PtZone::parameterSlots; ++k)
                        zone->params[k].value = float((start + k + lane) % 10) / 10.0f;
                }
            }
            // Pattern 0 loops from 0 to 16 at rate index 2, pattern 1 from 2 to 20 at rate index
            // 3.
            engine->loopStart[p] = p * 2;
            engine->loopEnd[p] = 16 + p * 4;
            engine->rateIndex[p] = float(p + 2);
        }
        engine->selectPattern(0);
    }
};
