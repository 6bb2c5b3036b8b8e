/*
 * Finds the build tree from the path of the running executable, runs that tree's ptdemo through
 * the shell with the lane arguments, and reads the state file it writes back into memory. Each
 * state is built once per process, on first request, and later callers share it by reference.
 */
#include "bench/KvBundleBench.h"

#include "bench/KvAllLanesArguments.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

std::string kvBuildDir()
{
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    // readlink adds no terminator, so its count sets the length; a failure gives an empty path.
    std::string exe(path, n > 0 ? size_t(n) : 0);
    exe = exe.substr(0, exe.rfind('/')); // .../bench
    return exe.substr(0, exe.rfind('/'));
}

namespace
{
std::vector<uint8_t> writeAllLanesState(KvLaneMotion motion)
{
    const std::string file = "/tmp/pt-bench-" + std::to_string(getpid()) + ".state";
    const std::string command =
        kvBuildDir() + "/tools/ptdemo" + kvAllLanesArguments(motion) + " " + file + " > /dev/null";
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
    // The first call runs ptdemo for both states, whichever one is asked for.
    static const std::vector<uint8_t> plain = writeAllLanesState(KvLaneMotion::plain);
    static const std::vector<uint8_t> withModulation = writeAllLanesState(KvLaneMotion::modulated);
    return modulated ? withModulation : plain;
}

const std::vector<uint8_t>& kvAllLanesMovingState()
{
    static const std::vector<uint8_t> moving = writeAllLanesState(KvLaneMotion::moving);
    return moving;
}
