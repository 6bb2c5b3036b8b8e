#pragma once
// For benchmarks that load the built bundle as a host does: where the build put it, and
// states written by the build's own ptdemo.

#include <cstdint>
#include <string>
#include <vector>

/// The build folder (the one holding bench/, tools/ and Parvatone2.vst3).
std::string kvBuildDir();

/// ptdemo's state with a zone over the whole default loop on every lane; with modulated,
/// each zone's first parameter follows a sine LFO and its second the envelope follower,
/// as in the engine's all-lanes benchmark. Empty when ptdemo fails. The arguments are in
/// KvAllLanesArguments.h.
const std::vector<uint8_t>& kvAllLanesState(bool modulated = false);
/// The same zones with three parameters of every lane on sine LFOs of their own speeds.
const std::vector<uint8_t>& kvAllLanesMovingState();
