// MIDI input of the plug-in core: conversion of the host's events, their execution at
// their sample inside the block, and the MIDI-learn table's edits.
#include "core/client/KvUniClient.h"
#include "core/presets/KvPresets.h"
#include "core/sequencer/PtPatternEngine.h"

#include <algorithm>
#include <mutex>

namespace
{
constexpr int32_t kAllNotesOffController = 123;
} // namespace

int32_t KvUniClient::processEvents(VstEvents* events)
{
    if (events == nullptr) return 1;
    const bool swapping = handOver.midiTableSwapping.load() != 0;
    const VstEventBlock& block = VstEventBlock::of(*events);
    for (int32_t i = 0; i < block.count(); ++i)
    {
        const VstEvent* event = block.events[i];
        if (event == nullptr || event->type != kVstMidiType) continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        const int32_t status = midi->midiData[0];
        // Data bytes index tables: anything past 7 bits is malformed input.
        const int32_t d1 = midi->midiData[1] & 0x7F;
        const int32_t d2 = midi->midiData[2] & 0x7F;
        const int32_t kind = status & 0xF0;
        int32_t type = KvMidiEvent::None;
        if (kind == 0x80 || (kind == 0x90 && d2 == 0))
            type = KvMidiEvent::NoteOff;
        else if (kind == 0xB0 && d1 == kAllNotesOffController && (status & 0x0F) == 0)
            type = KvMidiEvent::AllNotesOff;
        else if (kind == 0xB0)
            type = swapping ? KvMidiEvent::None : KvMidiEvent::Controller;
        else if (kind == 0xC0)
            type =
                swapping || ignorePrgChange != 0 ? KvMidiEvent::None : KvMidiEvent::ProgramChange;
        else if (kind == 0xE0)
            type = KvMidiEvent::PitchBend;
        else if (kind == 0xD0)
            type = swapping ? KvMidiEvent::None : KvMidiEvent::ChannelPressure;
        else if (kind == 0x90)
            type = KvMidiEvent::NoteOn;
        if (type != KvMidiEvent::None) midiQueue.queue(type, midi->deltaFrames, d1, d2);
    }
    return 1;
}

bool KvUniClient::queueMidiEvent(const KvMidiEvent& event)
{
    return midiQueue.queue(event);
}

int32_t KvUniClient::executeDueEvents()
{
    KvMidiEvent event;
    while (midiQueue.takeDue(event))
        executeMidiEvent(event);
    return framesToNextEffectiveEvent();
}

bool KvUniClient::takesTriggerNote(int32_t note) const
{
    const int32_t w = PatternTrig;
    return w > 0 && (w < 2 || (note >= 12 * w - 24 && note < 12 * w - 12));
}

bool KvUniClient::changesProcessing(const KvMidiEvent& event) const
{
    const int32_t d1 = event.data1 & 0x7F;
    switch (event.type)
    {
    case KvMidiEvent::NoteOn:
        return takesTriggerNote(d1);
    case KvMidiEvent::NoteOff:
        return d1 == triggerNote;
    case KvMidiEvent::AllNotesOff:
        return triggerNote >= 0;
    case KvMidiEvent::Controller:
    case KvMidiEvent::PitchBend:
        return true;
    default: // a program change only posts a request for the loader
        return false;
    }
}

int32_t KvUniClient::framesToNextEffectiveEvent() const
{
    // The block is cut only where an event changes what the engine does; events that
    // change nothing run (as no-ops) once the engine has passed them. Every event up to
    // the first effective one sees the state that holds until then.
    int64_t frames = 0;
    for (int32_t i = midiQueue.readPosition(), end = midiQueue.endPosition(); i < end; ++i)
    {
        const KvMidiEvent& event = midiQueue.at(i);
        frames += std::max(event.deltaFrames, 0);
        if (changesProcessing(event)) return int32_t(std::min<int64_t>(frames, kNoPendingEvent));
    }
    return kNoPendingEvent;
}

int32_t KvUniClient::elapseEventFrames(int32_t frames)
{
    midiQueue.elapse(frames);
    return executeDueEvents();
}

