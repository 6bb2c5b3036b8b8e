#pragma once
// The plug-in core as the preset files see it (KvPresets): whole states without the
// settings block, and the selected zone of a lane for effect presets.
//
// Threads: the UI thread, or the program-change loader; nothing here calls into the
// host or the GUI (KvPresets tells the UI thread to refresh).

#include "core/KvPresets.h"

class KvUniClient;

class KvCorePresetHost : public KvPresetHost
{
public:
    explicit KvCorePresetHost(KvUniClient& client) : client(client) {}

    bool applyPresetChunk(KvChunk& chunk, bool quiet) override;
    /// One storing pass into a growable chunk: word 0 ends equal to the cursor.
    bool writePresetState(KvChunk& chunk) override;
    bool writeEffectZone(int lane, KvChunk& chunk) override;
    bool applyEffectZone(int lane, KvChunk& chunk) override;
    std::string effectName(int lane) override;

private:
    KvUniClient& client;
};
