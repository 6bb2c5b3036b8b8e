#pragma once
// What a plug-in instance sounds like now: its host state, as a DAW saves it, rendered
// through the built bundle by pthost.
#include "tools/KvAudioFile.h"
#include "tools/KvTestHost.h"

#include "support/KvOfflineRender.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

/// `source` gives pthost its input ("--generate noise", "--in FILE --rate 48000", ...);
/// `name` keeps the files of one render apart from the others.
inline KvStereoAudio kvRenderHostState(KvTestHost& plugin, const std::string& name,
                                       const std::string& source)
{
    std::vector<uint8_t> state;
    EXPECT_TRUE(plugin.getState(state));
    const std::string dir = testing::TempDir();
    const std::string statePath = dir + name + ".state";
    const std::string out = dir + name + ".wav";
    std::ofstream(statePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(state.data()), std::streamsize(state.size()));
    EXPECT_TRUE(kvRun(kvBinary("tools/pthost") + " --plugin " + kvBinary("Parvatone2.vst3") + " " +
                      source + " --state " + statePath + " --out " + out));
    KvStereoAudio audio;
    std::string error;
    EXPECT_TRUE(readAudioFile(out, audio, error)) << error;
    return audio;
}

/// Left then right, as bytes: two renders compared bit for bit (a WAV file's header
/// carries a time stamp, so the files themselves differ).
inline std::vector<char> kvSampleBytes(const KvStereoAudio& audio)
{
    std::vector<char> bytes(reinterpret_cast<const char*>(audio.left.data()),
                            reinterpret_cast<const char*>(audio.left.data() + audio.left.size()));
    bytes.insert(bytes.end(), reinterpret_cast<const char*>(audio.right.data()),
                 reinterpret_cast<const char*>(audio.right.data() + audio.right.size()));
    return bytes;
}
