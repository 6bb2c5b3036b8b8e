// The sequencer grid: its rows, menus, mouse and idle. Drawing is in PtMainDraw.cpp, edits in
// PtGridEdits.cpp.
#include "views/PtMain.h"

#include "core/client/KvUniClient.h"
#include "core/edit/PtEditorServices.h"
#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvDrawing.h"
#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/COffscreenContext.h"
#include "views/KvOrderControl.h"
#include "views/PtButton.h"
#include "views/PtGridEdits.h"
#include "views/PtLooks.h"
#include "views/PtMenuLook.h"
#include "views/PtNumSteps.h"
#include "views/PtStrips.h"
#include "views/PtZoneView.h"

#include <algorithm>
#include <cstring>

namespace
{
// Fixed x positions of the columns. Menus are tiny views whose place only anchors their popup, so
// they sit apart from the buttons that open them.
constexpr int32_t kZoneRowX = 307;
constexpr int32_t kSwitchX = 248;
constexpr int32_t kMenuX = 1971;
constexpr int32_t kMenuButtonX = 1991;

CColor colourOf(const PtColour& c)
{
    return CColor{c.r, c.g, c.b, c.a};
}

const int32_t kMargins16[4] = {16, 16, 16, 16};
} // namespace

PtMain::PtMain(const CRect& r, CControlListener* l, int32_t t, KvFrame* f, PtGuiHelper* context,
               PtLooks& looksToUse)
    : KvViewContainer(r, l, t, f), looks(looksToUse), editContext(context)
{
    // Starts as the identity, so the map is valid before layoutRows() takes over the engine's
    // order.
    for (int32_t i = 0; i < kRows; ++i)
        rowOrder[i] = i;
    // Without a client there is no gridEdits. valueChanged() then returns at once, which also lets
    // the code behind it use editContext unchecked.
    if (editContext && editContext->client)
        gridEdits = std::make_unique<PtGridEdits>(*editContext->client, *editContext);
    // The order of these steps matters: layoutRows() moves the row views and switches made here,
    // and updateRowColors() tints the bitmaps made just below.
    buildChildren();
    for (int32_t lane = 0; lane < kRows; ++lane)
    {
        // Each lane has bitmaps of its own because they are tinted in the lane's colour; one
        // shared bitmap would end up in the last lane's colour.
        rowBackground[lane] = new CBitmap(ptArtId(PtArt::GridRowBackground));
        rowLabel[lane] = new CBitmap(ptArtId(PtArt::GridRowLabel));
    }
    if (editContext) editContext->views.grid.attach(this);
    layoutRows();
    updateRowColors();
}

PtMain::~PtMain()
{
    // Detached first, so the edit context no longer reaches this view while it is being taken
    // down.
    if (editContext) editContext->views.grid.detach(this);
    for (int32_t lane = 0; lane < kRows; ++lane)
    {
        // Releases the reference that new gave this view.
        if (rowBackground[lane]) rowBackground[lane]->forget();
        if (rowLabel[lane]) rowLabel[lane]->forget();
    }
}

PtEditorServices* PtMain::services() const
{
    return editContext ? editContext->editor : nullptr;
}

// ---- construction ---------------------------------------------------------------

