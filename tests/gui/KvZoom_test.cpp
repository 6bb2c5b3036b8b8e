// The editor's zoom without a display: DPI factors of fake screens, labels and
// stored values in single precision, the start from stored factors, the zoom keys,
// a host that refuses the size, host kind 2's one-shot size adoption, and the
// window's scale and damage on a headless window.
#include "core/plugin/AudioEffectX.h"
#include "gui/KvControl.h"
#include "gui/KvFrame.h"
#include "gui/KvGuiEditor.h"
#include "gui/KvZoom.h"
#include "gui/base/KvHeadlessWindow.h"
#include "platform/KvRegistry.h"

#include "support/KvGuiHarness.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
KvScreenSize screen(int32_t w, int32_t h)
{
    return {true, w, h};
}

// A value that can't be read comes back as -1, which none of the expected factors equals, so a
// missing entry fails the comparison instead of passing as 0.
float stored(const char* name)
{
    int32_t v = 0;
    return readRegistryInt(name, v) ? float(v) : -1.0f;
}

// The host side of the core: answers "sizeWindow" and records the sizes asked for.
class Host : public AudioEffectX
{
public:
    Host() : AudioEffectX(nullptr, 1, 0) {}
    void processReplacing(float**, float**, int32_t) override {}
    bool canHostDo(char* text) override { return std::strcmp(text, "sizeWindow") == 0; }
    // The size is recorded before the answer is given, so refused requests show up in sizes too.
    bool sizeWindow(int32_t w, int32_t h) override
    {
        sizes.push_back({w, h});
        return accept;
    }
    std::vector<std::pair<int32_t, int32_t>> sizes;
    bool accept = true;
};

// An editor with a base size of 2048 x 1440 and no views. Its size is read back through getRect.
class ZoomEditor : public KvGuiEditor
{
public:
    // The start reads stored factors, so a test must create its KvTempHome before this editor. The
    // screen is passed in to keep the result independent of the machine's display.
    ZoomEditor(AudioEffect* e, KvScreenSize s) : KvGuiEditor(e, 2048, 1440)
    {
        initZoom(2048, 1440, s);
    }
    void buildFrame(KvFrame*) override {}
    int32_t rectWidth()
    {
        ERect* r = nullptr;
        getRect(&r);
        return r->right - r->left;
    }
    int32_t rectHeight()
    {
        ERect* r = nullptr;
        getRect(&r);
        return r->bottom - r->top;
    }
};

// The arguments come in a different order from VstKeyCode's fields, where the character is first.
// Only the '0' key needs a character.
VstKeyCode key(uint8_t virt, uint8_t modifier, int32_t character = 0)
{
    return VstKeyCode{character, virt, modifier};
}
} // namespace

TEST(KvZoom, DpiFactorOfFakeScreens)
{
    // Both sides count: at 7000 wide, a height of 3000 gives 2 but 2500 gives 1. The pairs around
    // a limit differ by one pixel, as 6144 and 6145 do. Dropping below 2048 x 1440 on either side
    // gives 0.5, and below 1024 x 720 gives 0.25.
    const struct
    {
        int32_t w, h;
        float dpi;
    } cases[] = {
        {3840, 2097, 1.0f},     {6144, 3000, 1.0f},  {6145, 3000, 2.0f},  {7000, 3000, 2.0f},
        {7000, 2500, 1.0f},     {10239, 5000, 2.0f}, {10240, 5000, 3.0f}, {10240, 4000, 1.5f},
        {2560, 1600, 1.0f},     {2048, 1440, 1.0f},  {1920, 1080, 0.5f},  {2560, 1400, 0.5f},
        {2047, 1440, 0.5f},     {1023, 1000, 0.25f}, {1900, 719, 0.25f},  {1024, 720, 0.5f},
        {100000, 60000, 5.75f}, // bounded so that 200 % still fits a 16-bit side
    };
    // Exact comparison works because each expected factor is a multiple of a quarter, which a
    // float holds without rounding.
    for (const auto& c : cases)
        EXPECT_EQ(KvEditorZoom::dpiFactorFor(2048, 1440, screen(c.w, c.h)), c.dpi)
            << c.w << " x " << c.h;
    EXPECT_EQ(KvEditorZoom::dpiFactorFor(2048, 1440, KvScreenSize{}), 1.0f);
}

