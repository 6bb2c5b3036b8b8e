// The product's editor headless: the window's children and their places, the shared
// images across editors, the looks, the tick, keys, the learn menu's rows and the
// message panel.
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/edit/PtEditorServices.h"
#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "gui/KvLabel.h"
#include "gui/KvOptionMenu.h"
#include "gui/KvViewContainer.h"
#include "gui/base/CBitmap.h"
#include "gui/base/KvHeadlessWindow.h"
#include "gui/base/KvImageStore.h"
#include "gui/base/KvResources.h"
#include "platform/KvFileDialog.h"
#include "platform/KvMessages.h"
#include "platform/KvRegistry.h"
#include "views/KvMessagePanel.h"
#include "views/KvProductArt.h"
#include "views/KvUniClientEditor.h"
#include "views/PtAboutView.h"
#include "views/PtBrowserView.h"
#include "views/PtGenericFXView.h"
#include "views/PtHead.h"
#include "views/PtLooks.h"
#include "views/PtMain.h"
#include "views/PtModulationView.h"
#include "views/PtOptionMenuSpecial.h"
#include "views/PtSettingsView.h"

#include "support/KvFakeHost.h"
#include "support/KvGuiHarness.h"
#include "support/KvRecordingFileDialog.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace
{
// A core that records the programs the editor asks for instead of loading them.
class ProgramClient : public KvUniClient
{
public:
    ProgramClient() : KvUniClient(KvFakeHost::callback, ptMakeLaneUnit) {}
    void setProgram(int32_t program) override
    {
        asked.push_back(program);
        storeProgram(program);
    }
    std::vector<int32_t> asked;
};

KvUniClientEditor* editorOf(KvUniClient& client)
{
    return dynamic_cast<KvUniClientEditor*>(client.getEditor());
}

class UniClientEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kvUseBundleFonts();
        previous = setEditorFactory(kvMakeUniClientEditor);
    }
    void TearDown() override { setEditorFactory(previous); }

    static bool open(KvUniClientEditor* editor)
    {
        return editor->openOn(std::make_unique<KvHeadlessWindow>());
    }
    static std::vector<int32_t> childTags(KvFrame* frame)
    {
        std::vector<int32_t> tags;
        for (int32_t i = 0; i < frame->getNbViews(); ++i)
            if (auto* c = dynamic_cast<CControl*>(frame->getView(i))) tags.push_back(c->getTag());
        return tags;
    }

    KvTempHome home;
    KvFakeHost host;
    KvEditorFactory previous = nullptr;
};

bool sameRect(const CRect& r, int32_t l, int32_t t, int32_t rt, int32_t b)
{
    return r.left == l && r.top == t && r.right == rt && r.bottom == b;
}
} // namespace

TEST_F(UniClientEditor, OpenBuildsTheFrameInOrderAndCloseTakesItDown)
{
    ProgramClient client;
    KvUniClientEditor* editor = editorOf(client);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(client.editContext->editor, editor);
    ASSERT_TRUE(open(editor));
    ASSERT_TRUE(editor->isOpen());
    KvFrame* frame = editor->getFrame();
    EXPECT_EQ(frame->getBackground(), KvUniClientEditor::getBitmap(1004));

    // Drawing and hit order: learn menu, panels, marker, value popup, about panel, shade.
    EXPECT_EQ(childTags(frame),
              (std::vector<int32_t>{1008, 1001, 1003, 1004, 1005, 1002, 1017, 1012, 1020}));
    struct Expected
    {
        KvControl* view;
        int32_t tag, l, t, r, b;
        bool visible;
    };
    const Expected table[] = {
        {editor->head, 1001, 0, 0, 2048, 95, true},
        // The grid is fitted to its children's mouse areas; its origin stays.
        {editor->mainView, 1003, 0, 95, 2039, 976, true},
        {editor->modulationView, 1004, 0, 992, 2048, 1180, true},
        {editor->effectView, 1005, 0, 1180, 2048, 1440, true},
        {editor->playMarker, 1002, 308, 192, 356, 1180, true},
        {editor->valuePopup, 1017, 307, 930, 567, 994, false},
        {editor->aboutView, 1012, 464, 320, 1584, 1120, false},
        {editor->shadeOverlay, 1020, 0, 0, 2048, 1440, false},
        {editor->browserView, 1015, 464, 190, 1584, 990, false},
        {editor->settingsView, 1014, 464, 320, 1584, 960, false},
        {editor->modulationChooser, 1016, 0, 0, 464, 900, false},
    };
    for (const Expected& e : table)
    {
        ASSERT_NE(e.view, nullptr) << e.tag;
        EXPECT_EQ(e.view->getTag(), e.tag);
        const CRect& r = e.view->getViewSize();
        EXPECT_TRUE(sameRect(r, e.l, e.t, e.r, e.b))
            << e.tag << ": " << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom;
        EXPECT_EQ(e.view->isVisible(), e.visible) << e.tag;
    }
    for (KvControl* loose : {static_cast<KvControl*>(editor->browserView),
                             static_cast<KvControl*>(editor->settingsView),
                             static_cast<KvControl*>(editor->modulationChooser)})
        EXPECT_NE(loose->getParentView(), frame);
    EXPECT_EQ(editor->shadeOverlay->notifyTarget, editor->mainView);
    EXPECT_TRUE(editor->shadeOverlay->clickable);

    // The value popup's one child: a label 120 x 48 at (0, 8).
    ASSERT_EQ(editor->valuePopup->getChildren().size(), 1u);
    const KvChildSlot* slot = editor->valuePopup->getChildren()[0];
    EXPECT_EQ(slot->child, editor->valuePopupLabel);
    EXPECT_EQ(slot->x, 0);
    EXPECT_EQ(slot->y, 8);
    EXPECT_EQ(slot->child->getViewSize().width(), 120);
    EXPECT_EQ(slot->child->getViewSize().height(), 48);
    EXPECT_EQ(frame->enterDelay, 2);
    EXPECT_EQ(frame->exitDelay, 5);

    editor->close();
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(editor->getFrame(), nullptr);
    // Opening again builds everything anew.
    ASSERT_TRUE(open(editor));
    EXPECT_EQ(childTags(editor->getFrame()).size(), 9u);
    editor->close();
}

TEST_F(UniClientEditor, SharedImagesLiveWhileAnyEditorIsOpen)
{
    EXPECT_EQ(KvUniClientEditor::getBitmap(1057), nullptr);
    ProgramClient first, second;
    KvUniClientEditor* a = editorOf(first);
    KvUniClientEditor* b = editorOf(second);
    ASSERT_TRUE(open(a));
    CBitmap* marker = KvUniClientEditor::getBitmap(1057);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->getWidth(), 48);
    EXPECT_EQ(marker->getHeight(), 988);
    for (int32_t id : {1000, 1004})
    {
        ASSERT_NE(KvUniClientEditor::getBitmap(id), nullptr);
        EXPECT_EQ(KvUniClientEditor::getBitmap(id)->getWidth(), 2048);
        EXPECT_EQ(KvUniClientEditor::getBitmap(id)->getHeight(), 1440);
    }
    for (int32_t id = 1000; id < 1135; ++id)
        EXPECT_NE(KvUniClientEditor::getBitmap(id), nullptr) << id;
    EXPECT_EQ(KvUniClientEditor::getBitmap(999), nullptr);
    EXPECT_EQ(KvUniClientEditor::getBitmap(1135), nullptr);

    ASSERT_TRUE(open(b));
    EXPECT_EQ(KvUniClientEditor::openEditorCount(), 2);
    EXPECT_EQ(KvUniClientEditor::getBitmap(1057), marker); // nothing loaded again
    a->close();
    EXPECT_EQ(KvUniClientEditor::getBitmap(1057), marker);
    b->close();
    EXPECT_EQ(KvUniClientEditor::openEditorCount(), 0);
    EXPECT_EQ(KvUniClientEditor::getBitmap(1057), nullptr);
    ASSERT_TRUE(open(a));
    EXPECT_NE(KvUniClientEditor::getBitmap(1057), nullptr);
    a->close();
}