void PtMain::buildChildren()
{
    KvUniClient* client = editContext ? editContext->client : nullptr;
    PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    KvControl* learn = looks.learnPopup();

    // Start and host sync stand edge to edge (24 + 74 = 98), and each has its zero margin on the
    // side where they meet.
    const int32_t startMargins[4] = {16, 16, 0, 16};
    startStop = new PtButton(CRect(0, 0, 74, 48), this, kTagStartStop, kvFrame,
                             looks.image(PtArt::GridStartStop), startMargins, false, learn);
    // The button keeps a pointer into the client, so the client has to outlive it.
    if (client) startStop->boundValue = &client->systemInfo.playing;
    addChild(startStop, 24, 25);

    // Lies exactly over the start button. onIdle() shows one or the other depending on host sync,
    // and picks the image's frame through playingFrameOffset. It takes no mouse input, being a
    // display only.
    playingImage = new KvImage(CRect(0, 0, 74, 48), nullptr, kTagPlaying, kvFrame,
                               looks.image(PtArt::GridPlaying));
    playingImage->sourceY = &playingFrameOffset;
    playingImage->setMouseEnabled(false);
    addChild(playingImage, 24, 25);

    const int32_t syncMargins[4] = {0, 16, 16, 16};
    hostSyncButton = new PtButton(CRect(0, 0, 74, 48), this, kTagHostSync, kvFrame,
                                  looks.image(PtArt::GridHostSyncButton), syncMargins, false);
    if (client) hostSyncButton->boundValue = &client->hostSync;
    addChild(hostSyncButton, 98, 25);

    // Has to come before the lines below, which add these menus as children and hand learnMenu to
    // the order column.
    buildMenus();

    const int32_t openerMargins[4] = {8, 16, 8, 16};
    rateOpener =
        new PtMenuOpener(CRect(0, 0, 88, 48), this, kTagRateOpener, kvFrame, openerMargins, true);
    rateOpener->setFont(looks.font(PtFont::DemiBold));
    rateOpener->fontSize = 24;
    rateOpener->textColor = ptColour(PtGuiHelper::brightTextColour());
    rateOpener->textAlignment = kCenterText; // left, it touched the opener's rounded edge
    rateOpener->leftCap = looks.image(PtArt::OpenerLeftCap);
    rateOpener->middle = looks.image(PtArt::OpenerMiddle);
    rateOpener->rightCap = looks.image(PtArt::OpenerRightCap);
    // Shows the first rate's name until onIdle() finds that the pattern's rate differs from the
    // menu's value.
    rateOpener->label = PtPatternEngine::stepRateName(0);
    addChild(rateMenu, 196, 25);
    addChild(rateOpener, 196, 25);

    loopBar = new PtNumSteps(CRect(0, 0, 1664, 48), this, kTagLoopBar, kvFrame, engine, looks);
    loopBar->setEditContext(editContext);
    addChild(loopBar, 308, 25);

    CBitmap* editLook = looks.image(PtArt::GridEditMenuButton);
    // An image can be missing when there is no editor; the fixed size keeps the button usable in
    // layout.
    const int32_t editSize = editLook ? editLook->getWidth() : 32;
    editButton = new PtButton(CRect(0, 0, editSize, editSize), this, kTagEditButton, kvFrame,
                              editLook, kMargins16, false, learn);
    addChild(editButton, kMenuButtonX, 33);
    addChild(editMenu, kMenuX, 0);
    addChild(learnMenu, kMenuX, 0);

    orderColumn = new KvOrderControl(CRect(0, 0, 294, kRows * kRowHeight), this, kTagOrderColumn,
                                     kvFrame, kRows, editContext);
    orderColumn->setContextMenu(learnMenu);
    orderColumn->setHoverTarget(this);
    addChild(orderColumn, 0, kRowsTop);

    buildRows();
}

