#pragma once
// Headless GUI harness: a KvFrame on a headless window, a fake millisecond clock,
// synthetic mouse, wheel and keys, a manual idle tick, renders written as PNG
// into the build folder (test artefacts).

#include "gui/KvFrame.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/KvClock.h"
#include "gui/base/KvHeadlessWindow.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

/// The fonts the bundle ships, so text renders and measures the same in every test.
inline void kvUseBundleFonts()
{
    const char* bin = std::getenv("PT_BINARY_DIR");
    if (bin) KvFonts::setResourceFolder(std::string(bin) + "/Parvatone2.vst3/Contents/Resources");
}

/// Where tests keep their images.
inline std::string kvArtefactPath(const std::string& name)
{
    const char* bin = std::getenv("PT_BINARY_DIR");
    std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / "test-artefacts";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

class KvFakeClock
{
public:
    KvFakeClock() { previous = setClockSource(&read); }
    ~KvFakeClock() { setClockSource(previous); }
    static int64_t read() { return now; }
    static inline int64_t now = 1000;

private:
    KvClockSource previous;
};

class KvGuiHarness
{
public:
    explicit KvGuiHarness(int32_t width = 400, int32_t height = 300,
                          KvFrameEditor* editor = nullptr)
    {
        kvUseBundleFonts();
        frame = std::make_unique<KvFrame>(CRect(0, 0, width, height), editor);
        auto w = std::make_unique<KvHeadlessWindow>();
        window = w.get();
        frame->open(std::move(w));
    }

    /// Advances the fake clock and runs one idle pass.
    void tick(int64_t ms = 25)
    {
        KvFakeClock::now += ms;
        frame->idle();
    }
    int32_t press(int32_t x, int32_t y, int32_t buttons = kLButton, int32_t index = 0)
    {
        CPoint p(x, y);
        return frame->onMouseDown(p, buttons, index);
    }
    int32_t release(int32_t x, int32_t y, int32_t buttons = kLButton, int32_t index = 0)
    {
        CPoint p(x, y);
        return frame->onMouseUp(p, buttons, index);
    }
    int32_t move(int32_t x, int32_t y, int32_t buttons = 0, int32_t index = 0)
    {
        window->mouse = CPoint(x, y);
        window->mouseKnown = true;
        CPoint p(x, y);
        return frame->onMouseMoved(p, buttons, index);
    }
    bool wheel(int32_t x, int32_t y, float distance, int32_t buttons = 0)
    {
        return frame->onWheel(CPoint(x, y), distance, buttons);
    }
    bool key(int32_t character, uint8_t virt = 0, uint8_t modifier = 0)
    {
        VstKeyCode k{character, virt, modifier};
        return frame->platformKeyDown(k);
    }
    /// Everything drawn afresh into the back buffer.
    COffscreenContext& render()
    {
        frame->invalid();
        window->update();
        return *frame->getBackBuffer();
    }
    bool writePng(const std::string& name) { return render().writePng(kvArtefactPath(name)); }

    KvFakeClock clock;
    std::unique_ptr<KvFrame> frame;
    KvHeadlessWindow* window = nullptr;
};
