// The preset browser of an open editor (headless): what opening it costs with a full
// bank of 128 presets, the library rescan and both lists refilled, and the same with
// the window drawn afresh (the lists render their rows again).
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "gui/KvFrame.h"
#include "gui/KvListView.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/KvHeadlessWindow.h"
#include "gui/base/KvPlatformWindow.h"
#include "views/KvUniClientEditor.h"
#include "views/PtBrowserView.h"

#include "support/KvContentFolder.h"
#include "support/KvGuiHarness.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{
// An open editor over a temporary content folder with five banks. The content is written before
// the client exists, and the whole set-up lies outside the timed loop.
struct FullBank
{
    FullBank()
    {
        kvUseBundleFonts();
        const std::vector<std::uint32_t> words = folder.presetWords(0.3f);
        for (int p = 0; p < 128; ++p)
            folder.write("Presets/Factory/Preset " + std::to_string(p) + ".kvpt", words);
        for (const char* bank : {"Bass", "Drums", "User", "Midi Programs"})
            folder.write(std::string("Presets/") + bank + "/One.kvpt", words);
        // The factory must be in place before getEditor is called; the one it replaces is kept for
        // the destructor.
        previous = setEditorFactory(kvMakeUniClientEditor);
        client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        editor = dynamic_cast<KvUniClientEditor*>(client->getEditor());
        editor->openOn(std::make_unique<KvHeadlessWindow>());
        browser = editor->browserView;
        const int32_t factory = client->presetLibrary->findBank("Factory");
        client->currentBank = factory;
        client->storeProgram(100);
        browser->bringToFront(2);
        browser->refresh();
        editor->idle(); // the panel follows the core to the bank
    }
    // The client goes while this editor factory is still installed; the previous one is put back
    // last.
    ~FullBank()
    {
        client.reset();
        setEditorFactory(previous);
    }
    // Tells whether the refresh listed everything: the 128 Factory presets, and five folders,
    // Factory plus the four small banks. Without this check, a run that found no content would
    // pass for a fast one.
    bool full() const
    {
        return browser->presetList->getDetail()->rows.size() == 128 &&
               browser->folderList->getDetail()->rows.size() == 5;
    }

    KvContentFolder folder;
    KvEditorFactory previous = nullptr;
    std::unique_ptr<KvUniClient> client;
    KvUniClientEditor* editor = nullptr;
    PtBrowserView* browser = nullptr;
};

void BM_BrowserRefreshFullBank(benchmark::State& state)
{
    FullBank bank;
    // Argument 0 times the refresh alone, 1 adds a full repaint.
    const bool draw = state.range(0) != 0;
    KvFrame* frame = bank.editor->getFrame();
    for (auto _ : state)
    {
        bank.browser->refresh();
        if (draw)
        {
            frame->invalid();
            frame->getPlatformWindow()->update();
            // Reading a pixel back makes the drawn result count as used.
            benchmark::DoNotOptimize(frame->getBackBuffer()->pixel(700, 400));
        }
    }
    if (!bank.full()) state.SkipWithError("the bank is not listed whole");
    // The editor is closed before the destructor of FullBank releases the client.
    bank.editor->close();
}
BENCHMARK(BM_BrowserRefreshFullBank)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace
