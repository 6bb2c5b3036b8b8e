// Copy and paste of whole patterns through the process-wide clipboard.

#include "core/sequencer/PtPatternClipboard.h"

#include "core/effect/PtSystemInfo.h"
#include "core/sequencer/PtPatternEngine.h"

#include <optional>

static_assert(PtPatternClipboard::laneCount == PtPatternEngine::laneCount);

PtPatternClipboard& PtPatternClipboard::shared()
{
    static PtPatternClipboard clipboard;
    return clipboard;
}

PtPatternClipboard::PtPatternClipboard()
{
    for (auto& laneRow : rows)
        laneRow.init();
}

bool PtPatternClipboard::holdsPattern(int32_t rateCount) const
{
    return loopStart >= 0 && loopStart < loopEnd && loopEnd <= PtEffectRow::stepCount &&
           rateIndex >= 0 && rateIndex < rateCount;
}

bool PtPatternEngine::copyPastePattern(int source, int destination)
{
    PtPatternClipboard& clipboard = PtPatternClipboard::shared();
    std::lock_guard<std::mutex> lock(clipboard.lock);
    if (destination == -1)
    {
        if (!validPatternIndex(source)) return false;
        // Only content travels: the clipboard's rows never link into an engine.
        for (int lane = 0; lane < laneCount; ++lane)
            clipboard.rows[lane].assignFrom(rows[source][lane]);
        clipboard.loopStart = loopStart[source];
        clipboard.loopEnd = loopEnd[source];
        clipboard.rateIndex = int32_t(rateIndex[source]);
        return true;
    }
    if (!validPatternIndex(destination) || !clipboard.holdsPattern(rateCount)) return false;

    // The audio thread must never play a zone of a half-pasted row.
    std::optional<KvStateWriteGuard> guard;
    if (handOver) guard.emplace(*handOver);
    // The clipboard may come from an instance running at another rate.
    const float sampleRate = hostContext->sampleRate;
    for (int lane = 0; lane < laneCount; ++lane)
    {
        PtEffectRow& target = rows[destination][lane];
        target.assignFrom(clipboard.rows[lane]);
        for (auto& zone : target.zones)
            for (auto& record : zone.params)
                record.updateEnvelopeCoefficients(sampleRate);
    }
    loopStart[destination] = clipboard.loopStart;
    loopEnd[destination] = clipboard.loopEnd;
    rateIndex[destination] = float(clipboard.rateIndex);
    if (destination == currentPattern) applyRate(destination, true);
    return true;
}
