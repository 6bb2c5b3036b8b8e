// A program with one planted fault per kind, built with the same flags as the tests.
// The sanitizer builds run it and pass only when the sanitizer stops it with a report:
// a finding that merely prints (a recoverable check, a missing option) fails them.
// The index and count come from the command line, so no compiler sees the fault.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
struct Record
{
    int slots[2]; // declared two, indexed further: the fault the event list once had
    int count;
};

int plantedIndex(const char* const* argv)
{
    return std::atoi(argv[2]);
}

int boundsFault(int index)
{
    Record records[2] = {{{1, 2}, 2}, {{3, 4}, 2}};
    return records[0].slots[index]; // index 2: inside the object, past the array
}

int heapFault(int index)
{
    int* block = new int[4]();
    const int value = block[index]; // index 4: one past the allocation
    delete[] block;
    return value;
}

int overflowFault(int value)
{
    return value + 2147483647; // signed overflow for any positive value
}

int raceFault(int rounds)
{
    int shared = 0; // written by two threads without a lock
    std::thread other(
        [&]
        {
            for (int i = 0; i < rounds; ++i)
                ++shared;
        });
    for (int i = 0; i < rounds; ++i)
        ++shared;
    other.join();
    return shared;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s bounds|heap|overflow|race N\n", argv[0]);
        return 2;
    }
    const int n = plantedIndex(argv);
    int result = 0;
    if (std::strcmp(argv[1], "bounds") == 0)
        result = boundsFault(n);
    else if (std::strcmp(argv[1], "heap") == 0)
        result = heapFault(n);
    else if (std::strcmp(argv[1], "overflow") == 0)
        result = overflowFault(n);
    else if (std::strcmp(argv[1], "race") == 0)
        result = raceFault(n);
    else
        return 2;
    // Reaching this line means the sanitizer let the fault pass.
    std::printf("planted %s fault went unreported (%d)\n", argv[1], result);
    return 0;
}