// Panels reach images, fonts and other panels only through the looks and the edit
// context's services: each name must give the image of its id, each request the panel
// it names.
TEST_F(UniClientEditor, LooksAndServicesHandOutWhatTheirNamesSay)
{
    ProgramClient client;
    KvUniClientEditor* editor = editorOf(client);
    ASSERT_TRUE(open(editor));
    PtLooks& looks = *editor;
    for (PtArt art : {PtArt::Shade, PtArt::PlayMarker, PtArt::EffectRightEdge})
    {
        EXPECT_NE(looks.image(art), nullptr);
        EXPECT_EQ(looks.image(art), KvUniClientEditor::getBitmap(ptArtId(art)));
        EXPECT_EQ(ptSharedArt().image(art), looks.image(art));
    }
    EXPECT_EQ(looks.font(PtFont::DemiBold), editor->fontDemiBold);
    EXPECT_EQ(looks.font(PtFont::Bold), editor->fontBold);
    EXPECT_EQ(looks.valuePopupBox(), editor->valuePopup);
    EXPECT_EQ(ptSharedArt().font(PtFont::Regular), nullptr);
    EXPECT_EQ(ptSharedArt().menuFrame(), nullptr);

    ASSERT_EQ(client.editContext->editor, editor);
    PtEditorServices& services = *client.editContext->editor;
    EXPECT_TRUE(services.isShade(static_cast<CBaseObject*>(editor->shadeOverlay)));
    EXPECT_FALSE(services.isShade(static_cast<CBaseObject*>(editor->mainView)));
    services.openPanel(PtFloatingPanel::Browser);
    EXPECT_TRUE(editor->browserView->isVisible());
    EXPECT_TRUE(editor->shadeOverlay->isVisible());
    services.openPanel(PtFloatingPanel::Browser); // a second press closes it
    EXPECT_FALSE(editor->browserView->isVisible());
    services.openPanel(PtFloatingPanel::About);
    EXPECT_TRUE(editor->aboutView->isVisible());
    EXPECT_TRUE(services.closePanelsUnderShade());
    EXPECT_FALSE(editor->aboutView->isVisible());
    EXPECT_FALSE(services.closePanelsUnderShade());
    editor->close();
    EXPECT_EQ(KvUniClientEditor::getBitmap(ptArtId(PtArt::Shade)), nullptr);
    EXPECT_EQ(ptSharedArt().image(PtArt::Shade), nullptr);
}

// The images are decoded once per process, and only those a view draws: a panel's
// background waits for the panel. Fresh copies of the image bytes give this test images
// no earlier test of the process has decoded.
TEST_F(UniClientEditor, ImagesAreDecodedOncePerProcessAndOnlyWhenDrawn)
{
    static std::vector<std::vector<unsigned char>> bytes;
    static std::vector<KvResource> fresh, original;
    bytes.clear();
    fresh.clear();
    original.clear();
    kvRegisterProductArt();
    bytes.reserve(KvUniClientEditor::kBitmapCount);
    for (int32_t id = 1000; id < 1135; ++id)
    {
        const KvResource* r = kvFindResource(id);
        ASSERT_NE(r, nullptr);
        original.push_back(*r);
        bytes.emplace_back(r->data, r->data + r->size);
        fresh.push_back({id, bytes.back().data(), r->size});
    }
    kvRegisterResources(fresh.data(), fresh.size());
    auto decoded = [](int32_t id) { return kvImageDecoded(bytes[size_t(id - 1000)].data()); };

    ProgramClient first, second;
    KvUniClientEditor* a = editorOf(first);
    KvUniClientEditor* b = editorOf(second);
    const uint64_t before = kvStoredImageDecodes();
    ASSERT_TRUE(open(a));
    const uint64_t afterFirst = kvStoredImageDecodes();
    EXPECT_TRUE(decoded(1004)); // the background is in the first frame
    EXPECT_GT(afterFirst - before, 10u);
    // The shade and the panels' backgrounds are not shown yet.
    for (int32_t id : {1000, 1005, 1126, 1128})
        EXPECT_FALSE(decoded(id)) << id;
    EXPECT_LT(afterFirst - before, uint64_t(KvUniClientEditor::kBitmapCount));

    // A second editor, and the first one closed and opened again, decode nothing.
    ASSERT_TRUE(open(b));
    a->close();
    ASSERT_TRUE(open(a));
    EXPECT_EQ(kvStoredImageDecodes(), afterFirst);
    // Both draw from the same pixels.
    EXPECT_EQ(a->getFrame()->getBackground(), b->getFrame()->getBackground());

    // The browser draws its background and the shade: decoded then, once.
    a->browserView->bringToFront(3);
    a->browserView->setVisible(true);
    a->shadeOverlay->setVisible(true);
    a->idle();
    EXPECT_TRUE(decoded(1005));
    EXPECT_TRUE(decoded(1000));
    const uint64_t withBrowser = kvStoredImageDecodes();
    b->browserView->bringToFront(3);
    b->browserView->setVisible(true);
    b->shadeOverlay->setVisible(true);
    b->idle();
    EXPECT_EQ(kvStoredImageDecodes(), withBrowser);
    a->close();
    b->close();
    kvRegisterResources(original.data(), original.size()); // the module's own again
}

