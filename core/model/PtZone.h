#pragma once
// A span of steps on one lane during which the lane's effect plays, with one
// modulation record and one menu choice per parameter.

#include "core/base/KvHandOver.h"
#include "core/model/PtParameterData.h"

#include <atomic>
#include <cstdint>

class KvChunk;

/// What a lane accepts in a zone's option bytes: the menu size of each parameter
/// slot, 0 for a parameter without a menu (whose byte must be 0xFF).
struct PtZoneLimits
{
    uint8_t menuSize[8] = {128, 128, 128, 128, 128, 128, 128, 128};
};

class PtZone
{
public:
    static constexpr int parameterSlots = 8;
    static constexpr uint8_t noMenu = 0xFF;

    PtZone() = default;
    PtZone(const PtZone&) = default;
    PtZone& operator=(const PtZone&) = default;

    /// Back to a free slot with the records of a fresh row (links kept).
    void reset();

    /// The audio thread sees a zone only through a non-zero id, so the id is stored
    /// last, with release order, after range, records and options are complete.
    void publish(uint64_t newId) { id.store(newId, std::memory_order_release); }
    uint64_t liveId() const { return id.load(std::memory_order_acquire); }
    bool isUsed() const { return liveId() != 0; }
    void markFree() { id.store(0, std::memory_order_release); }

    /// Range, options and stored record fields from other; the records' run-time
    /// state and links stay (a playing zone keeps running). The id is not copied.
    void assignContentFrom(const PtZone& other);
    /// Records and options only (an effect preset, a zone copied in the editor).
    void assignParametersFrom(const PtZone& other);

    /// Zone record: [start, end,] reservedByte, then 8 x (parameter record, option).
    /// Reading fills this zone as stored (range sign-extended); the caller validates.
    bool read(KvChunk& chunk, bool skipRange, float sampleRate);
    void write(KvChunk& chunk, bool skipRange) const;

    /// Option bytes forced into the lane's menus (see PtZoneLimits).
    void clampOptions(const PtZoneLimits& limits);
    /// True when 0 <= start <= end <= 31.
    bool hasValidRange() const;

    KvRelaxed<uint64_t> start{0};
    KvRelaxed<uint64_t> end{0};
    KvRelaxed<uint64_t> id{0};
    PtParameterData params[parameterSlots];
    KvRelaxed<uint8_t> options[parameterSlots] = {noMenu, noMenu, noMenu, noMenu,
                                                  noMenu, noMenu, noMenu, noMenu};
    KvRelaxed<uint8_t> reservedByte{0};
    KvRelaxed<uint8_t> refreshFlag{0};
};
