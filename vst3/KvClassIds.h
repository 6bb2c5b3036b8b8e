#pragma once
// Class IDs of the module's two classes and the MIDI controller names the
// edit controller titles its controller parameters with.
#include "pluginterfaces/base/funknown.h"
#include <cstdint>
#include <string>

// The core's four-character VST2 unique ID 'kvpt'.
constexpr uint32_t kKvUniqueId = 0x6B767074;
constexpr uint32_t kComponentIdPrefix = 0x565354;  // "VST"
constexpr uint32_t kControllerIdPrefix = 0x565345; // "VSE"

// Builds a class ID from a three-byte prefix, the VST2 unique ID and the nine
// letters of the lower-case product name, as 32 hex digits read back as four
// 32-bit words, so the textual ID is the same on every platform.
Steinberg::FUID classIdFromVst2Id(uint32_t prefix, uint32_t uniqueId, const char* name9);

const Steinberg::FUID& componentClassId();
const Steinberg::FUID& controllerClassId();

// 128 entries; empty for controller numbers without a name.
extern const char* const midiControllerNames[128];

// "Midi CC n (name)", or "Midi CC n" when the controller has no name.
std::string midiControllerTitle(int number);
