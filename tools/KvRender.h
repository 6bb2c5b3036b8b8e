#pragma once
// Renders a whole audio buffer through a test host block by block, with
// parameter changes and notes at absolute sample positions.
#include "tools/KvAudioFile.h"
#include "tools/KvTestHost.h"

struct KvTimedParameter
{
    int64_t sample = 0;
    Steinberg::Vst::ParamID id = 0;
    double value = 0.0;
};

struct KvTimedNote
{
    int64_t sample = 0;
    Steinberg::int16 pitch = 60;
    float velocity = 1.0f; // 0 = note off
    Steinberg::int16 channel = 0;
};

struct KvRenderOptions
{
    Steinberg::int32 blockSize = 512;
    std::vector<KvTimedParameter> parameters;
    std::vector<KvTimedNote> notes;
    // When set: the time spent inside the plug-in's process calls (steady clock; pin the
    // process to a quiet core for a CPU-time figure).
    double* processSeconds = nullptr;
    // Blocks paced to the sample rate, as a DAW plays: the transport runs as long as the
    // audio lasts (an editor shown meanwhile sees it move).
    bool realTime = false;
};

// Processes input into output (same length, same rate) on an active host.
bool kvRender(KvTestHost& host, const KvStereoAudio& input, const KvRenderOptions& options,
              KvStereoAudio& output, std::string& error);
