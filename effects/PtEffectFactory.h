#pragma once
// Creates the effect unit of a lane kind. The pattern engine creates its
// fourteen units through here, once, when it is built.

#include <cstdint>
#include <memory>

class KvEffect;
class KvSystemInfo;

inline constexpr int32_t kPtLaneKinds = 14;

/// The unit of lane kind 0..13 (Looper A, Looper B, Grain, Ring, Vinyl, Spectrum,
/// Tonalizer, Crush, Filter, Phaser, Modulation, Delay, Reverb, Level); null for
/// any other kind or without a host context. Off the audio thread.
std::unique_ptr<KvEffect> ptCreateLaneEffect(int32_t kind, KvSystemInfo* context);

/// Tail units keep being processed outside their zones: kinds 1, 2, 5, 10, 11, 12.
bool ptIsTailKind(int32_t kind);
