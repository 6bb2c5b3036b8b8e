/*
 * Draws and edits the loop range of the engine's current pattern as a bar over 32 steps, with the
 * end step exclusive. A press picks an edge or the whole span and pushes an undo command, moves
 * then rewrite the loop through applyDragX, and release or cancel drops the command if nothing
 * changed. The idle tick follows the engine's pattern and playing step, and it also times the
 * hover look. Mouse handling, idle and drawing share shownPattern, which selects the loop being
 * read and written.
 */
#include "views/PtNumSteps.h"

#include "core/client/KvUniClient.h"
#include "core/edit/KvValueCommands.h"
#include "core/edit/PtGuiHelper.h"
#include "core/edit/PtRowImage.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvDrawing.h"
#include "gui/KvFrame.h"
#include "gui/base/CBitmap.h"
#include "gui/base/KvClock.h"
#include "views/KvProductArt.h"
#include "views/PtLooks.h"

#include <algorithm>

namespace
{
// Left cap, middle, right cap; then the same with the hover look.
constexpr PtArt barLooks[6] = {PtArt::LoopLeftHandle,  PtArt::LoopSpan,
                               PtArt::LoopRightHandle, PtArt::LoopLeftHandleHovered,
                               PtArt::LoopSpan,        PtArt::LoopRightHandleHovered};
constexpr int32_t stepCount = 32;

// A shared image is only borrowed. When looks has none, a new bitmap is created and owned is set,
// which tells the destructor to release it with forget.
CBitmap* sharedOrOwn(PtLooks& looks, PtArt name, bool& owned)
{
    CBitmap* shared = looks.image(name);
    owned = shared == nullptr;
    return shared ? shared : new CBitmap(ptArtId(name));
}
} // namespace

PtNumSteps::PtNumSteps(const CRect& r, CControlListener* l, int32_t t, KvFrame* f,
                       PtPatternEngine* e, PtLooks& looks)
    : KvControl(r, l, t, f), engine(e)
{
    kvRegisterProductArt();
    for (int i = 0; i < 6; ++i)
        barBitmaps[i] = sharedOrOwn(looks, barLooks[i], ownsBitmap[i]);
    stepMarks = sharedOrOwn(looks, PtArt::LoopBarStepMarks, ownsStepMarks);
    mouseArea = mouseRect();
    enterTime = currentTimeMs();
}

PtNumSteps::~PtNumSteps()
{
    for (int i = 0; i < 6; ++i)
        if (ownsBitmap[i]) barBitmaps[i]->forget();
    if (ownsStepMarks) stepMarks->forget();
}

CRect PtNumSteps::mouseRect() const
{
    // The area that takes the mouse extends past the bar on the left, top and bottom, but not on
    // the right.
    return CRect(size.left - kReachLeft, size.top - kReachY, size.right, size.bottom + kReachY);
}

void PtNumSteps::setViewSize(const CRect& rect, bool invalidate)
{
    KvControl::setViewSize(rect, invalidate);
    // mouseArea is derived from size, so it is recomputed after the base class has stored the new
    // rect.
    mouseArea = mouseRect();
}

bool PtNumSteps::hitTest(const CPoint& where, int32_t)
{
    const CRect area = mouseRect();
    return isVisible() && getMouseEnabled() && where.x >= area.left && where.x <= area.right &&
           where.y >= area.top && where.y <= area.bottom;
}

int32_t PtNumSteps::stepOf(int32_t x) const
{
    // 32.5 steps over the width: the pointer over the grid's last step gives 32.
    const int32_t clamped = std::clamp(x, int32_t(size.left), int32_t(size.right));
    // With a width of 320, offset 0 gives 0, offset 160 gives 16 and offset 320 gives 32. The
    // minimum width of 1 prevents a division by zero.
    return int32_t((clamped - size.left) * 32.5 / std::max<int32_t>(size.width(), 1));
}

int32_t PtNumSteps::loopStart() const
{
    return shownPattern >= 0 ? int32_t(engine->loopStart[shownPattern]) : 0;
}

int32_t PtNumSteps::loopEnd() const
{
    // Until a pattern is shown, the loop reads as the full bar, 0 to 32.
    return shownPattern >= 0 ? int32_t(engine->loopEnd[shownPattern]) : stepCount;
}