TEST_F(UniClientEditor, PopupLooksUseSharedCornersAndOwnTintedCopies)
{
    ProgramClient client;
    KvUniClientEditor* editor = editorOf(client);
    ASSERT_TRUE(open(editor));
    const KvFrameStyle& popup = editor->popupStyle;
    EXPECT_TRUE(popup.valid);
    EXPECT_TRUE(popup.cornersOnly);
    EXPECT_EQ(popup.fillColor, (CColor{0x3A, 0x34, 0x3E, 255}));
    EXPECT_EQ(popup.topLeft, KvUniClientEditor::getBitmap(1110));
    EXPECT_EQ(popup.topRight, KvUniClientEditor::getBitmap(1111));
    EXPECT_EQ(popup.bottomLeft, KvUniClientEditor::getBitmap(1108));
    EXPECT_EQ(popup.bottomRight, KvUniClientEditor::getBitmap(1109));
    EXPECT_EQ(popup.top, nullptr);

    struct Look
    {
        const KvFrameStyle* style;
        CColor colour;
    };
    const Look looks[] = {{&editor->panelStyle, {0x25, 0x21, 0x29, 255}},
                          {&editor->valuePopupStyle, {0x16, 0x13, 0x18, 255}}};
    CBitmap* shared = KvUniClientEditor::getBitmap(1110);
    int32_t stride = 0;
    uint8_t* original = shared->lockPixels(stride);
    for (const Look& look : looks)
    {
        ASSERT_TRUE(look.style->valid);
        CBitmap* copy = look.style->topLeft;
        ASSERT_NE(copy, shared);
        int32_t s = 0;
        uint8_t* px = copy->lockPixels(s);
        int checked = 0;
        for (int y = 0; y < copy->getHeight(); ++y)
            for (int x = 0; x < copy->getWidth(); ++x)
            {
                const uint8_t* p = px + y * s + x * 4; // B, G, R, A
                const int alpha = p[3];
                if (alpha == 0) continue;
                EXPECT_EQ(p[2], look.colour.red * alpha / 256);
                EXPECT_EQ(p[1], look.colour.green * alpha / 256);
                EXPECT_EQ(p[0], look.colour.blue * alpha / 256);
                ++checked;
            }
        copy->unlockPixels();
        EXPECT_GT(checked, 0);
    }
    // The shared corner is untouched: it equals a fresh decode of its image.
    CBitmap fresh(1110);
    int32_t freshStride = 0;
    const uint8_t* decoded = fresh.lockPixels(freshStride);
    ASSERT_EQ(fresh.getWidth(), shared->getWidth());
    ASSERT_EQ(fresh.getHeight(), shared->getHeight());
    for (int y = 0; y < fresh.getHeight(); ++y)
        EXPECT_EQ(std::memcmp(decoded + y * freshStride, original + y * stride,
                              size_t(fresh.getWidth()) * 4),
                  0);
    fresh.unlockPixels();
    shared->unlockPixels();

    // The copies are made once per editor: a reopen keeps them.
    CBitmap* copy = editor->panelStyle.topLeft;
    editor->close();
    ASSERT_TRUE(open(editor));
    EXPECT_EQ(editor->panelStyle.topLeft, copy);
    editor->close();
}

TEST_F(UniClientEditor, IdleMovesTheMarkerAndTakesTheRedrawRequest)
{
    ProgramClient client;
    KvUniClientEditor* editor = editorOf(client);
    ASSERT_TRUE(open(editor));
    KvFrame* frame = editor->getFrame();
    PtPatternEngine* engine = client.getPatternEngine();

    engine->currentStep = 3;
    editor->idle();
    editor->idle(); // the image follows its binding on its own idle
    EXPECT_TRUE(editor->playMarker->isVisible());
    EXPECT_EQ(editor->playMarker->getViewSize().left, 464);
    engine->currentStep = -1;
    editor->idle();
    EXPECT_FALSE(editor->playMarker->isVisible());

    frame->idle();
    frame->setDirty(false);
    client.requestEditorRedraw();
    editor->idle();
    EXPECT_EQ(client.redrawRequest.load(), 0);
    EXPECT_TRUE(frame->isDirty());

    frame->setDirty(false);
    client.editContext->coloursChanged = 1;
    editor->idle();
    EXPECT_EQ(client.editContext->coloursChanged.load(), 0);

    // The shade goes with a full redraw when no panel is open.
    editor->shadeOverlay->setVisible(true);
    frame->fullRedrawRequest = true;
    editor->idle();
    EXPECT_FALSE(editor->shadeOverlay->isVisible());
    editor->close();
}

