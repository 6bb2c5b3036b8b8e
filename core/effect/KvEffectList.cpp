/*
 * Keeps a plain list of effect pointers and passes each broadcast to its entries one after
 * another, on the calling thread.
 */
#include "core/effect/KvEffectList.h"

#include "core/effect/KvEffect.h"

#include <algorithm>

void addEffectListener(KvEffectList& list, KvEffect* effect)
{
    list.push_back(effect);
}

void removeEffectListener(KvEffectList& list, KvEffect* effect)
{
    auto it = std::find(list.begin(), list.end(), effect);
    if (it != list.end()) list.erase(it);
}

void notifyBlockSizeChanged(KvEffectList& list)
{
    // Handlers must not add or remove effects: changing the vector would invalidate this loop's
    // iterators.
    for (KvEffect* e : list)
        e->blockSizeChanged();
}

void notifyTempoChanged(KvEffectList& list)
{
    for (KvEffect* e : list)
        e->tempoChanged();
}

void notifySampleRateChanged(KvEffectList& list)
{
    for (KvEffect* e : list)
        e->sampleRateChanged();
}

void notifyMakeResident(KvEffectList& list)
{
    for (KvEffect* e : list)
        e->makeResident();
}