void PtMain::buildMenus()
{
    rateMenu = new KvOptionMenu(CRect(0, 0, 0, 1), this, kTagRateMenu, kvFrame, "", 0x4000001);
    styleOptionMenu(rateMenu, &looks, true, false);
    rateMenu->style = 0x4000001;
    // The frame style is copied into the menu. Without an editor there is none, and the menu keeps
    // what it has.
    if (const KvFrameStyle* frame = looks.menuFrame()) rateMenu->frameStyle = *frame;
    rateMenu->popupOffsetX = 0;
    rateMenu->popupOffsetY = 58;
    // Entries are added in rate order, so a row number is also the rate index that onIdle() and
    // valueChanged() pass around.
    for (int32_t i = 0; i < PtPatternEngine::rateCount; ++i)
        rateMenu->addEntry(PtPatternEngine::stepRateName(i));

    editMenu = new KvOptionMenu(CRect(0, 0, 1, 1), this, kTagEditMenu, kvFrame, "", kMenuNoCaption);
    styleOptionMenu(editMenu, &looks, true, true);
    editMenu->style = kMenuNoCaption;
    // The callback holds this, so the menu must not be drawn after the grid is gone.
    editMenu->itemDrawCallback = [this](KvOptionMenu* m, CDrawContext* c, const CRect& row,
                                        KvOptionMenuEntryInfo* entry, bool hovered, int32_t index)
    { drawEditMenuItem(m, c, row, entry->text.c_str(), hovered, index); };
    editMenu->popupOffsetX = -75;
    editMenu->popupOffsetY = 40;
    // Adds to the padding already there, so it has to stay after styleOptionMenu().
    editMenu->topPadding += 16;
    // The row number goes straight to patternEdit(), and kResetOrder is compared with it. Changing
    // the order of these texts changes what each row does.
    for (const char* text : {"Randomize", "Clear", "Copy", "Paste", "Reset Effect Order"})
        editMenu->addEntry(text);
    // Chosen again at once: the popup stays open for the next roll.
    if (KvOptionMenuEntryInfo* randomize = editMenu->getEntry(0)) randomize->keepOpen = 1;

    learnMenu = new KvOptionMenu(CRect(0, 0, 1, 1), this, kTagLearnMenu, kvFrame, "", 1);
    styleOptionMenu(learnMenu, &looks, true, true);
    learnMenu->style = 1;
    learnMenu->itemDrawCallback = [this](KvOptionMenu*, CDrawContext* c, const CRect& row,
                                         KvOptionMenuEntryInfo* entry, bool hovered, int32_t index)
    { looks.drawLearnMenuRow(c, row, entry->text, hovered, index); };
    // Runs before each opening, so the labels match the lane the menu is opened for and what is
    // learned at that moment.
    learnMenu->beforeOpenCallback = [](KvOptionMenu* m, void* self)
    {
        static_cast<PtMain*>(self)->buildOnOffLearnMenuLabels(m);
        return true;
    };
    // Stored as a PtMain pointer, which the cast in the callback relies on; a pointer to a base
    // class could hold a different address.
    learnMenu->beforeOpenUserData = this;
    // Placeholder texts for rows 0 and 1, replaced by buildOnOffLearnMenuLabels(). Both rows must
    // exist by then, as it only rewrites them.
    learnMenu->addEntry("learn");
    learnMenu->addEntry("clear");
}

