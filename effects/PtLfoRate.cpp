/*
 * Formats a rate as text without keeping state; the option picks between row lookup and a computed
 * period.
 */
#include "effects/PtLfoRate.h"

#include "core/effect/KvParameterTable.h"
#include "core/effect/KvSystemInfo.h"

double ptLfoPeriodMilliseconds(float value, const KvSystemInfo& host)
{
    // Whole samples first, then whole milliseconds: at 48000 Hz, value 1 gives 484 samples, then
    // 10.
    const int32_t samples = kvTruncate((1.0001f - 0.99f * value) * host.sampleRate);
    return double(kvTruncate(float(samples) * 1000.0f / host.sampleRate));
}

void ptFormatLfoRate(const KvNoteValueList& rows, int option, float value, const KvSystemInfo& host,
                     char* out, std::size_t size)
{
    // Any other option leaves out unwritten.
    if (option == 0)
        kvCopyText(rows.rowAt(value).name, out, size);
    else if (option == 1)
        kvFormatMilliseconds(ptLfoPeriodMilliseconds(value, host), out, size);
}