void PtNumSteps::writeLoop(int32_t first, int32_t last)
{
    if (shownPattern < 0) return;
    ptWriteLoop(engine->loopStart[shownPattern], engine->loopEnd[shownPattern], first, last,
                &engine->loopVersion[shownPattern]);
}

// Applies a pointer position according to the mode chosen at the press. An edge mode writes the
// loop even on the first call, whereas a span drag only notes its grab offset then and moves on
// later calls.
void PtNumSteps::applyDragX(int32_t x, bool first)
{
    if (!engine || shownPattern < 0) return;
    const int32_t h = stepOf(x);
    const int32_t start = loopStart();
    const int32_t end = loopEnd();
    // The start stays at least two steps before the end: with end 8, pointing at step 7 gives
    // start 6.
    if (mode == startEdge)
        writeLoop(h > end - 2 ? end - 2 : std::max(h, 0), end);
    else if (mode == endEdge)
        writeLoop(start, h >= stepCount ? stepCount : std::max(h + 1, start + 2));
    else if (first)
        grabOffset = h - start;
    else
    {
        // The length is kept and the span stops at either side. Loop 4 to 12 grabbed at step 6 has
        // offset 2: pointing at step 1 gives 0 to 8, and step 27 gives 24 to 32.
        const int32_t length = end - start;
        const int32_t s = h - grabOffset;
        if (s < 0)
            writeLoop(0, length);
        else if (s + length > stepCount - 1)
            writeLoop(stepCount - length, stepCount);
        else
            writeLoop(s, s + length);
    }
}

void PtNumSteps::refreshModulation()
{
    if (!editContext) return;
    if (PtCurveHook* curve = editContext->views.curve.get()) curve->invalidateCurve();
}

int32_t PtNumSteps::onMouseDown(CPoint& where, int32_t buttons, int32_t)
{
    if (!engine || !hitTest(where, buttons)) return kMouseNotHandled;
    // Read from the engine at the press, so the drag starts on the current pattern even if no idle
    // tick has picked it up yet. The clamp keeps the index inside the loop arrays.
    shownPattern =
        std::clamp<int32_t>(engine->currentPattern, 0, PtPatternEngine::patternCount - 1);
    const int32_t start = loopStart();
    const int32_t end = loopEnd();
    // Each edge can be grabbed over one step width inside the loop. A loop of two steps or fewer
    // is split into thirds instead, leaving the middle third for moving the span.
    const int32_t grab = end - start > 2 ? stepWidth : (end - start) * stepWidth / 3;
    const int32_t x = where.x;
    if (x < size.left + stepWidth * start + grab)
        mode = startEdge;
    else if (x < size.left + stepWidth * end - grab)
    {
        mode = span;
        // An Alt press on the span reports value 0 to the listener before the loop moves. Value 1
        // follows on release, and a cancel leaves it out.
        if ((buttons & kAlt) != 0)
        {
            setValue(0.0f);
            valueChanged();
            copyOnRelease = true;
        }
    }
    else
        mode = endEdge;
    pressCommand = nullptr;
    KvUniClient* client = editContext ? editContext->client : nullptr;
    if (client)
    {
        // Must be pushed before applyDragX below, because pressing an edge can already change the
        // loop. The pointer is kept only if the stack accepted the command.
        auto* command = new KvCommandLoopSetting(*engine);
        if (client->undoStack.push(command)) pressCommand = command;
    }
    if (kvFrame) kvFrame->setCursor(mode == span ? KvCursor::Hand : KvCursor::HSize);
    applyDragX(x, true);
    dragging = true;
    invalid();
    return kMouseHandled;
}

int32_t PtNumSteps::onMouseMoved(CPoint& where, int32_t buttons, int32_t)
{
    if (!dragging || (buttons & kAnyButton) == 0) return kMouseNotHandled;
    applyDragX(std::clamp(int32_t(where.x), int32_t(size.left), int32_t(size.right)), false);
    refreshModulation();
    invalid();
    return kMouseHandled;
}

