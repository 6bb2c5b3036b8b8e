/*
 * Resets, copies, checks, loads and saves a zone: its span of steps, its parameter records and
 * their option bytes. read stores the range and options as it finds them, so hasValidRange and
 * clampOptions are for the caller to apply afterwards. Neither copying nor reading touches the id,
 * so filling a zone does not publish it.
 */
#include "core/model/PtZone.h"

#include "core/chunk/KvChunk.h"

void PtZone::reset()
{
    start = 0;
    end = 0;
    id = 0;
    for (auto& record : params)
        record.reset();
    for (auto& option : options)
        option = noMenu;
    reservedByte = 0;
    refreshFlag = 0;
}

void PtZone::assignParametersFrom(const PtZone& other)
{
    for (int k = 0; k < parameterSlots; ++k)
    {
        params[k].copyModulationFrom(other.params[k]);
        options[k] = other.options[k];
    }
    reservedByte = other.reservedByte;
}

void PtZone::assignContentFrom(const PtZone& other)
{
    start = other.start;
    end = other.end;
    assignParametersFrom(other);
}

bool PtZone::hasValidRange() const
{
    const auto first = int64_t(start.load());
    const auto last = int64_t(end.load());
    return first >= 0 && first <= last && last <= 31;
}

void PtZone::clampOptions(const PtZoneLimits& limits)
{
    for (int k = 0; k < parameterSlots; ++k)
    {
        const uint8_t choice = options[k];
        const uint8_t size = limits.menuSize[k];
        // With a menu of 4, choice 3 stays and 4 falls back to 0; bytes from 0x80 up, noMenu among
        // them, become noMenu.
        if (choice >= 0x80 || size == 0)
            options[k] = noMenu;
        else if (choice >= size)
            options[k] = 0;
    }
}

bool PtZone::read(KvChunk& chunk, bool skipRange, float sampleRate)
{
    if (!skipRange)
    {
        start = uint64_t(int64_t(chunk.readInt()));
        end = uint64_t(int64_t(chunk.readInt()));
    }
    reservedByte = uint8_t(chunk.readInt());
    bool complete = true;
    for (int k = 0; k < parameterSlots; ++k)
    {
        // The read stands left of && so that every record is consumed, keeping the stream in step,
        // even after one has failed.
        complete = params[k].read(chunk, sampleRate) && complete;
        options[k] = uint8_t(chunk.readInt());
    }
    return complete && !chunk.hasError();
}

void PtZone::write(KvChunk& chunk, bool skipRange) const
{
    if (!skipRange)
    {
        chunk.writeInt(uint32_t(start.load()));
        chunk.writeInt(uint32_t(end.load()));
    }
    chunk.writeInt(uint32_t(int32_t(int8_t(reservedByte.load()))));
    for (int k = 0; k < parameterSlots; ++k)
    {
        params[k].write(chunk);
        chunk.writeInt(uint32_t(int32_t(int8_t(options[k].load()))));
    }
}