TEST(KvZoom, EveryOfferedFactorLeavesRoomForTheHostsWindow)
{
    // Work areas as a window manager publishes them (or the root window without one);
    // the zoom sees them less the host window's allowance.
    const struct
    {
        const char* name;
        int32_t w, h;
        float dpi;
        const char* largest; // the largest factor the keys and the menu offer
    } screens[] = {
        {"1366 x 768", 1366, 768, 0.25f, "190 %"},
        {"1920 x 1080, no window manager", 1920, 1080, 0.5f, "130 %"},
        {"1920 x 1080 with a 30-px panel", 1920, 1050, 0.5f, "130 %"},
        {"2560 x 1440", 2560, 1440, 0.5f, "180 %"},
        {"3840 x 2160", 3840, 2160, 1.0f, "140 %"},
    };
    for (const auto& c : screens)
    {
        // The DPI factor and the fit check both work on this reduced size, while the visibility
        // checks below add the allowance back and compare with the full work area.
        const KvScreenSize client = kvFullScreenClient(screen(c.w, c.h));
        KvTempHome home;
        KvEditorZoom z;
        z.initZoom(2048, 1440, client);
        EXPECT_EQ(z.dpiFactor, c.dpi) << c.name;
        std::string largest;
        // A factor of 0 marks the end of the list. The same index selects the label that belongs
        // to the factor.
        for (int32_t i = 0; z.zoomFactorAt(i) != 0.0f; ++i)
        {
            const float f = z.zoomFactorAt(i);
            const float s = f * z.dpiFactor;
            // Truncated like the editor's own scaled width. On the smallest screen, 190 % at DPI
            // factor 0.25 is a scale of 0.475, so 972 x 684.
            const int32_t w = int32_t(2048.0f * s), h = int32_t(1440.0f * s);
            const bool offered = z.zoomFitsScreen(f);
            // The factors rise with the index, so the last one offered is the largest.
            if (offered) largest = z.labels[size_t(i)];
            // What is offered is wholly visible inside the host's framed window.
            if (offered && f != 1.0f)
            {
                EXPECT_LE(w + kHostWindowAllowance.width, c.w) << c.name << " " << f;
                EXPECT_LE(h + kHostWindowAllowance.height, c.h) << c.name << " " << f;
            }
            // A stored factor opens as it is when offered, else at the DPI factor's 100 %.
            for (const bool force : {false, true})
            {
                // A fresh home for each start, so that neither a factor nor a "forceresize" left
                // by the previous round can affect it.
                KvTempHome again;
                // The stored value is the whole scale, DPI factor included, and loses its
                // fraction. 90 % at DPI factor 0.25 is 22.5 and is stored as 22, which reads back
                // as 88 %; the start must still arrive at the "90 %" entry.
                writeRegistryInt(z.storedFactorName(), int32_t(s * 100.0f));
                if (force) writeRegistryInt("forceresize", 1);
                KvEditorZoom start;
                start.initZoom(2048, 1440, client);
                const bool applied = start.currentLabel == z.labels[size_t(i)];
                EXPECT_EQ(applied, offered || force) << c.name << " " << f << " forced " << force;
                if (!applied)
                {
                    EXPECT_EQ(start.currentLabel, "100 %") << c.name << " " << f;
                }
            }
        }
        EXPECT_EQ(largest, c.largest) << c.name;
        // 100 % always opens, however small the screen.
        EXPECT_TRUE(z.zoomFitsScreen(1.0f)) << c.name;
    }
    // An allowance larger than the screen leaves no room rather than a negative one.
    const KvScreenSize tiny = kvFullScreenClient(screen(10, 10));
    EXPECT_EQ(tiny.width, 0);
    EXPECT_EQ(tiny.height, 0);
    EXPECT_FALSE(kvFullScreenClient(KvScreenSize{}).known);
}

