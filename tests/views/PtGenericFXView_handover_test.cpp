// The effect panel edits a zone the audio thread is playing: knob drags and wheels,
// option menus, effect preset loads, reset and randomise, while a test audio thread
// runs the lane block by block. The panel writes only the zone's atomics, the lane mix
// and the unit's setters; under ThreadSanitizer nothing here may race.
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/presets/KvPresets.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "gui/KvFrame.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/KvHeadlessWindow.h"
#include "gui/base/KvMouse.h"
#include "platform/KvFileDialog.h"
#include "views/KvUniClientEditor.h"
#include "views/PtButton.h"
#include "views/PtGenericFXView.h"
#include "views/PtKnob.h"

#include "support/KvAudioThread.h"
#include "support/KvContentFolder.h"
#include "support/KvGuiHarness.h"
#include "support/KvRecordingFileDialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

// The test thread plays the user: in 20 rounds over three lanes it selects a zone, drags, wheels,
// picks menu entries and presses panel buttons, while a second thread processes blocks through the
// same client. The two meet in the zones, the lane mix and the units. The closing checks show only
// that lane 2 really played and that the output stayed finite; the race itself is for
// ThreadSanitizer to find.
TEST(PtGenericFXViewHandOver, EditsOfAPlayingZoneWhileTheAudioThreadRunsTheLane)
{
    KvContentFolder content;
    content.host.logCalls = false;
    content.host.timeInfo.flags = timeInfoPlaying | timeInfoTempoValid;
    KvRecordingFileDialog dialog;
    KvFileDialog::install(&dialog);
    kvUseBundleFonts();
    KvFakeClock clock;
    const KvEditorFactory previous = setEditorFactory(kvMakeUniClientEditor);
    {
        // The inner block destroys the client before the editor factory and the file dialog it was
        // used with are put back.
        auto client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        client->setSampleRate(44100.0f);
        client->setBlockSize(256);
        client->resume();
        PtPatternEngine& engine = *client->getPatternEngine();
        PtGuiHelper& context = *client->editContext;
        auto* editor = dynamic_cast<KvUniClientEditor*>(client->getEditor());
        ASSERT_TRUE(editor->openOn(std::make_unique<KvHeadlessWindow>()));
        KvFrame* frame = editor->getFrame();
        PtGenericFXView* panel = editor->effectView;

        struct Lane
        {
            int lane;
            PtZone* zone;
        };
        std::vector<Lane> lanes;
        for (int lane : {2, 8, 13})
        {
            PtZone* z = engine.rows[0][lane].findOrCreateZone(0);
            z->end = 31;
            engine.laneOn[lane] = 1.0f;
            lanes.push_back({lane, z});
        }
        // One effect preset per lane to load while it plays.
        for (const Lane& l : lanes)
        {
            // The panel saves the zone it is bound to, so lane and zone are set and announced
            // before the button's action runs, and the dialog's answer is ready before it is
            // asked.
            context.selectedLane = l.lane;
            context.selectedZone = l.zone;
            context.inform(PtGuiHelper::SelectionChanged);
            dialog.answer = client->presets->effectPresetFolder(l.lane) + "take.kves";
            panel->valueChanged(panel->button(kTagFxSavePreset));
        }

        std::atomic<int> playedBlocks{0};
        std::atomic<float> sum{0.0f};
        KvAudioThread audio(
            [&](int n)
            {
                std::vector<float> l(256), r(256);
                for (int i = 0; i < 256; ++i)
                    l[std::size_t(i)] = r[std::size_t(i)] = 0.3f * std::sin(0.05f * float(i + n));
                // One quarter note lasts 22050 samples, which is 120 beats a minute at 44100 Hz;
                // block 100 starts at 25600 / 22050 = 1.161 quarters.
                content.host.timeInfo.ppqPos = double(n) * 256.0 / 22050.0;
                // Input and output are the same buffers, so the client processes in place.
                float* in[2] = {l.data(), r.data()};
                float* out[2] = {l.data(), r.data()};
                client->processReplacing(in, out, 256);
                if (engine.playingZone[2].load() != nullptr) playedBlocks.fetch_add(1);
                // A separate load and store is enough because this thread is the only writer of
                // sum.
                sum.store(sum.load() + std::fabs(l[0]));
            });

        for (int round = 0; round < 20; ++round)
            for (const Lane& l : lanes)
            {
                context.selectedLane = l.lane;
                context.selectedZone = l.zone;
                context.inform(PtGuiHelper::SelectionChanged);
                // Knobs 0 to 4 exist on all three lanes; the smallest unit here, on lane 13, has
                // five parameters.
                const int p = round % 5;
                const CRect r = panel->knob(p)->getViewSize();
                CPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
                frame->onMouseDown(at, kLButton, 0);
                CPoint to(at.x, at.y - 5 - round);
                frame->onMouseMoved(to, kLButton, 0);
                frame->onMouseUp(to, kLButton, 0);
                frame->onWheel(at, round % 2 ? 1.0f : -1.0f, 0);
                CPoint mix = CPoint((panel->knob(7)->getViewSize().left + 44), at.y);
                frame->onMouseDown(mix, kLButton, 0);
                CPoint mixTo(mix.x, mix.y + 3);
                frame->onMouseMoved(mixTo, kLButton, 0);
                frame->onMouseUp(mixTo, kLButton, 0);
                for (int k = 0; k < 7; ++k)
                    if (panel->optionMenu(k)->isVisible())
                    {
                        KvOptionMenu* m = panel->optionMenu(k);
                        // The entry moves on with the round; the maximum with 1 keeps an empty
                        // menu from dividing by zero.
                        m->setValue(float(round % std::max(1, m->getEntryCount())));
                        panel->valueChanged(m);
                    }
                if (round % 4 == 0) panel->valueChanged(panel->button(kTagFxNextPreset));
                if (round % 4 == 1) panel->valueChanged(panel->button(kTagFxReset));
                if (round % 4 == 2) panel->valueChanged(panel->button(kTagFxRandomise));
                // 600 ms outlast the time a wheel holds its gesture open, so it ends before the
                // next lane is selected.
                KvFakeClock::now += 600;
                editor->idle();
            }
        // The edits can be done before the audio thread has played much, so the test waits for 20
        // blocks in which lane 2 had a playing zone.
        while (playedBlocks.load() < 20)
            std::this_thread::yield();
        // The audio callback uses client, engine and the host by reference, so it must have
        // stopped before the editor closes and the client goes.
        audio.stop();
        EXPECT_GT(playedBlocks.load(), 0);
        EXPECT_TRUE(std::isfinite(sum.load()));
        editor->close();
    }
    setEditorFactory(previous);
    KvFileDialog::install(nullptr);
}
