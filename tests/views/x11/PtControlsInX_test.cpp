// The product controls in a real X server through the adapter's view, as a DAW shows
// them: a knob and a fader bound to host parameters, meters on the output peaks, a
// button with a context menu and the colour stripe. Real input from xdotool; the test
// host records the gestures; a musician's check that the fader at 0 gives the dry
// signal back, sample for sample.
#include "gui/x11/KvTestEditorInX.h"

#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvOptionMenu.h"
#include "views/KvProductArt.h"
#include "views/PtButton.h"
#include "views/PtFader.h"
#include "views/PtKnob.h"
#include "views/PtStrips.h"

#include "support/KvOfflineRender.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace
{
constexpr int32_t kDryWet = 1;
constexpr int32_t kSwing = 2;

// What a product view does with its controls' edits: the host hears a gesture, the
// value goes out as automation and into the model.
class ViewToHost : public CControlListener
{
public:
    explicit ViewToHost(KvUniClient* c) : client(c) {}
    void controlBeginEdit(CControl* c) override { client->beginEdit(c->getTag()); }
    void valueChanged(CControl* c) override
    {
        client->setParameterAutomated(c->getTag(), c->getValue());
    }
    void controlEndEdit(CControl* c) override { client->endEdit(c->getTag()); }
    KvUniClient* client;
};

// The product image with this id, or a flat stand-in of its size.
CBitmap* art(int32_t id, int32_t w, int32_t h)
{
    auto* b = new CBitmap(id);
    if (b->isLoaded()) return b;
    b->forget();
    b = new CBitmap(w, h);
    int32_t stride;
    uint8_t* p = b->lockPixels(stride);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            uint8_t* px = p + y * stride + x * 4;
            px[0] = uint8_t(120 + x % 100), px[1] = 160, px[2] = 90, px[3] = 255;
        }
    b->unlockPixels();
    return b;
}

class ControlsEditor : public KvTestEditor
{
public:
    explicit ControlsEditor(KvUniClient* c) : KvTestEditor(c), client(c), toHost(c) {}
    // The controls draw the editor's shared images, which live as long as the editor.
    ~ControlsEditor() override
    {
        for (CBitmap* b : shared)
            b->forget();
    }
    void buildFrame(KvFrame* f) override
    {
        KvTestEditor::buildFrame(f);
        kvRegisterProductArt();
        CBitmap* bitmaps[] = {art(1062, 11176, 106), art(1061, 60, 60), art(1045, 8, 32),
                              art(1046, 8, 32),      art(1047, 8, 32),  art(1048, 8, 32),
                              art(1049, 8, 32),      art(1050, 8, 32),  art(1074, 8, 4),
                              art(1075, 2, 4),       art(1076, 2, 4),   art(1077, 2, 4),
                              art(1028, 32, 96)};
        knob = new PtKnob(CRect(560, 100, 648, 206), &toHost, kSwing, f, bitmaps[0], 88, 127, 0.5f);
        knob->editBracketing = false;
        knob->wheelTouchHold = 500;
        knob->hoverRing = bitmaps[1];
        knob->valueBinding = &client->patternEngine->swing;
        knob->setDefaultValue(0.0f);
        f->addView(knob);

        fader = new PtFader(CRect(700, 120, 820, 152), &toHost, kDryWet, f);
        fader->boundValue = &client->mixer.mix;
        fader->label = "Dry/Wet";
        fader->leftCap = bitmaps[2], fader->hoverLeftCap = bitmaps[3];
        fader->middle = bitmaps[4], fader->hoverMiddle = bitmaps[5];
        fader->rightCap = bitmaps[6], fader->hoverRightCap = bitmaps[7];
        fader->fontSize = 20;
        fader->textColor = CColor{0xE9, 0xDF, 0xF9, 255};
        f->addView(fader);

        for (int i = 0; i < 2; ++i)
        {
            meter[i] =
                new PtLevelMeter(CRect(700, 180 + 10 * i, 820, 184 + 10 * i), nullptr, 40 + i, f);
            meter[i]->source = i ? &client->peakRight : &client->peakLeft;
            meter[i]->barLeftCap = bitmaps[9], meter[i]->barMiddle = bitmaps[10];
            meter[i]->barRightCap = bitmaps[11];
            meter[i]->setClipLight(bitmaps[8]);
            f->addView(meter[i]);
        }

        menu = new KvOptionMenu(CRect(0, 0, 1, 0), &menuChoices, 60, f, "", kMenuNoCaption);
        menu->addEntry("Midi Learn");
        menu->addEntry("Clear");
        menu->fontSize = 24;
        menu->setVisible(false);
        f->addView(menu);
        const int32_t margins[4] = {8, 8, 8, 8};
        button = new PtButton(CRect(880, 120, 912, 152), &buttonPresses, 50, f, bitmaps[12],
                              margins, true, menu);
        f->addView(button);

        stripe =
            new PtColorStripe(CRect(700, 220, 910, 224), nullptr, 61, f, client->editContext.get());
        f->addView(stripe);
        shared.insert(shared.end(), std::begin(bitmaps), std::end(bitmaps));
    }
    struct Count : CControlListener
    {
        void valueChanged(CControl*) override { ++n; }
        int n = 0;
    } buttonPresses, menuChoices;
    std::vector<CBitmap*> shared;
    KvUniClient* client;
    ViewToHost toHost;
    PtKnob* knob = nullptr;
    PtFader* fader = nullptr;
    PtLevelMeter* meter[2] = {nullptr, nullptr};
    KvOptionMenu* menu = nullptr;
    PtButton* button = nullptr;
    PtColorStripe* stripe = nullptr;
};

