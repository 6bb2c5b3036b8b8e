#include "bench/KvBundleBench.h"

#include "core/model/PtLaneKinds.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

std::string kvBuildDir()
{
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string exe(path, n > 0 ? size_t(n) : 0);
    exe = exe.substr(0, exe.rfind('/')); // .../bench
    return exe.substr(0, exe.rfind('/'));
}

namespace
{
std::vector<uint8_t> writeAllLanesState(bool modulated)
{
    const std::string file = "/tmp/pt-bench-" + std::to_string(getpid()) + ".state";
    std::string command = kvBuildDir() + "/tools/ptdemo";
    for (int lane = 0; lane < ptLaneKindCount; ++lane)
    {
        const std::string l = std::to_string(lane);
        command += " --zone " + l + ":0-7";
        if (modulated) command += " --modulate " + l + ":0=6 --modulate " + l + ":1=4";
    }
    command += " " + file + " > /dev/null";
    std::vector<uint8_t> state;
    if (std::system(command.c_str()) == 0)
    {
        std::ifstream in(file, std::ios::binary);
        state.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(file.c_str());
    return state;
}
} // namespace

const std::vector<uint8_t>& kvAllLanesState(bool modulated)
{
    static const std::vector<uint8_t> plain = writeAllLanesState(false);
    static const std::vector<uint8_t> withModulation = writeAllLanesState(true);
    return modulated ? withModulation : plain;
}