TEST(KvZoom, WithoutADisplayTheScreenIsUnknown)
{
    const char* old = std::getenv("DISPLAY");
    // Copied because setenv may invalidate the string that getenv returned. Whether the variable
    // existed is decided by the pointer, so an unset DISPLAY is unset again rather than left
    // empty.
    const std::string saved = old ? old : "";
    setenv("DISPLAY", ":32767", 1); // no such server
    const KvScreenSize s = kvReadScreenSize();
    if (old)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
    EXPECT_FALSE(s.known);
    // An editor made in a render without an X server still starts, at 100 %.
    KvTempHome home;
    // On a known screen with enough room this value opens at 150 %, so a scale of 1 below shows
    // that the unknown screen made the start pass over it.
    writeRegistryInt("resizefactor1", 150);
    KvEditorZoom z;
    z.initZoom(2048, 1440, s);
    EXPECT_EQ(z.scale, 1.0f);
    EXPECT_TRUE(z.zoomFitsScreen(2.0f)); // nothing to check against
}

TEST(KvZoom, LabelsAndStoredValuesInSinglePrecision)
{
    KvTempHome home;
    // No initZoom here: the factors and labels must be there as soon as the object is constructed.
    const KvEditorZoom zoom;
    const std::vector<std::string> want = {"90 %",  "100 %", "110 %", "120 %", "130 %", "140 %",
                                           "150 %", "160 %", "170 %", "180 %", "190 %", "200 %"};
    EXPECT_EQ(zoom.zoomMenuEntries(), want);
    // The same labels computed in double differ, so the check above catches one.
    char text[16];
    // 0.9f lies slightly below 0.9. In double the product stays at 89.999998 and truncates to 89,
    // while in float it rounds to exactly 90.
    std::snprintf(text, sizeof text, "%d %%", int(double(0.9f) * 100.0));
    EXPECT_STREQ(text, "89 %");

    EXPECT_EQ(zoom.zoomFactorAt(0), 0.9f);
    EXPECT_EQ(zoom.zoomFactorAt(11), 2.0f);
    EXPECT_EQ(zoom.zoomFactorAt(12), 0.0f);
    EXPECT_EQ(zoom.zoomFactorAt(-1), 0.0f);

    KvEditorZoom z;
    z.initZoom(2048, 1440, screen(3840, 2400));
    ASSERT_TRUE(z.applyZoomFactor(1.3f));
    EXPECT_EQ(stored("resizefactor1"), 130.0f); // a double product stores 129
    EXPECT_EQ(z.currentLabel, "130 %");
    // 2048 x 1.3 is 2662.4, and the fraction is dropped.
    EXPECT_EQ(z.scaledWidth, 2662);
    EXPECT_EQ(z.blitMode, 2);
    // 200 % needs 4096 x 2880, more than this screen has, and still succeeds: applyZoomFactor
    // leaves the fit check to its callers.
    ASSERT_TRUE(z.applyZoomFactor(2.0f));
    EXPECT_EQ(stored("resizefactor1"), 200.0f);
    EXPECT_EQ(z.blitMode, 1);
    EXPECT_EQ(z.currentLabel, "200 %");
}

