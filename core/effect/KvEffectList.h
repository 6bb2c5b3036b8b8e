#pragma once

// The live effects of one plug-in instance, in construction order. Not owning:
// an effect appends itself when constructed and removes itself when destroyed,
// both off the audio thread.

#include <vector>

class KvEffect;

using KvEffectList = std::vector<KvEffect*>;

void addEffectListener(KvEffectList& list, KvEffect* effect);
/// Removes the first entry equal to effect, keeping the order; absent: no change.
void removeEffectListener(KvEffectList& list, KvEffect* effect);

// Broadcasts in list order. Block size and sample rate off the audio thread, with
// processing held out; tempo also on the audio thread, inside its block (no allocation).
void notifyBlockSizeChanged(KvEffectList& list);
void notifyTempoChanged(KvEffectList& list);
void notifySampleRateChanged(KvEffectList& list);
/// Off the audio thread: KvEffect::makeResident in list order.
void notifyMakeResident(KvEffectList& list);