int32_t PtNumSteps::onMouseUp(CPoint&, int32_t, int32_t)
{
    if (kvFrame) kvFrame->setCursor(KvCursor::Default);
    KvUniClient* client = editContext ? editContext->client : nullptr;
    // A press that left the loop as it was should not leave an undo entry behind.
    if (client && pressCommand) client->undoStack.dropUnchangedTop(client, pressCommand);
    pressCommand = nullptr;
    dragging = false;
    if (copyOnRelease)
    {
        copyOnRelease = false;
        // Sent last, when the loop has its final position and the undo entry is settled.
        setValue(1.0f);
        valueChanged();
    }
    return kMouseHandled;
}

void PtNumSteps::onMouseCancel(int32_t)
{
    // A cancelled drag keeps the loop where it is but pastes nothing.
    if (kvFrame) kvFrame->setCursor(KvCursor::Default);
    KvUniClient* client = editContext ? editContext->client : nullptr;
    if (client && pressCommand) client->undoStack.dropUnchangedTop(client, pressCommand);
    pressCommand = nullptr;
    dragging = false;
    copyOnRelease = false;
    invalid();
}

int32_t PtNumSteps::onMouseEntered(CPoint& where, int32_t)
{
    if (!pointerInside && hitTest(where))
    {
        // Starts the hover delay. The look itself changes in onIdle once the pointer has stayed
        // long enough.
        enterTime = currentTimeMs();
        pointerInside = true;
        invalid();
    }
    return kMouseHandled;
}

int32_t PtNumSteps::onMouseExited(CPoint&, int32_t)
{
    pointerInside = false;
    hoverLook = false;
    invalid();
    return kMouseHandled;
}

void PtNumSteps::onIdle(int32_t arg)
{
    KvControl::onIdle(arg);
    if (!engine) return;
    const int32_t pattern =
        std::clamp<int32_t>(engine->currentPattern, 0, PtPatternEngine::patternCount - 1);
    if (pattern != shownPattern)
    {
        shownPattern = pattern;
        invalid();
    }
    // A front view on the frame holds back the hover look, but does not remove one already
    // showing.
    if (pointerInside && !hoverLook && !(kvFrame && kvFrame->getFrontView()))
    {
        const int64_t now = currentTimeMs();
        if (now - enterTime > hoverDelayMs)
        {
            hoverLook = true;
            enterTime = now;
            invalid();
        }
    }
    // The step the clock is on, an atomic the audio thread publishes (-1 while stopped);
    // the play marker follows the same value.
    const int32_t step = engine->currentStep;
    // The atomic is read once into step, so the comparison and the stored value agree even if the
    // audio thread advances meanwhile.
    if (step != shownStep)
    {
        // Only the two step cells change: a whole-bar redraw each sixteenth costs the
        // editor more than everything else its tick does.
        invalidRect(stepCell(shownStep));
        // The old cell has to be invalidated before this assignment, or the previous marker would
        // stay on screen.
        shownStep = step;
        invalidRect(stepCell(shownStep));
    }
}

CRect PtNumSteps::stepCell(int32_t step) const
{
    // A stopped clock gives -1 and therefore an empty rect, so starting or stopping invalidates
    // just one real cell.
    if (step < 0 || step >= stepCount) return {};
    return CRect(size.left + stepWidth * step, size.top, size.left + stepWidth * (step + 1),
                 size.bottom);
}

void PtNumSteps::draw(CDrawContext* context)
{
    setDirty(false);
    if (!isVisible()) return;
    if (shownStep >= 0 && shownStep < stepCount && stepMarks)
    {
        const CRect cell(size.left + stepWidth * shownStep, size.top + 10,
                         size.left + stepWidth * (shownStep + 1), size.top + 10 + 24);
        // The source offset equals the cell's offset in the bar, so each step shows its own part
        // of the marks image.
        stepMarks->draw(context, cell, CPoint(stepWidth * shownStep, 0));
    }
    // The exclusive end puts the right edge where step loopEnd begins: loop 4 to 8 covers four
    // cells.
    const CRect bar(size.left + stepWidth * loopStart(), size.top,
                    size.left + stepWidth * loopEnd(), size.bottom);
    // The hover images follow the normal ones in barBitmaps, three places further on.
    const int32_t look = hoverLook ? 3 : 0;
    drawThreeSlice(context, barBitmaps[look], barBitmaps[look + 1], barBitmaps[look + 2], bar);
}