TEST_F(UniClientEditor, ArrowsStepPresetsOnKeyUpAndPassEveryKeyOnWhileADialogRuns)
{
    ProgramClient client;
    KvUniClientEditor* editor = editorOf(client);
    ASSERT_TRUE(open(editor));
    client.storeProgram(4);

    struct Case
    {
        uint8_t virt;
        int32_t program;
    };
    for (const Case c : {Case{13, 5}, Case{14, 6}, Case{11, 5}, Case{12, 4}})
    {
        VstKeyCode key{0, c.virt, 0};
        const size_t before = client.asked.size();
        EXPECT_TRUE(editor->onKeyDown(key));
        EXPECT_EQ(client.asked.size(), before) << int(c.virt); // the press changes nothing
        EXPECT_TRUE(editor->onKeyUp(key));
        ASSERT_EQ(client.asked.size(), before + 1);
        EXPECT_EQ(client.asked.back(), c.program) << int(c.virt);
    }

    // Page keys are the editor's only with Shift; without it the frame has them.
    for (uint8_t virt : {uint8_t(15), uint8_t(16)})
    {
        VstKeyCode plain{0, virt, 0};
        EXPECT_FALSE(editor->onKeyDown(plain));
        EXPECT_FALSE(editor->onKeyUp(plain));
    }
    // Shift+PageUp doubles the user factor up to the zoom's bound, Shift+PageDown halves it.
    ASSERT_EQ(editor->getZoom().dpiFactor, 1.0f);
    ASSERT_EQ(editor->getZoom().userFactor(), 1.0f);
    struct Zoom
    {
        uint8_t virt;
        float factor;
    };
    for (const Zoom z : {Zoom{15, 2.0f}, Zoom{15, 2.0f}, Zoom{16, 1.0f}, Zoom{16, 0.5f},
                         Zoom{16, 0.25f}, Zoom{16, 0.25f}, Zoom{15, 0.5f}})
    {
        VstKeyCode shifted{0, z.virt, 1};
        EXPECT_TRUE(editor->onKeyDown(shifted));
        EXPECT_TRUE(editor->onKeyUp(shifted));
        EXPECT_EQ(editor->getZoom().userFactor(), z.factor);
    }
    // Shift let go before the page key still counts (it was held at the press).
    VstKeyCode pressed{0, 15, 1}, released{0, 15, 0};
    EXPECT_TRUE(editor->onKeyDown(pressed));
    EXPECT_TRUE(editor->onKeyUp(released));
    EXPECT_EQ(editor->getZoom().userFactor(), 1.0f);
    EXPECT_FALSE(editor->onKeyDown(released)); // without Shift: the frame's
    EXPECT_FALSE(editor->onKeyUp(released));
    EXPECT_EQ(editor->getZoom().userFactor(), 1.0f);
    int32_t forced = 0;
    EXPECT_TRUE(readRegistryInt("forceresize", forced));
    EXPECT_EQ(forced, 1);
    ERect* rect = nullptr;
    ASSERT_TRUE(editor->getRect(&rect));
    EXPECT_EQ(rect->right - rect->left, 2048);

    // While the save dialog runs, arrows reach the dialog, not the presets.
    KvRecordingFileDialog dialog;
    dialog.accept = false;
    bool editingSeen = false;
    size_t askedDuring = 0;
    dialog.whileOpen = [&]
    {
        editingSeen = editor->isTextEditing();
        const size_t before = client.asked.size();
        for (uint8_t virt : {uint8_t(11), uint8_t(13), uint8_t(15)})
        {
            VstKeyCode key{0, virt, 1};
            EXPECT_FALSE(editor->onKeyDown(key));
            EXPECT_FALSE(editor->onKeyUp(key));
        }
        askedDuring = client.asked.size() - before;
    };
    KvFileDialog::install(&dialog);
    EXPECT_FALSE(client.presets->savePresetFile(""));
    KvFileDialog::install(nullptr);
    ASSERT_EQ(dialog.requests.size(), 1u);
    EXPECT_TRUE(editingSeen);
    EXPECT_EQ(askedDuring, 0u);
    EXPECT_FALSE(editor->isTextEditing());
    editor->close();
}