void KvUniClient::executeMidiEvent(const KvMidiEvent& event)
{
    // Records are built here from masked bytes, but the queue is public: mask again.
    const int32_t d1 = event.data1 & 0x7F;
    const int32_t d2 = event.data2 & 0x7F;
    PtPatternEngine* sequencer = getPatternEngine();
    switch (event.type)
    {
    case KvMidiEvent::NoteOn:
    {
        if (!takesTriggerNote(d1)) return;
        applyInternalClockRunning(true);
        triggerNote = d1;
        if (sequencer == nullptr) return;
        sequencer->selectPattern(d1 % PtPatternEngine::patternCount);
        // The host's "Pattern" follows, so its display and its next echo agree.
        parameterValues[3] = PtPatternEngine::patternHostValue(sequencer->currentPattern);
        return;
    }
    case KvMidiEvent::NoteOff:
        if (d1 != triggerNote) return;
        applyInternalClockRunning(false);
        triggerNote = -1;
        return;
    case KvMidiEvent::AllNotesOff:
        if (triggerNote >= 0) applyInternalClockRunning(false);
        return;
    case KvMidiEvent::Controller:
        if (handOver.midiTableSwapping.load() != 0) return;
        systemInfo.controllerValues[d1] = static_cast<float>(d2) / 127.0f;
        if (learnTarget.load(std::memory_order_acquire) >= 0)
        {
            midiAssignments.learn(d1, pendingLearnAssignment.load());
            pendingLearnAssignment.store(KvMidiAssignment::none());
            learnTarget.store(-1, std::memory_order_release);
        }
        // The patterns that are not playing take their values at the block's end.
        KvMidiLearn::applyController(*this, d1, d2, sequencer != nullptr);
        return;
    case KvMidiEvent::PitchBend:
        systemInfo.pitchBend =
            d2 >= 64 ? static_cast<float>(d2 - 64) / 63.0f : static_cast<float>(d2 - 64) / 64.0f;
        return;
    case KvMidiEvent::ProgramChange:
        if (programLoader != nullptr) programLoader->requestProgram(d1);
        return;
    default:
        return;
    }
}

void KvUniClient::armMidiLearn(const KvMidiAssignment& record, int32_t target)
{
    KvStateWriteGuard guard(handOver);
    // Learning appends on the audio thread: the room must be there before it is armed.
    midiAssignments.reserveLearnRoom();
    pendingLearnAssignment.store(KvMidiLearn::canonical(record, getPatternEngine()));
    learnTarget.store(target < 0 ? 0 : target, std::memory_order_release);
}

void KvUniClient::cancelMidiLearn()
{
    KvStateWriteGuard guard(handOver);
    learnTarget.store(-1, std::memory_order_release);
    pendingLearnAssignment.store(KvMidiAssignment::none());
}

int32_t KvUniClient::findMidiAssignment(const KvMidiAssignment& record)
{
    std::lock_guard<std::recursive_mutex> lock(handOver.stateWriterMutex);
    return midiAssignments.find(KvMidiLearn::canonical(record, getPatternEngine()));
}

void KvUniClient::removeMidiAssignment(const KvMidiAssignment& record)
{
    KvStateWriteGuard guard(handOver);
    midiAssignments.removeMatching(KvMidiLearn::canonical(record, getPatternEngine()),
                                   Midiperzone != 0);
}

void KvUniClient::clearMidiAssignments()
{
    KvStateWriteGuard guard(handOver);
    KvMidiTableSwap swap(handOver);
    midiAssignments.clear();
}

int32_t KvUniClient::replaceMidiAssignments(const std::vector<KvMidiAssignmentEntry>& entries)
{
    KvStateWriteGuard guard(handOver);
    KvMidiTableSwap swap(handOver);
    midiAssignments.clear();
    int32_t taken = 0;
    for (const KvMidiAssignmentEntry& e : entries)
        if (midiAssignments.append(e.controller, e.record)) ++taken;
    return taken;
}

std::vector<KvMidiAssignmentEntry> KvUniClient::copyMidiAssignments()
{
    std::vector<KvMidiAssignmentEntry> copy;
    std::lock_guard<std::recursive_mutex> lock(handOver.stateWriterMutex);
    copy.reserve(static_cast<std::size_t>(midiAssignments.totalSize()));
    midiAssignments.forEach([&](int32_t c, const KvMidiAssignment& r) { copy.push_back({c, r}); });
    return copy;
}
