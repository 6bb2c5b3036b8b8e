/*
 * Feeds a stereo buffer to the host in consecutive blocks and gathers what comes back. For each
 * block it queues the parameter changes and notes that fall inside it, copies the input into
 * scratch buffers, calls the host's process() and copies the result to the same position in the
 * output. The host must be set up for at least this block size.
 */
#include "tools/KvRender.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace Steinberg;

namespace
{
// The steady clock, not the thread's CPU clock: that one is a system call costing about
// a microsecond, which would count itself into every 64-frame block.
double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

bool kvRender(KvTestHost& host, const KvStereoAudio& input, const KvRenderOptions& options,
              KvStereoAudio& output, std::string& error)
{
    // With a block of zero the loop would never advance, so the size is at least 1.
    const int32 block = std::max(options.blockSize, int32(1));
    const size_t frames = input.frames();
    output.sampleRate = input.sampleRate;
    // Zeroed to full length up front, so after a failed block the unrendered rest is silence.
    output.left.assign(frames, 0.0f);
    output.right.assign(frames, 0.0f);
    const size_t room = size_t(block);
    std::vector<float> inL(room), inR(room), outL(room), outR(room);
    const auto began = std::chrono::steady_clock::now();
    for (size_t start = 0; start < frames; start += size_t(block))
    {
        // Each deadline counts from began, not from the previous block, so delays do not add up:
        // at 44100 Hz the block starting at 22050 waits until 0.5 s.
        if (options.realTime && input.sampleRate > 0)
            std::this_thread::sleep_until(
                began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(double(start) / input.sampleRate)));
        // The last block may be short: 1000 frames in blocks of 512 give 512 and 488.
        const int32 n = int32(std::min(frames - start, size_t(block)));
        const int64_t first = int64_t(start);
        const int64_t end = first + n;
        // The half-open range puts a change in one block only: sample 600 with blocks of 512 goes
        // to the second, at offset 88. Positions below 0 or at or past the input's length are not
        // sent.
        for (const KvTimedParameter& p : options.parameters)
            if (p.sample >= first && p.sample < end)
                host.parameterChanges().add(p.id, int32(p.sample - first), p.value);
        for (const KvTimedNote& note : options.notes)
        {
            if (note.sample < first || note.sample >= end) continue;
            const int32 offset = int32(note.sample - first);
            if (note.velocity > 0.0f)
                host.events().addNoteOn(offset, note.pitch, note.velocity, note.channel);
            else
                host.events().addNoteOff(offset, note.pitch, note.channel);
        }
        std::copy_n(input.left.begin() + long(start), n, inL.begin());
        std::copy_n(input.right.begin() + long(start), n, inR.begin());
        const float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        const double before = options.processSeconds ? nowSeconds() : 0.0;
        const bool processed = host.process(in, out, n) == kResultOk;
        if (options.processSeconds) *options.processSeconds += nowSeconds() - before;
        if (!processed)
        {
            error = "process failed at sample " + std::to_string(start);
            return false;
        }
        std::copy_n(outL.begin(), n, output.left.begin() + long(start));
        std::copy_n(outR.begin(), n, output.right.begin() + long(start));
    }
    return true;
}
