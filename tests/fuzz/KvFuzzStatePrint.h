#pragma once
// Tells the state fuzzers, cheaply, whether a core still holds a given state, and
// puts it back. Writing the whole state after every input would cost far more than
// most inputs: every row without zones stores its default set when the tempo is
// above 0. The quick print is therefore the state written at tempo 0 plus the bytes
// of each row's default set; only when that differs does the exact comparison (the
// state as a host gets it) decide.

#include "core/chunk/KvChunk.h"
#include "core/client/KvUniClient.h"
#include "core/sequencer/PtPatternEngine.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

class KvFuzzStatePrint
{
public:
    using Loader = std::function<bool(const std::vector<std::uint32_t>& words)>;

    /// The state as a host gets it: settings included, uncompressed.
    static std::vector<std::uint32_t> fullWords(KvUniClient& client)
    {
        KvChunk chunk;
        client.writeState(chunk, true, false);
        const auto* words = reinterpret_cast<const std::uint32_t*>(chunk.bytes());
        return words ? std::vector<std::uint32_t>(words, words + chunk.cursor)
                     : std::vector<std::uint32_t>();
    }

    /// Takes the core's present state as the one to compare with and go back to.
    explicit KvFuzzStatePrint(KvUniClient& c) : client(c)
    {
        full = fullWords(client);
        quick = quickWords();
        forEachDefaultSet(
            [&](PtZone& zone)
            {
                const auto* at = reinterpret_cast<const unsigned char*>(&zone);
                defaultBytes.insert(defaultBytes.end(), at, at + sizeof(PtZone));
                defaultSets.push_back(zone);
            });
    }

    /// Cheap and sure when true; false may still be the same state.
    bool quickMatches() const { return defaultSetsMatch() && quickWords() == quick; }

    bool unchanged() const
    {
        // Run-time fields inside a default set may differ while the state does not.
        return quickMatches() || fullWords(client) == full;
    }

    /// Loads the taken state back through load. The cheap way first: the state stored
    /// at tempo 0 (it leaves the default sets alone), then the default sets copied in;
    /// the whole state only when that did not restore everything.
    bool restore(const Loader& load)
    {
        if (load(quick))
        {
            auto saved = defaultSets.begin();
            forEachDefaultSet([&](PtZone& zone) { zone.assignContentFrom(*saved++); });
            if (unchanged()) return true;
        }
        return load(full) && unchanged();
    }

private:
    std::vector<std::uint32_t> quickWords() const
    {
        const double tempo = client.systemInfo.tempo;
        client.systemInfo.tempo = 0.0;
        std::vector<std::uint32_t> words = fullWords(client);
        client.systemInfo.tempo = tempo;
        return words;
    }

    template <typename Visit> void forEachDefaultSet(Visit visit) const
    {
        if (PtPatternEngine* engine = client.getPatternEngine())
            for (auto& patternRows : engine->rows)
                for (auto& row : patternRows)
                    visit(row.zones[PtEffectRow::defaultSlot]);
    }

    bool defaultSetsMatch() const
    {
        const unsigned char* expected = defaultBytes.data();
        bool same = true;
        forEachDefaultSet(
            [&](const PtZone& zone)
            {
                same = same &&
                       std::memcmp(static_cast<const void*>(&zone), expected, sizeof(PtZone)) == 0;
                expected += sizeof(PtZone);
            });
        return same;
    }

    KvUniClient& client;
    std::vector<std::uint32_t> full, quick;
    std::vector<unsigned char> defaultBytes;
    std::vector<PtZone> defaultSets;
};