TEST(KvZoom, StartFromStoredFactors)
{
    // The stored value is a percentage of the base size and is divided by the DPI factor to get
    // the user's zoom: 60 at DPI factor 0.5 is 0.6 / 0.5 = 1.2. "forceresize" lifts the screen
    // check but not the range check, so 4096, -150 and 20 fall back to 100 % even when forced.
    const struct
    {
        const char* name;
        KvScreenSize screen;
        int32_t value; // "resizefactor%d" before the start, 0 = none
        bool force;
        float user;
        const char* label;
    } cases[] = {
        {"stored 150 at dpi 1", screen(3840, 2400), 150, false, 1.5f, "150 %"},
        {"stored 50 at dpi 0.5", screen(1920, 1080), 50, false, 1.0f, "100 %"},
        {"stored 60 at dpi 0.5", screen(1920, 1080), 60, false, 1.2f, "120 %"},
        {"nothing stored", screen(3840, 2400), 0, false, 1.0f, "100 %"},
        {"too large for the screen", screen(3840, 2097), 190, false, 1.0f, "100 %"},
        {"forced although too large", screen(3840, 2097), 190, true, 1.9f, "190 %"},
        {"beyond 200 %", screen(3840, 2400), 4096, true, 1.0f, "100 %"},
        {"negative", screen(3840, 2400), -150, true, 1.0f, "100 %"},
        {"below 25 %", screen(3840, 2400), 20, true, 1.0f, "100 %"},
        {"no display", KvScreenSize{}, 150, false, 1.0f, "100 %"},
        {"no display, forced", KvScreenSize{}, 150, true, 1.5f, "150 %"},
    };
    for (const auto& c : cases)
    {
        KvTempHome home;
        const float dpi = KvEditorZoom::dpiFactorFor(2048, 1440, c.screen);
        // The DPI factor is truncated in the name, so 0.5 uses "resizefactor0".
        const std::string name = "resizefactor" + std::to_string(int(dpi));
        // For 0 the entry is left out altogether, so the case covers a missing value, not a stored
        // zero.
        if (c.value) writeRegistryInt(name, c.value);
        if (c.force) writeRegistryInt("forceresize", 1);
        KvEditorZoom z;
        z.initZoom(2048, 1440, c.screen);
        EXPECT_FLOAT_EQ(z.userFactor(), c.user) << c.name;
        EXPECT_EQ(z.currentLabel, c.label) << c.name;
        EXPECT_EQ(z.scaledWidth, int32_t(2048.0f * z.scale)) << c.name;
        // The start writes the scale it applied.
        EXPECT_EQ(stored(name.c_str()), float(int32_t(z.scale * 100.0f))) << c.name;
    }

    KvTempHome home;
    // With "noresize" the start neither applies the stored factor, although 150 % would fit this
    // screen, nor overwrites it.
    writeRegistryInt("noresize", 1);
    writeRegistryInt("resizefactor1", 150);
    KvEditorZoom z;
    z.initZoom(2048, 1440, screen(3840, 2400));
    EXPECT_EQ(z.scale, 1.0f);
    EXPECT_EQ(z.dpiFactor, 1.0f);
    EXPECT_EQ(z.currentLabel, "100 %");
    EXPECT_EQ(stored("resizefactor1"), 150.0f); // nothing written
}

TEST(KvZoom, ZoomKeysStepThroughTheFactors)
{
    KvTempHome home;
    Host host;
    // Large enough for 4096 x 2880 at DPI factor 1, so the list of factors is what stops the keys,
    // not the screen.
    ZoomEditor editor(&host, screen(4200, 3000));
    ASSERT_EQ(editor.getZoom().userFactor(), 1.0f);
    // The rows build on each other, each starting from the zoom the previous one left. Modifier 4
    // or 8 alone makes a zoom key; 12 and 9 are left unhandled and must not change the zoom.
    const struct
    {
        VstKeyCode key;
        bool handled;
        float user;
    } steps[] = {
        {key(35, 8), true, 1.1f},     {key(35, 4), true, 1.2f}, {key(37, 8), true, 1.1f},
        {key(35, 12), false, 1.1f}, // Ctrl+Command is not a zoom key
        {key(35, 9), false, 1.1f},    {key(24, 8), true, 1.0f}, {key(37, 8), true, 0.9f},
        {key(37, 8), true, 0.9f}, // the end of the list: handled, nothing changes
        {key(0, 4, '0'), true, 1.0f},
    };
    for (auto s : steps)
    {
        EXPECT_EQ(editor.onKeyDown(s.key), s.handled)
            << int(s.key.virt) << "/" << int(s.key.modifier);
        EXPECT_FLOAT_EQ(editor.getZoom().userFactor(), s.user);
    }
    VstKeyCode plus = key(35, 8);
    // Ten steps lead from 100 % to 200 %, so the last two presses already run against the end of
    // the list.
    for (int i = 0; i < 12; ++i)
        editor.onKeyDown(plus);
    EXPECT_EQ(editor.getZoom().currentLabel, "200 %");
    const size_t asked = host.sizes.size();
    EXPECT_TRUE(editor.onKeyDown(plus));
    EXPECT_EQ(host.sizes.size(), asked); // at 200 % nothing is asked
    EXPECT_EQ(editor.rectWidth(), 4096);
    EXPECT_EQ(editor.rectHeight(), 2880);
    EXPECT_EQ(host.sizes.back(), std::make_pair(4096, 2880));
}