void PtMain::buildRows()
{
    // Two kinds of index are in use here. Zone rows and lane switches belong to a lane and move
    // when the order changes; row menus and row buttons belong to a place on screen and stay where
    // they are put.
    PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    for (int32_t lane = 0; lane < kRows; ++lane)
    {
        auto* row = new PtZoneView(CRect(0, 0, 1664, kRowHeight), this, kTagZoneRow + lane, kvFrame,
                                   editContext, looks);
        row->setLane(lane);
        // Pattern 0 is a starting point; showPattern() points the rows at another pattern when the
        // current one changes.
        if (engine) row->setRow(&engine->rows[0][lane]);
        zoneRows[lane] = row;
        addChild(row, kZoneRowX, kRowsTop + kRowHeight * lane);
    }
    for (int32_t r = 0; r < kRows; ++r)
    {
        auto* menu =
            new KvOptionMenu(CRect(0, 0, 1, 1), this, kTagRowMenu + r, kvFrame, "", kMenuNoCaption);
        styleOptionMenu(menu, &looks, true, true);
        menu->style = kMenuNoCaption;
        menu->popupOffsetX = -4;
        menu->popupOffsetY = 58;
        // As in the edit menu, the row number chosen is the edit number, here passed to rowEdit().
        for (const char* text : {"Clear", "Random", "Fill Steps (1)", "Fill Steps (2)",
                                 "Fill Steps (4)", "Fill Steps (8)"})
            menu->addEntry(text);
        rowMenus[r] = menu;
        addChild(menu, kMenuX, 99 + kRowHeight * r);
    }
    CBitmap* rowLook = looks.image(PtArt::GridRowMenuButton);
    const int32_t rowSize = rowLook ? rowLook->getWidth() : 32;
    for (int32_t r = 0; r < kRows; ++r)
    {
        rowButtons[r] = new PtButton(CRect(0, 0, rowSize, rowSize), this, kTagRowButton + r,
                                     kvFrame, rowLook, kMargins16, true);
        addChild(rowButtons[r], kMenuButtonX, 105 + kRowHeight * r);
    }
    CBitmap* switchLook = looks.image(PtArt::GridLaneSwitch);
    const int32_t switchSize = switchLook ? switchLook->getWidth() : 16;
    const int32_t switchMargins[4] = {16, 20, 28, 20};
    for (int32_t lane = 0; lane < kRows; ++lane)
    {
        auto* button =
            new PtButton(CRect(0, 0, switchSize, switchSize), this, kTagLaneSwitch + lane, kvFrame,
                         switchLook, switchMargins, false);
        // Bound by lane, not by place, so a switch keeps its lane when layoutRows() moves it.
        if (engine) button->boundValue = &engine->laneOn[lane];
        laneSwitches[lane] = button;
        addChild(button, kSwitchX, 113 + kRowHeight * lane);
    }
}

// ---- layout and colours ---------------------------------------------------------

void PtMain::layoutRows()
{
    // Puts each lane's zone row and switch at the place the engine's order gives it. If order
    // starts 2, 0, 1, lane 2 goes to the top, lane 0 one kRowHeight below it and lane 1 below
    // that. Without an engine, lanes stand in their own order.
    const PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    for (int32_t r = 0; r < kRows; ++r)
    {
        // Clamped because it indexes the child arrays, and a value out of range would read past
        // them.
        const int32_t lane = engine ? std::clamp<int32_t>(engine->order[r], 0, kRows - 1) : r;
        // Keeps the value as the engine has it, not the clamped one. onIdle() compares the two,
        // and a clamped copy of a value out of range would differ at every idle and lay the rows
        // out again each time.
        rowOrder[r] = engine ? engine->order[r].load() : r;
        moveChildTo(zoneRows[lane], kZoneRowX, kRowsTop + kRowHeight * r);
        moveChildTo(laneSwitches[lane], kSwitchX, 113 + kRowHeight * r);
    }
    gridDirty = true;
    setDirty(true);
    repaintColourStripe();
}

void PtMain::repaintColourStripe()
{
    // The header's strip shows the lane colours in effect order.
    if (PtEditorServices* editor = services()) editor->laneColoursChanged();
}

void PtMain::updateRowColors()
{
    for (int32_t lane = 0; lane < kRows; ++lane)
    {
        const PtColour c =
            editContext ? editContext->laneColour(lane) : PtColour{255, 255, 255, 255};
        // The background takes the lane colour at half brightness with alpha unchanged, so 200
        // becomes 100; the label takes it in full.
        const CColor half{uint8_t(int32_t(c.r * 0.5)), uint8_t(int32_t(c.g * 0.5)),
                          uint8_t(int32_t(c.b * 0.5)), c.a};
        tintBitmap(rowBackground[lane], half);
        tintBitmap(rowLabel[lane], colourOf(c));
        if (zoneRows[lane]) zoneRows[lane]->updateColors(c);
    }
    gridDirty = true;
    setDirty(true);
}

