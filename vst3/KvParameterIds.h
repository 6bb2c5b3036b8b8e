#pragma once
// The host parameter IDs of the adapter's own parameters; the core's are its indexes
// 0..122. Hosts store these numbers in their sessions: they never change.
#include "pluginterfaces/vst/vsttypes.h"

constexpr Steinberg::Vst::ParamID kStartStopTag = 0;
constexpr Steinberg::Vst::ParamID kBypassTag = 10000;
constexpr Steinberg::Vst::ParamID kProgramChangeTag = 20000;
constexpr Steinberg::Vst::ParamID kMidiControllerTagBase = 30000;
constexpr Steinberg::Vst::ParamID kAftertouchTag = kMidiControllerTagBase + 128;
constexpr Steinberg::Vst::ParamID kPitchbendTag = kMidiControllerTagBase + 129;