TEST(KvZoom, SetZoomBoundsFitAndRefusingHosts)
{
    KvTempHome home;
    Host host;
    ZoomEditor editor(&host, screen(3840, 2097));
    // 190 % needs 3891 x 2736 on a screen of 3840 x 2097.
    EXPECT_FALSE(editor.setZoom(1.9f, false)); // does not fit the screen
    EXPECT_EQ(editor.getZoom().scale, 1.0f);
    EXPECT_TRUE(editor.setZoom(1.9f, true));
    EXPECT_FLOAT_EQ(editor.getZoom().scale, 1.9f);
    // Shift+PageUp at 190 % asks for 380 %: beyond 200 % a forced zoom changes nothing.
    EXPECT_FALSE(editor.setZoom(3.8f, true));
    EXPECT_FLOAT_EQ(editor.getZoom().scale, 1.9f);
    EXPECT_TRUE(editor.setZoom(0.45f, true));
    EXPECT_FALSE(editor.setZoom(0.225f, true));
    EXPECT_FALSE(editor.setZoom(0.0f, true));
    EXPECT_FALSE(editor.setZoom(-1.0f, true));
    // Every ordered comparison with NaN is false, so a range check that only looks for values too
    // small or too large would let it through.
    EXPECT_FALSE(editor.setZoom(nanf(""), true));
    // None of the four refused calls may have moved the scale from 0.45.
    EXPECT_FLOAT_EQ(editor.getZoom().scale, 0.45f);

    host.accept = false;
    // The result is true even though the host refuses, so it doesn't tell whether the new size was
    // obtained. The fallback is 100 %, not the previous 45 %, and no second request follows: the
    // last recorded size is still the one for 140 %.
    EXPECT_TRUE(editor.setZoom(1.4f, false));
    EXPECT_EQ(host.sizes.back(), std::make_pair(2867, 2016)); // asked for 140 %
    EXPECT_EQ(editor.getZoom().scale, 1.0f);                  // refused: 100 %
    EXPECT_EQ(editor.rectWidth(), 2048);
    EXPECT_EQ(editor.rectHeight(), 1440);

    // Without a host behind it, the editor does not zoom.
    ZoomEditor lonely(nullptr, screen(3840, 2097));
    EXPECT_FALSE(lonely.setZoom(1.5f, false));
}

TEST(KvZoom, WindowFollowsTheZoomAndMapsPoints)
{
    KvTempHome home;
    kvUseBundleFonts();
    Host host;
    ZoomEditor editor(&host, screen(4200, 3000));
    auto owned = std::make_unique<KvHeadlessWindow>();
    // Kept because ownership moves into the editor at openWith; the pointer is used only until
    // close.
    KvHeadlessWindow* window = owned.get();
    ASSERT_TRUE(editor.openWith(std::move(owned)));
    EXPECT_EQ(editor.getFrame()->getViewSize(), CRect(0, 0, 2048, 1440));
    ASSERT_TRUE(editor.setZoom(1.5f, false));
    EXPECT_EQ(window->getScale().scaledWidth, 3072);
    EXPECT_EQ(window->getScale().mode, 2);
    EXPECT_EQ(editor.getFrame()->getViewSize(), CRect(0, 0, 2048, 1440)); // views stay at base
    editor.idle();
    ASSERT_FALSE(window->paintedWindow.empty());
    EXPECT_EQ(window->paintedWindow.back(), CRect(0, 0, 3072, 2160));

    // Emptied so that the next idle shows only the damage of the single rectangle.
    window->paintedWindow.clear();
    editor.getFrame()->invalidRect(CRect(10, 10, 20, 20));
    editor.idle();
    ASSERT_EQ(window->paintedWindow.size(), 1u);
    // Scaled by 1.5 alone the rectangle would run from 15 to 30. The repainted area must reach a
    // little further on each side, from 13 to 31.
    EXPECT_EQ(window->paintedWindow[0], CRect(13, 13, 31, 31));

    window->mouse = CPoint(301, 151);
    window->mouseKnown = true;
    CPoint where;
    ASSERT_TRUE(editor.getFrame()->getCurrentMouseLocation(where));
    // 301 / 1.5 is 200.67 and 151 / 1.5 is 100.67; window points are cut down to base coordinates,
    // not rounded.
    EXPECT_EQ(where, CPoint(200, 100));
    editor.close();
}