int32_t PtMain::displayRowOf(int32_t lane) const
{
    // Searches rowOrder the other way round: with 2, 0, 1 at its start, lane 0 is on row 1. A lane
    // that is not found gives row 0, so the result is always a usable row.
    for (int32_t r = 0; r < kRows; ++r)
        if (rowOrder[r] == lane) return r;
    return 0;
}

// ---- mouse ----------------------------------------------------------------------

int32_t PtMain::onMouseDown(CPoint& where, int32_t buttons, int32_t index)
{
    if (!kvPointInside(size, where)) return kMouseNotHandled;
    // Children get the press first. Only one that none of them took goes on to switch the order
    // column's mouse input on and ask for a redraw, and it is still reported as not handled.
    const int32_t r = KvViewContainer::onMouseDown(where, buttons, index);
    if (r != kMouseNotHandled) return r;
    if (orderColumn) orderColumn->setMouseEnabled(true);
    if (PtEditorServices* editor = services()) editor->requestRedraw();
    return kMouseNotHandled;
}

int32_t PtMain::onMouseMoved(CPoint& where, int32_t buttons, int32_t index)
{
    // The hover row follows the pointer only while no button is down, so it stays put during a
    // drag.
    if ((buttons & kAnyButton) == 0) setHoverRow(where);
    return KvViewContainer::onMouseMoved(where, buttons, index);
}

void PtMain::onMouseCancel(int32_t index)
{
    // A cancelled drag changes no order, since moveOrder() is called only at the drop. Laying out
    // again shows the engine's order as it stands.
    dragging = false;
    gridDirty = true;
    layoutRows();
    setDirty(true);
    KvViewContainer::onMouseCancel(index);
}

int32_t PtMain::onMouseEntered(CPoint& where, int32_t)
{
    hoverRow = hoverRowAt(where);
    redrawLabels();
    return kMouseHandled;
}

int32_t PtMain::onMouseExited(CPoint&, int32_t)
{
    // -1 stands for no row.
    hoverRow = -1;
    redrawLabels();
    return kMouseHandled;
}

bool PtMain::notify(CBaseObject* sender, const char* message)
{
    // Acts only on a mouse press on the editor's shade, which closes the panels in front of it.
    // Other messages are ignored, and the answer is true in every case.
    PtEditorServices* editor = services();
    if (!editor || !editor->isShade(sender) || !message || std::strcmp(message, "mousedown") != 0)
        return true;
    // The editor's idle hides the shade once no panel is in front.
    if (editor->closePanelsUnderShade()) editor->requestRedraw();
    return true;
}

// ---- idle -----------------------------------------------------------------------

void PtMain::showPattern(int32_t pattern)
{
    // Needs an edit context with an engine, which onIdle() has checked before calling. The pattern
    // must be a valid index into rows, which the clamp there ensures.
    PtPatternEngine* engine = editContext->engine;
    shownPattern = pattern;
    for (int32_t lane = 0; lane < kRows; ++lane)
        zoneRows[lane]->setRow(&engine->rows[pattern][lane]);
    // The selected zone belonged to the pattern shown before, so the same lane is selected again
    // in the new one and the views are told.
    if (gridEdits)
        gridEdits->select(editContext->selectedLane, editContext->firstZoneOrDefault(),
                          PtGuiHelper::SelectionChanged);
    setDirty(true);
}