AEffEditor* makeControlsEditor(KvUniClient* client)
{
    return new ControlsEditor(client);
}

class ControlsInX : public KvTestEditorInX<ControlsEditor>
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open(makeControlsEditor)); }
    int begins() const { return plugin->record().beginEdits; }
    int ends() const { return plugin->record().endEdits; }
};
} // namespace

TEST_F(ControlsInX, EveryGestureIsOneHostGesture)
{
    host->screenshot(kvArtefactPath("controls-x-rest.png"));
    // Fader: a drag to the right, delivered step by step.
    input({"mousemove", "720", "136"});
    host->screenshot(kvArtefactPath("controls-x-fader-hovered.png"));
    input({"mousedown", "1"});
    for (const char* x : {"740", "760", "780"})
        input({"mousemove", x, "136"});
    host->screenshot(kvArtefactPath("controls-x-fader-dragged.png"));
    input({"mouseup", "1"});
    EXPECT_EQ(begins(), 1);
    EXPECT_EQ(ends(), 1);
    EXPECT_NEAR(editor->client->mixer.mix.load(), 1.0f, 1e-6f) << "already fully wet: clamped";

    // Knob: a drag up, then the hover and drag looks.
    input({"mousemove", "604", "160"});
    host->screenshot(kvArtefactPath("controls-x-knob-hovered.png"));
    input({"mousedown", "1"});
    for (const char* y : {"150", "140", "120"})
        input({"mousemove", "604", y});
    host->screenshot(kvArtefactPath("controls-x-knob-dragged.png"));
    input({"mouseup", "1"});
    EXPECT_EQ(begins(), 2);
    EXPECT_EQ(ends(), 2);
    EXPECT_NEAR(editor->client->patternEngine->swing.load(), 40 * 0.007f * 0.5f, 1e-4f);

    // Double click: the first click's press and release, then the reset, each closed.
    input({"click", "--repeat", "2", "--delay", "60", "1"}, 250);
    EXPECT_EQ(editor->client->patternEngine->swing.load(), 0.0f);
    EXPECT_EQ(begins(), 4);
    EXPECT_EQ(ends(), 4);

    // Wheel series: one gesture, closed once the hold has run out.
    for (int i = 0; i < 3; ++i)
        input({"click", "4"}, 60);
    EXPECT_EQ(begins(), 5);
    EXPECT_EQ(ends(), 4) << "the host gesture stays open while the hold lasts";
    host->run(700);
    EXPECT_EQ(ends(), 5);
    EXPECT_NEAR(editor->client->patternEngine->swing.load(), 3 * 0.0175f, 1e-5f);

    // A middle press is no edit; neither is a right press on a knob without a menu.
    input({"click", "2"});
    input({"click", "3"});
    EXPECT_EQ(begins(), 5);
    EXPECT_EQ(ends(), 5);

    // The button's context menu opens on a right click; the button hears nothing.
    input({"mousemove", "896", "136", "click", "3"});
    EXPECT_TRUE(editor->menu->isPopupOpen());
    EXPECT_EQ(editor->menu->getContextTag(), 50);
    EXPECT_EQ(editor->buttonPresses.n, 0);
    host->screenshot(kvArtefactPath("controls-x-button-menu.png"));
    input({"key", "Escape"});
    input({"mousemove", "400", "500", "click", "1"});
    EXPECT_FALSE(editor->menu->isPopupOpen());
    input({"mousemove", "896", "136", "click", "1"});
    EXPECT_EQ(editor->buttonPresses.n, 1);
    EXPECT_EQ(begins(), 5);
    EXPECT_EQ(ends(), 5);
}

