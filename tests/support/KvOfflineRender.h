#pragma once
// Offline renders as a user makes them: zones placed with ptdemo, the state rendered
// through the built bundle (PT_BINARY_DIR) by pthost (at 120 BPM unless told) into a WAV
// file.
#include "tools/KvAudioFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

/// A file in the build tree.
inline std::string kvBinary(const std::string& name)
{
    const char* dir = std::getenv("PT_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

/// Runs a command with its output hidden; true when it succeeded.
inline bool kvRun(const std::string& command)
{
    return std::system((command + " > /dev/null").c_str()) == 0;
}

/// Places the zones (ptdemo arguments), renders the input at its own rate and the host's
/// tempo and returns the output; `name` keeps the files of one render apart from the others.
inline KvStereoAudio kvRenderZones(const std::string& name, const std::string& zones,
                                   const KvStereoAudio& in, double tempo = 120.0)
{
    const std::string dir = testing::TempDir();
    const std::string state = dir + name + ".state";
    const std::string inPath = dir + name + "-in.wav";
    const std::string outPath = dir + name + "-out.wav";
    KvStereoAudio out;
    std::string error;
    EXPECT_TRUE(kvRun(kvBinary("tools/ptdemo") + " " + zones + " " + state));
    EXPECT_TRUE(writeAudioFile(inPath, in, error)) << error;
    EXPECT_TRUE(kvRun(kvBinary("tools/pthost") + " --plugin " + kvBinary("Parvatone2.vst3") +
                      " --in " + inPath + " --out " + outPath + " --rate " +
                      std::to_string(int(in.sampleRate)) + " --tempo " + std::to_string(tempo) +
                      " --state " + state));
    EXPECT_TRUE(readAudioFile(outPath, out, error)) << error;
    return out;
}