void PtMain::onIdle(int32_t arg)
{
    // Nothing is pushed to this view when the engine or client changes; each idle compares their
    // values with the last ones shown and repaints only on a difference. Hidden, or without client
    // or engine, it leaves just the base class's idle work.
    KvUniClient* client = editContext ? editContext->client : nullptr;
    PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    if (!visible || !client || !engine)
    {
        KvViewContainer::onIdle(arg);
        return;
    }
    // Compared for difference, not counted: several changes between two idles lead to one message.
    if (const int32_t n = client->patternChangeCounter; n != lastPatternChangeCounter)
    {
        lastPatternChangeCounter = n;
        editContext->inform(PtGuiHelper::ZoneLayoutChanged);
        setDirty(true);
    }
    // Comes before the rate is read, because the rate is looked up under shownPattern.
    if (const int32_t p = std::clamp<int32_t>(engine->currentPattern, 0, 11); p != shownPattern)
        showPattern(p);
    const float rate = engine->rateIndex[shownPattern];
    if (rate != rateMenu->getValue())
    {
        rateMenu->setValue(rate);
        std::string text;
        // The label is compared too, so an unchanged text causes no repaint.
        if (rateMenu->getEntryText(int32_t(rate), text) && text != rateOpener->label)
        {
            rateOpener->label = text;
            rateOpener->setDirty(true);
        }
    }
    if (const float sync = client->hostSync; sync != lastHostSync)
    {
        lastHostSync = sync;
        // With host sync on, the start button gives way to the playing image in the same place.
        startStop->setVisible(sync != 1.0f);
        playingImage->setVisible(sync == 1.0f);
        setDirty(true);
    }
    // One frame is 48 px high, so playing = 1 selects the second frame and 0 the first.
    playingFrameOffset = client->systemInfo.playing * 48.0f;
    // The button looks pressed for as long as its popup is open, however the popup gets closed.
    const float editOpen = editMenu->isPopupOpen() ? 1.0f : 0.0f;
    if (editButton->getValue() != editOpen)
    {
        editButton->setValue(editOpen);
        editButton->setDirty(true);
    }
    // Catches order changes made elsewhere. One difference is enough to stop the search, since
    // layoutRows() places all rows and copies the whole order.
    for (int32_t r = 0; r < kRows; ++r)
        if (rowOrder[r] != engine->order[r])
        {
            layoutRows();
            break;
        }
    KvViewContainer::onIdle(arg);
}

// ---- edits ----------------------------------------------------------------------

void PtMain::openPopup(KvOptionMenu* menu)
{
    // Opens the menu with the context tag it already carries; a null menu is ignored.
    if (menu) menu->bringToFront(2, nullptr, menu->getContextTag(), nullptr, false);
}

void PtMain::orderDrag(float phase)
{
    // The order column reports a drag through its value, as a phase: press, move, and anything
    // else as the drop. The rows themselves are only rearranged at the drop.
    PtPatternEngine* engine = editContext->engine;
    if (phase == KvOrderControl::pressPhase)
    {
        // The drag starts from a place on screen, and order turns that into the lane to select.
        selectFirstZone(engine->order[std::clamp(orderColumn->getDragFrom(), 0, kRows - 1)]);
        return;
    }
    if (phase == KvOrderControl::movePhase)
    {
        // Done once, at the first move, so a plain click never enters the drag state. The line
        // takes the colour of the selected lane, which the press has just set to the one being
        // dragged.
        if (!dragging)
        {
            dragging = true;
            tintBitmap(looks.image(PtArt::GridDropLine),
                       colourOf(editContext->laneColour(editContext->selectedLane)));
            gridDirty = true;
            setDirty(true);
        }
        // The labels are redrawn only when the target row changes, not at every pixel moved.
        if (orderColumn->getDropTarget() != dropTarget)
        {
            dropTarget = orderColumn->getDropTarget();
            redrawLabels();
        }
        return;
    }
    // The drag state ends whether or not the order changes; rows are laid out again only if
    // moveOrder() reports a change.
    dragging = false;
    gridDirty = true;
    if (gridEdits && gridEdits->moveOrder(orderColumn->getDragFrom(), orderColumn->getDropTarget()))
        layoutRows();
    setDirty(true);
}

