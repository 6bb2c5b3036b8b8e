#pragma once
// A small LV2 host for timing the open-source peers of our units the way our own
// benchmarks run: a chosen sample rate, working control settings (every control starts
// at its default, then the caller sets some by symbol) and real input. lv2bench feeds
// silence at default settings, which hides the real cost.

#include <memory>
#include <string>

class KvLv2Peer
{
public:
    KvLv2Peer();
    ~KvLv2Peer();
    KvLv2Peer(const KvLv2Peer&) = delete;
    KvLv2Peer& operator=(const KvLv2Peer&) = delete;

    /// Instantiates and activates the plug-in; false (with a reason) when it is missing.
    bool open(const std::string& uri, double sampleRate, int maxBlock, std::string& error);
    /// Sets an input control by its port symbol; false when there is none.
    bool set(const std::string& symbol, float value);
    /// Runs one block of stereo audio (out of place).
    void run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
             int frames);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