// With the demo state (Looper A zones) and noise playing, the fader dragged to 0 with
// the linear law gives the dry input back, bit for bit, after the mixer's ramp.
TEST_F(ControlsInX, FaderAtZeroGivesTheDryInputBack)
{
    const std::string state = testing::TempDir() + "controls-demo.state";
    ASSERT_TRUE(kvRun(kvBinary("tools/ptdemo") + " " + state));
    std::ifstream file(state, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    ASSERT_TRUE(plugin->setup(48000.0, 256));
    ASSERT_TRUE(plugin->setActive(true));
    ASSERT_EQ(plugin->setState(bytes), Steinberg::kResultOk);
    EXPECT_EQ(editor->client->mixer.law.load(), 0) << "Mix Linear";

    constexpr int kBlock = 256;
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    uint32_t seed = 777;
    auto block = [&]
    {
        for (int i = 0; i < kBlock; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            inL[size_t(i)] = float(int32_t(seed)) * 2.3e-10f;
            inR[size_t(i)] = -inL[size_t(i)];
        }
        return plugin->process(in, out, kBlock) == Steinberg::kResultOk;
    };
    // The steps where the demo's zones change the sound.
    PtPatternEngine* engine = editor->client->patternEngine;
    int64_t played = 0;
    std::set<int32_t> wetSteps;
    while (played < 200000)
    {
        ASSERT_TRUE(block());
        played += kBlock;
        if (std::memcmp(inL.data(), outL.data(), sizeof(float) * kBlock) != 0)
            wetSteps.insert(engine->currentStep.load());
    }
    ASSERT_FALSE(wetSteps.empty()) << "the demo's zones change the sound";
    host->run(150); // the meters take the peaks
    host->screenshot(kvArtefactPath("controls-x-meters-playing.png"));
    EXPECT_GT(editor->meter[0]->drawnWidth, 0);
    EXPECT_GT(editor->meter[1]->drawnWidth, 0);

    // Drag the fader from its right end past its left end.
    input({"mousemove", "815", "136", "mousedown", "1"});
    for (const char* x : {"760", "700", "640", "600"})
    {
        input({"mousemove", x, "136"}, 60);
        ASSERT_TRUE(block());
        played += kBlock;
    }
    input({"mouseup", "1"});
    EXPECT_EQ(editor->client->mixer.mix.load(), 0.0f);
    EXPECT_EQ(begins(), 1);
    EXPECT_EQ(ends(), 1);
    ASSERT_TRUE(block()); // the mixer's 32-sample ramp
    played += kBlock;
    // Every sample dry, also over the steps that sounded wet before.
    int wetStepBlocks = 0;
    while (played < 600000)
    {
        ASSERT_TRUE(block());
        ASSERT_EQ(std::memcmp(inL.data(), outL.data(), sizeof(float) * kBlock), 0) << played;
        ASSERT_EQ(std::memcmp(inR.data(), outR.data(), sizeof(float) * kBlock), 0) << played;
        wetStepBlocks += wetSteps.count(engine->currentStep.load()) ? 1 : 0;
        played += kBlock;
    }
    EXPECT_GT(wetStepBlocks, 0);
    host->run(100);
    host->screenshot(kvArtefactPath("controls-x-fader-at-zero.png"));
}