TEST_F(UniClientEditor, LearnMenuRowsNameTheParameterAndTheirChoicesLearnOrClear)
{
    ProgramClient client;
    KvUniClientEditor* editor = editorOf(client);
    EXPECT_EQ(editor->learnMenuRow(0, 124), "Midi Learn Randomize");
    EXPECT_EQ(editor->learnMenuRow(0, 5), "Midi Learn");
    EXPECT_EQ(editor->learnMenuRow(1, 5), "Clear Midi");

    KvMidiAssignment record;
    record.param = 5;
    ASSERT_EQ(client.replaceMidiAssignments({{7, record}}), 1);
    EXPECT_EQ(editor->learnMenuRow(1, 5), "Clear Midi (CC:7)");
    EXPECT_EQ(editor->learnMenuRow(1, 6), "Clear Midi");

    struct Colour
    {
        int32_t row;
        const char* text;
        bool highlighted, bright;
    };
    for (const Colour c :
         {Colour{0, "Midi Learn", true, true}, Colour{0, "Midi Learn", false, false},
          Colour{1, "Clear Midi", true, false}, Colour{1, "Clear Midi (CC:7)", true, true}})
        EXPECT_EQ(KvUniClientEditor::learnRowBright(c.row, c.text, c.highlighted), c.bright)
            << c.text;

    // Through the menu: opened for parameter 5, its rows are rewritten; a chosen row acts.
    ASSERT_TRUE(open(editor));
    KvOptionMenu* menu = editor->learnMenu;
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getTag(), 1008);
    EXPECT_FALSE(menu->isVisible());
    CPoint at(600, 300);
    menu->bringToFront(2, &at, 5, nullptr, false);
    ASSERT_TRUE(menu->isPopupOpen());
    std::string row;
    ASSERT_TRUE(menu->getEntryText(0, row));
    EXPECT_EQ(row, "Midi Learn");
    ASSERT_TRUE(menu->getEntryText(1, row));
    EXPECT_EQ(row, "Clear Midi (CC:7)");
    editor->getFrame()->idle();
    editor->getFrame()->getBackBuffer()->writePng(kvArtefactPath("learn-menu.png"));
    menu->setValue(1);
    menu->valueChanged(menu);
    EXPECT_EQ(client.findMidiAssignment(record), -1);
    menu->closePopup();
    menu->bringToFront(2, &at, 124, nullptr, false);
    ASSERT_TRUE(menu->getEntryText(0, row));
    EXPECT_EQ(row, "Midi Learn Randomize");
    menu->closePopup();
    menu->bringToFront(2, &at, 5, nullptr, false);
    menu->setValue(0);
    menu->valueChanged(menu);
    menu->closePopup();
    EXPECT_EQ(client.learnTarget.load(), 5);
    EXPECT_EQ(client.pendingLearnAssignment.load().param, 5);
    editor->close();
}

