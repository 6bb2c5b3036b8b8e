// The editor changes zones, records, loops, swing and lane switches while the audio
// thread plays them; nothing may be read out of range or half-written (ASan and TSan).

#include "support/PtEngineFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(PatternEngineThreads, EditsWhileTheAudioThreadPlays)
{
    PtEngineFixture f;
    PtPatternEngine& e = *f.engine;
    // Half a slot is added so the value falls in the middle of index 4 out of eleven: 4.5 / 11 is
    // about 0.409.
    e.setPatternResolution(4 * 0.09090909f + 0.04545455f); // 1/32: many step changes
    f.context->applyTempo(400.0);
    f.context->playing = 1.0f;
    std::atomic<bool> stop{false};

    std::thread audio(
        [&]
        {
            std::vector<float> left(333), right(333);
            long long position = 0;
            for (int block = 0; block < 3000; ++block)
            {
                std::fill(left.begin(), left.end(), 0.5f);
                std::fill(right.begin(), right.end(), -0.5f);
                f.context->ppqPosition = double(position) / f.context->samplesPerBeat;
                e.processPatternBlock(left.data(), right.data(), 333);
                position += 333;
                // The spies log their calls, so without this the logs would grow over 3000 blocks.
                for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
                    f.spy(lane).calls.clear();
            }
            stop = true;
        });

    // A fixed seed repeats the same sequence of edits, though not how the threads interleave. The
    // low bits of such a generator have short cycles, hence the shift by 8.
    unsigned x = 12345;
    auto next = [&x](unsigned n)
    {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % n;
    };
    while (!stop)
    {
        const int lane = int(next(PtPatternEngine::laneCount));
        PtEffectRow& row = e.rows[0][lane];
        switch (next(6))
        {
        case 0:
            if (PtZone* z = row.findOrCreateZone(int(next(32))))
            {
                // Reaches up to five steps past the start, so a zone starting at 31 can end at 36,
                // beyond the row.
                z->end = z->start + next(6);
                z->params[next(8)].setAttribute(0, float(next(11)), 44100.0f);
            }
            break;
        case 1:
            // Written whether or not the slot is used; the end can lie before the start or reach
            // 39.
            row.zones[next(32)].end = next(40);
            break;
        case 2:
            row.clearRowZones(next(2) == 0);
            break;
        case 3:
            e.laneOn[lane] = next(2) ? 1.0f : 0.0f;
            e.swing = float(next(100)) / 99.0f;
            break;
        case 4:
            e.loopStart[0] = int32_t(next(8));
            e.loopEnd[0] = int32_t(next(33)); // possibly empty or reversed
            break;
        default:
            row.zones[next(32)].params[next(8)].steps[next(32)] = float(next(5));
            break;
        }
        std::this_thread::yield();
    }
    // The thread holds references to the fixture and the flag, so it must finish before they are
    // destroyed.
    audio.join();
    SUCCEED();
}
