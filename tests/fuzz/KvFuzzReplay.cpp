// Outside fuzzing builds every fuzz target is also a plain test: this main feeds it
// each seed input once, so the targets keep compiling and their seeds keep passing
// (under ASan/UBSan too).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    int inputs = 0;
    for (int i = 1; i < argc; ++i)
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(argv[i], ec))
        {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            bytes.push_back(0); // never a null pointer, even for an empty file
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size() - 1);
            ++inputs;
        }
    }
    // The empty input (as libFuzzer gives it: a valid pointer) and a short garbage one.
    const std::uint8_t garbage[] = {0xff, 0x00, 0x13, 0x37, 0x80, 0x7f, 0x01};
    LLVMFuzzerTestOneInput(garbage, 0);
    LLVMFuzzerTestOneInput(garbage, sizeof(garbage));
    std::printf("replayed %d seed inputs\n", inputs);
    return 0;
}
