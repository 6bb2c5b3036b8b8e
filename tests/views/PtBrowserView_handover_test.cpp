// Program changes loaded by the worker while the editor's ticks follow them: the open
// browser and the header read the bank, the program and the preset's name the worker
// writes, with no data race, and end on the program loaded last.
#include "core/presets/KvPresetLibrary.h"
#include "gui/KvListView.h"
#include "views/PtButton.h"

#include "support/PtEditorScene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(PtBrowserViewHandOver, TheOpenBrowserAndTheHeaderFollowTheLoaderWorker)
{
    PtEditorScene s({{"Midi Programs", {"P0", "P1", "P2", "P3"}}, {"User", {"Mine"}}});
    s.clickCentre(s.head->presetButton->getViewSize());
    ASSERT_TRUE(s.browser->isVisible());
    for (int round = 0; round < 60; ++round)
    {
        // Several requests in a row: the newest wins while a load may be running.
        s.client->requestProgramLoad(round % 4);
        s.client->requestProgramLoad((round + 1) % 4);
        s.tick();
    }
    for (int i = 0; i < 400 && !s.client->programLoadFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(s.client->programLoadFinished());
    s.tick();
    const int32_t midi = s.client->presetLibrary->findBank("Midi Programs");
    EXPECT_EQ(s.client->currentBank.load(), midi);
    EXPECT_EQ(s.client->getProgram(), 0); // (59 + 1) % 4
    EXPECT_EQ(s.head->shownPresetName(), "P0");
    EXPECT_EQ(s.browser->folderList->selection, midi);
    EXPECT_EQ(s.browser->presetList->selection, 0);
    EXPECT_FLOAT_EQ(s.engine->swing.load(), s.swingOf("Midi Programs/P0"));
}
