// The demo, saved and rendered through the built bundle, must stay the same to the bit
// until a change means to alter the sound or the stored state. When one does, run
// this test, check by ear that the new render is right, and put the printed values
// below in the same commit.
#include "support/KvBundleFixture.h"

#include "tools/KvRender.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr uint64_t kDemoStateHash = 0xcf69f09af38e6319ull;
constexpr uint64_t kDemoRenderHash = 0x769266d3df2f5471ull;

uint64_t fnv1a(const void* data, size_t size, uint64_t h = 14695981039346656037ull)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::vector<uint8_t> writeDemoState()
{
    const char* dir = std::getenv("PT_BINARY_DIR");
    const std::string path = testing::TempDir() + "golden-demo.state";
    const std::string command = std::string(dir ? dir : ".") + "/tools/ptdemo " + path;
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using GoldenRender = BundleTest;
} // namespace

TEST_F(GoldenRender, DemoStateAndRenderAreUnchanged)
{
    const std::vector<uint8_t> state = writeDemoState();
    ASSERT_GT(state.size(), 10u) << "ptdemo wrote no state";
    const uint64_t stateHash = fnv1a(state.data(), state.size());

    ASSERT_EQ(host->setState(state), Steinberg::kResultOk);
    start(48000.0, 512);
    KvStereoAudio in, out;
    // The README's install renders the same: the demo signal through one pass of the loop.
    ASSERT_TRUE(makeTestSignal("demo", 32.0, 48000.0, in));
    KvRenderOptions options;
    options.blockSize = 512;
    std::string error;
    ASSERT_TRUE(kvRender(*host, in, options, out, error)) << error;
    ASSERT_EQ(out.frames(), in.frames());
    uint64_t renderHash = fnv1a(out.left.data(), out.left.size() * sizeof(float));
    renderHash = fnv1a(out.right.data(), out.right.size() * sizeof(float), renderHash);

    EXPECT_EQ(stateHash, kDemoStateHash) << std::hex << "state hash 0x" << stateHash;
    EXPECT_EQ(renderHash, kDemoRenderHash) << std::hex << "render hash 0x" << renderHash;
}