void PtMain::valueChanged(CControl* control)
{
    // Everything below may rely on gridEdits, and so on editContext, because of this check.
    if (!control || !gridEdits) return;
    const float v = control->getValue();
    const int32_t n = int32_t(v);
    const int32_t t = control->getTag();
    setDirty(true);
    // Tags for repeated children are a base plus a lane or row number. The bases must lie at least
    // kRows apart, or the first matching range would take another's children.
    if (t >= kTagZoneRow && t < kTagZoneRow + kRows)
    {
        if (auto* row = dynamic_cast<PtZoneView*>(control))
            gridEdits->select(t - kTagZoneRow, row->getTouchedZone(), 0);
        return;
    }
    if (t >= kTagRowMenu && t < kTagRowMenu + kRows)
    {
        gridEdits->rowEdit(t - kTagRowMenu, n);
        return;
    }
    if (t >= kTagLaneSwitch && t < kTagLaneSwitch + kRows)
    {
        auto* button = dynamic_cast<PtButton*>(control);
        // A right click on a lane switch is passed on as such, so laneSwitch() can tell it from a
        // plain switch.
        gridEdits->laneSwitch(t - kTagLaneSwitch, v, button && button->rightClick);
        return;
    }
    if (t >= kTagRowButton && t < kTagRowButton + kRows)
    {
        // Only opens the menu; the choice comes back later under kTagRowMenu.
        openPopup(rowMenus[t - kTagRowButton]);
        return;
    }
    switch (t)
    {
    case kTagStartStop:
        gridEdits->startStop(v);
        break;
    case kTagEditButton:
        openPopup(editMenu);
        break;
    case kTagLoopBar:
        // The loop bar's value is a command here, not a level: 0 copies and anything else pastes.
        if (v == 0.0f)
            copyZones();
        else
            pasteZones();
        break;
    case kTagHostSync:
        gridEdits->setHostSync(v);
        break;
    case kTagRateMenu:
        // The opener's label follows only when the rate was accepted, so it does not name a rate
        // that is not in use.
        if (gridEdits->setStepRate(n))
        {
            std::string text;
            if (rateMenu->getEntryText(n, text)) rateOpener->label = text;
            rateOpener->setDirty(true);
        }
        break;
    case kTagRateOpener:
        openPopup(rateMenu);
        break;
    case kTagEditMenu:
        gridEdits->patternEdit(n);
        // Shows the new order at once instead of at the next idle.
        if (n == PtGridEdits::kResetOrder) layoutRows();
        break;
    case kTagOrderColumn:
        orderDrag(v);
        break;
    case kTagLearnMenu:
        // The menu's context tag carries the lane and n the row, 0 for learn and 1 for clear.
        gridEdits->onOffLearn(learnMenu->getContextTag(), n);
        break;
    default:
        break;
    }
}

void PtMain::copyZones()
{
    if (gridEdits) gridEdits->copyZones();
}

void PtMain::pasteZones()
{
    if (gridEdits) gridEdits->pasteZones();
}

void PtMain::selectFirstZone(int32_t lane)
{
    if (gridEdits) gridEdits->selectFirstZone(lane);
}

void PtMain::refreshRows()
{
    // Rows restored wholesale: a gesture's zone pointer may name another zone now.
    PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    if (!engine) return;
    // The same rows of the same pattern are set again; the call is made for its effect on the row
    // view, not for a new pointer.
    for (int32_t lane = 0; lane < kRows; ++lane)
        zoneRows[lane]->setRow(&engine->rows[shownPattern][lane]);
    setDirty(true);
}

void PtMain::buildOnOffLearnMenuLabels(KvOptionMenu* menu)
{
    if (!menu || !gridEdits) return;
    // The lane comes from the tag the menu was opened with, clamped so the label lookup gets a
    // valid one.
    const int32_t lane = std::clamp(menu->getContextTag(), 0, kRows - 1);
    // One pass for each of the two entries made in buildMenus(). The returned string is a
    // temporary that lives until the call ends, so its c_str() must not be stored.
    for (int32_t row = 0; row < 2; ++row)
        menu->setEntryText(row, gridEdits->onOffLearnLabel(lane, row).c_str());
}