namespace
{
// Asks for the pointer three times in each idle call, so three of these make nine requests per
// pass.
class PointerPoller : public KvControl
{
public:
    explicit PointerPoller(KvFrame* f) : KvControl(CRect(0, 0, 10, 10), nullptr, 0, f) {}
    void onIdle(int32_t arg) override
    {
        for (int i = 0; i < 3; ++i)
            getKvFrame()->getCurrentMouseLocation(seen);
        KvControl::onIdle(arg);
    }
    CPoint seen;
};
} // namespace

TEST(KvZoom, OnePointerReadingServesAnIdlePass)
{
    KvTempHome home;
    kvUseBundleFonts();
    KvFrame frame(CRect(0, 0, 300, 200), nullptr);
    PointerPoller* pollers[3];
    // Taken by reference so that the assignment fills the array, which the checks below read.
    for (auto*& p : pollers)
        frame.addView(p = new PointerPoller(&frame));
    auto owned = std::make_unique<KvHeadlessWindow>();
    KvHeadlessWindow* window = owned.get();
    frame.open(std::move(owned));
    const KvWindowScale s = KvWindowScale::make(1.5f, 300, 200);
    ASSERT_TRUE(window->prepareScale(s));
    window->setScale(s);
    window->mouse = CPoint(30, 45);
    window->mouseKnown = true;
    frame.idle();
    const int first = window->mouseQueries;
    EXPECT_LE(first, 2); // the frame's own focus check and the controls share one
    // The last control sees the shared reading already mapped to base coordinates: 30 / 1.5 and 45
    // / 1.5.
    EXPECT_EQ(pollers[2]->seen, CPoint(20, 30));
    window->mouse = CPoint(60, 90);
    frame.idle();
    // The second pass costs as many queries as the first, so a reading is neither kept from one
    // pass to the next nor repeated for each control.
    EXPECT_EQ(window->mouseQueries, 2 * first);
    EXPECT_EQ(pollers[0]->seen, CPoint(40, 60)); // a new pass reads afresh
    CPoint outside;
    frame.getCurrentMouseLocation(outside); // outside a pass: a fresh reading
    EXPECT_EQ(window->mouseQueries, 2 * first + 1);
}

TEST(KvZoom, HostKindTwoAdoptsTheHostWindowOnce)
{
    // The parent's width picks the nearest factor: 2677 / 2048 is 1.307, so 130 %. A difference of
    // up to 20 px from the current width asks for nothing, while 30 px asks again even though the
    // nearest factor is still 100 %.
    const struct
    {
        const char* name;
        int32_t parentWidth;
        float user;  // afterwards
        size_t asks; // size requests made by the adoption
    } cases[] = {
        {"30 px narrower: the zoom is re-applied", 2048 - 30, 1.0f, 1},
        {"exactly 150 %", 3072, 1.5f, 1},
        {"within 20 px", 2048 - 20, 1.0f, 0},
        {"near 130 %", 2662 + 15, 1.3f, 1},
    };
    for (const auto& c : cases)
    {
        KvTempHome home;
        kvUseBundleFonts();
        Host host;
        ZoomEditor editor(&host, screen(4200, 3000));
        editor.setAdoptHostSizeOnce(true);
        auto owned = std::make_unique<KvHeadlessWindow>();
        KvHeadlessWindow* window = owned.get();
        window->parentWidth = 0; // not known at the first paint: the check waits
        ASSERT_TRUE(editor.openWith(std::move(owned)));
        editor.idle();
        // A pass without a known parent width must not use up the single adoption.
        EXPECT_TRUE(editor.getZoom().adoptHostSizeOnce) << c.name;
        window->parentWidth = c.parentWidth;
        // This height matches none of the expected zooms, so the width alone has to decide.
        window->parentHeight = 1000;
        editor.idle();
        // Counted after the adopting pass; the two further passes must not ask for the parent's
        // size again.
        const int queries = window->parentQueries;
        editor.idle();
        editor.idle();
        EXPECT_EQ(window->parentQueries, queries) << c.name << ": the check runs once";
        EXPECT_FLOAT_EQ(editor.getZoom().userFactor(), c.user) << c.name;
        EXPECT_EQ(host.sizes.size(), c.asks) << c.name;
        editor.close();
    }
}