TEST_F(UniClientEditor, MessagesShowInThePanelAndAreAnsweredByClicksInTheIdle)
{
    ProgramClient client;
    KvUniClientEditor* editor = editorOf(client);
    ASSERT_TRUE(open(editor));
    KvMessagePanel* panel = editor->messagePanel();
    KvFrame* frame = editor->getFrame();
    auto click = [&](CPoint p)
    {
        frame->onMouseDown(p, kLButton, 0);
        frame->onMouseUp(p, kLButton, 0);
    };
    auto clickButton = [&](int32_t index)
    {
        CRect r = panel->buttonRect(index);
        click(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    };
    bool shown = false;
    panel->onShown = [&]
    {
        shown = true;
        frame->getBackBuffer()->writePng(kvArtefactPath("message-panel-question.png"));
    };

    // A notice shows and the call returns: nothing waits for the panel.
    EXPECT_EQ(showMessageFormatted("Preset %s could not be read.", "Bass"), 1);
    ASSERT_TRUE(panel->isShowing());
    editor->idle();
    click(CPoint(20, 20)); // beside the box: nothing
    editor->idle();
    EXPECT_TRUE(panel->isShowing());
    clickButton(0);
    editor->idle();
    EXPECT_FALSE(panel->isShowing());
    EXPECT_EQ(frame->getFrontView(), nullptr);

    // Notices wait their turn behind the one shown; a formatted one is refused while
    // anything shows, as a second box from a timer is.
    showMessage("first");
    showMessage("second");
    EXPECT_EQ(showMessageFormatted("%s", "refused"), 0);
    EXPECT_EQ(panel->waiting(), 1u);
    clickButton(0);
    editor->idle();
    EXPECT_TRUE(panel->isShowing());
    EXPECT_EQ(panel->waiting(), 0u);
    clickButton(0);
    editor->idle();
    EXPECT_FALSE(panel->isShowing());

    // A question goes to the panel of the editor whose view asks (its input, keys and
    // tick name it); this test asks as that view would.
    const KvMessageScope ownPanel(editor->messageSink());
    for (const bool yes : {true, false})
    {
        int answers = 0;
        bool answered = !yes;
        askYesNoThen(
            [&](bool a)
            {
                ++answers;
                answered = a;
            },
            "File %s already exists. Overwrite?", "a.kvpt");
        EXPECT_EQ(answers, 0);
        // A second question while one shows starts nothing and is answered No at once.
        int second = -1;
        askYesNoThen([&](bool a) { second = a; }, "%s", "Another?");
        EXPECT_EQ(second, 0);
        editor->idle();
        editor->idle();
        clickButton(yes ? 0 : 1);
        EXPECT_EQ(answers, 0); // the click only marks it: the answer comes in the idle
        editor->idle();
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(answered, yes);
        EXPECT_FALSE(panel->isShowing());
    }
    EXPECT_TRUE(shown);

    // Closing the editor with a question open takes it away and answers nothing.
    int late = 0;
    askYesNoThen([&](bool) { ++late; }, "%s", "Delete?");
    showMessage("queued behind it");
    editor->close();
    EXPECT_EQ(late, 0);
    ASSERT_TRUE(open(editor));
    EXPECT_FALSE(editor->messagePanel()->isShowing());
    editor->idle();
    EXPECT_EQ(late, 0);
    editor->close();
}

TEST_F(UniClientEditor, TheMessageSinkFollowsTheEditorOpenedLast)
{
    ProgramClient first, second;
    KvUniClientEditor* a = editorOf(first);
    KvUniClientEditor* b = editorOf(second);
    ASSERT_TRUE(open(a));
    ASSERT_TRUE(open(b));
    showMessageFormatted("one");
    EXPECT_TRUE(b->messagePanel()->isShowing());
    EXPECT_FALSE(a->messagePanel()->isShowing());
    b->close();
    showMessageFormatted("two");
    EXPECT_TRUE(a->messagePanel()->isShowing());
    a->close();
    KvRecordingMessageSink recorder;
    setMessageSink(&recorder);
    showMessageFormatted("three");
    setMessageSink(nullptr);
    EXPECT_EQ(recorder.entries().size(), 1u);
}

namespace
{
// A view that asks on a press, as the browser's delete does: the answer calls the view.
class AskingView : public KvControl
{
public:
    AskingView(const CRect& r, KvFrame* f, std::string question, std::vector<std::string>& heard)
        : KvControl(r, nullptr, 0, f), question(std::move(question)), heard(heard)
    {
    }
    void draw(CDrawContext*) override { setDirty(false); }
    int32_t onMouseDown(CPoint& where, int32_t, int32_t) override
    {
        if (!kvPointInside(size, where)) return kMouseNotHandled;
        askYesNoThen([this](bool yes) { heard.push_back(question + (yes ? " yes" : " no")); }, "%s",
                     question.c_str());
        return kMouseHandled;
    }
    void notify() { showMessage(question + " done"); }

private:
    std::string question;
    std::vector<std::string>& heard;
};

// The asking view of an open editor, above everything else in its window.
AskingView* addAskingView(KvUniClientEditor* editor, const std::string& question,
                          std::vector<std::string>& heard)
{
    KvFrame* frame = editor->getFrame();
    auto* view = new AskingView(CRect(900, 600, 1000, 700), frame, question, heard);
    frame->addView(view);
    return view;
}

void pressAt(KvFrame* frame, CPoint p)
{
    frame->onMouseDown(p, kLButton, 0);
    frame->onMouseUp(p, kLButton, 0);
}

void clickPanelButton(KvUniClientEditor* editor, int32_t index)
{
    const CRect r = editor->messagePanel()->buttonRect(index);
    pressAt(editor->getFrame(), CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}
} // namespace

TEST_F(UniClientEditor, TwoEditorsEachKeepTheirOwnQuestionsAndClosingOneCallsNothingOfIt)
{
    // Two plug-ins' editors open in one host process, A opened first. A's question must
    // sit on A's panel: on B's it would outlive A's views when A goes.
    enum class Goes
    {
        editorCloses,
        pluginCloses
    };
    for (const Goes goes : {Goes::editorCloses, Goes::pluginCloses})
    {
        SCOPED_TRACE(goes == Goes::editorCloses ? "editor closes" : "plug-in closes");
        auto first = std::make_unique<ProgramClient>();
        ProgramClient second;
        KvUniClientEditor* a = editorOf(*first);
        KvUniClientEditor* b = editorOf(second);
        ASSERT_TRUE(open(a));
        ASSERT_TRUE(open(b));
        std::vector<std::string> heard;
        AskingView* askA = addAskingView(a, "A?", heard);
        AskingView* askB = addAskingView(b, "B?", heard);

        pressAt(a->getFrame(), CPoint(950, 650));
        EXPECT_TRUE(a->messagePanel()->isShowing());
        EXPECT_FALSE(b->messagePanel()->isShowing());
        // A notice from outside any editor (a tool, this test) still goes to the editor
        // opened last: it calls nothing back.
        askA->notify();
        EXPECT_EQ(a->messagePanel()->waiting(), 0u);
        EXPECT_TRUE(b->messagePanel()->isShowing());
        clickPanelButton(b, 0);
        b->idle();
        EXPECT_FALSE(b->messagePanel()->isShowing());

        // B's own questions still work while A's waits.
        for (const bool yes : {true, false})
        {
            pressAt(b->getFrame(), CPoint(950, 650));
            ASSERT_TRUE(b->messagePanel()->isShowing());
            b->idle();
            clickPanelButton(b, yes ? 0 : 1);
            b->idle();
            EXPECT_FALSE(b->messagePanel()->isShowing());
        }
        EXPECT_EQ(heard, (std::vector<std::string>{"B? yes", "B? no"}));
        EXPECT_TRUE(a->messagePanel()->isShowing());

        // A goes with its question open: the view that asked is gone, nothing calls it.
        if (goes == Goes::editorCloses)
            a->close();
        else
            first.reset();
        for (int i = 0; i < 3; ++i)
            b->idle();
        pressAt(b->getFrame(), CPoint(950, 650));
        ASSERT_TRUE(b->messagePanel()->isShowing());
        clickPanelButton(b, 0);
        b->idle();
        EXPECT_EQ(heard, (std::vector<std::string>{"B? yes", "B? no", "B? yes"}));
        (void)askB;

        // A question asked outside any editor's input never lands on a panel: it gets the
        // service's answer at once.
        KvRecordingMessageSink recorder;
        setMessageSink(&recorder);
        int outside = -1;
        askYesNoThen([&](bool yes) { outside = yes; }, "%s", "Outside?");
        setMessageSink(nullptr);
        EXPECT_EQ(outside, 0);
        EXPECT_FALSE(b->messagePanel()->isShowing());
        ASSERT_EQ(recorder.entries().size(), 1u);
        EXPECT_TRUE(recorder.entries()[0].question);
        b->close();
        if (first) first->getEditor()->close();
    }
}

namespace
{
class FailingEditor : public KvUniClientEditor
{
public:
    using KvUniClientEditor::KvUniClientEditor;
    void idleWork() override
    {
        ++runs;
        throw std::runtime_error("view fault");
    }
    int runs = 0;
};
} // namespace

TEST_F(UniClientEditor, AFailingTickIsReportedOncePerOpen)
{
    ProgramClient client;
    FailingEditor editor(&client);
    ASSERT_TRUE(open(&editor));
    for (int i = 0; i < 5; ++i)
        editor.idle();
    EXPECT_EQ(editor.runs, 1);
    EXPECT_TRUE(editor.messagePanel()->isShowing());
    EXPECT_EQ(editor.messagePanel()->waiting(), 0u);
    editor.close();
    ASSERT_TRUE(open(&editor));
    EXPECT_FALSE(editor.messagePanel()->isShowing());
    editor.idle();
    EXPECT_EQ(editor.runs, 2);
    EXPECT_TRUE(editor.messagePanel()->isShowing());
    editor.close();
}

TEST_F(UniClientEditor, AboutPanelOnlyWhileOpenAndLongTextsWhole)
{
    ProgramClient client;
    KvUniClientEditor* editor = editorOf(client);
    client.showAboutView(); // before any open: nothing to show
    ASSERT_TRUE(open(editor));
    client.showAboutView();
    EXPECT_EQ(editor->getFrame()->getFrontView(), editor->aboutView);
    EXPECT_TRUE(editor->aboutView->isVisible());
    editor->close();
    client.showAboutView(); // after close: the panel is gone with the frame

    const std::string text(300, 'x');
    EXPECT_EQ(KvUniClientEditor::formatString("%s", text.c_str()), text);
    EXPECT_EQ(KvUniClientEditor::formatString("CC:%d", 7), "CC:7");
}

TEST_F(UniClientEditor, AMissingImageOpensNothing)
{
    ProgramClient client;
    KvUniClientEditor* editor = editorOf(client);
    ASSERT_NE(kvFindResource(1077), nullptr);
    static KvResource good[1];
    good[0] = *kvFindResource(1077);
    static const unsigned char broken[] = {1, 2, 3};
    static const KvResource table[] = {{1077, broken, sizeof broken}};
    kvRegisterResources(table, 1);
    EXPECT_FALSE(open(editor));
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(KvUniClientEditor::openEditorCount(), 0);
    EXPECT_EQ(KvUniClientEditor::getBitmap(1000), nullptr);
    kvRegisterResources(good, 1); // the good image again, for the tests after this one
    EXPECT_TRUE(open(editor));
    editor->close();
}
