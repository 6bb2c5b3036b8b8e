#pragma once
// The envelope followers of several lanes run side by side: each follower's recurrence
// is serial, but the followers are independent, so their chains overlap.

#include "core/sequencer/PtLaneSlot.h"

#include <cstdint>

/// A follower waiting for its piece's input.
struct PtWaitingFollower
{
    PtLaneSlot::Follower* follower;
    const float* input;
    int32_t first, frames;
};

/// Followers that share first and frames, each over every second sample of its own input
/// from first to n: exactly the scalar recurrence of each, several at a time (four wide
/// where the processor has AVX, unless allowWide is false).
void ptFollowBatch(const PtWaitingFollower* const* batch, int count, int32_t first, int32_t n,
                   bool allowWide = true);
