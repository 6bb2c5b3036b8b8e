/*
 * Draws twelve patterns as the keys of one octave and turns presses into automated values of the
 * control's parameter. A press only sends a value; the lit key follows later, when onIdle finds
 * that the engine's current pattern differs from shownPattern. Content marks are cached in
 * hasContent and rescanned when the edit context reports a zone layout change or the client's load
 * counter moves. Drawing and hit testing use two rect tables in absolute coordinates, which
 * layoutKeys rebuilds from the control's rectangle.
 */
#include "views/KvPatternControl.h"

#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvFrame.h"
#include "gui/base/CBitmap.h"
#include "views/PtButton.h"
#include "views/PtLooks.h"

#include <algorithm>

namespace
{
// Offsets are in pixels from the control's left edge. A white key's hitLeft lies 4 pixels before
// its drawn left: key 2 draws 48..92 but is hit from 44.
struct KeyLayout
{
    int32_t shape; // 0..4 white shapes, 5 the black key
    int32_t left, right, hitLeft;
    bool black;
};

// One octave from its lowest note; white keys are drawn with 4-pixel gaps that
// their hit rects close (to the key on the right).
constexpr KeyLayout layout[KvPatternControl::keyCount] = {
    {0, 0, 44, 0, false},      {5, 28, 64, 28, true},     {1, 48, 92, 44, false},
    {5, 76, 112, 76, true},    {2, 96, 140, 92, false},   {3, 144, 188, 140, false},
    {5, 172, 208, 172, true},  {1, 192, 236, 188, false}, {5, 220, 256, 220, true},
    {1, 240, 284, 236, false}, {5, 268, 304, 268, true},  {4, 288, 332, 284, false},
};
// Black keys are tested first because they overlap the whites: x 30, y 10 lies in key 0 (0..44)
// and key 1 (28..64), and key 1 must win.
constexpr int32_t hitOrder[KvPatternControl::keyCount] = {1, 3, 6, 8, 10, 0, 2, 4, 5, 7, 9, 11};
// Indexed by KeyLayout::shape, so the order must match the numbers in the layout table.
constexpr PtArt shapeLooks[6] = {PtArt::KeyWhiteC, PtArt::KeyWhiteBetween, PtArt::KeyWhiteE,
                                 PtArt::KeyWhiteF, PtArt::KeyWhiteB,       PtArt::KeyBlack};
constexpr int32_t whiteHeight = 48;
constexpr int32_t blackHeight = 24;
// Frames stacked in each key bitmap, one for every value of keyFrame's three bits.
constexpr int32_t frames = 8;

// All four edges count as inside, so neighbours share one column: x 44 fits keys 0 and 2, and
// hitOrder decides for key 0.
bool inside(const CRect& r, const CPoint& p)
{
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}
} // namespace

KvPatternControl::KvPatternControl(const CRect& r, CControlListener* l, int32_t t, KvFrame* f,
                                   int32_t, PtGuiHelper* context)
    : KvControl(r, l, t, f), editContext(context)
{
    if (editContext)
    {
        editContext->addListener(this);
        editContext->views.patternKeyboard.attach(this);
    }
    layoutKeys();
}

// Undoes both registrations of the constructor, so the context keeps no pointer to a destroyed
// control.
KvPatternControl::~KvPatternControl()
{
    if (editContext)
    {
        editContext->removeListener(this);
        editContext->views.patternKeyboard.detach(this);
    }
}

void KvPatternControl::setKeyShapes(CBitmap* const shapes[6])
{
    // A null array counts as six null entries.
    for (int i = 0; i < 6; ++i)
        keyShapes[i] = shapes && shapes[i] ? shapes[i] : ptSharedArt().image(shapeLooks[i]);
    for (int k = 0; k < keyCount; ++k)
        keyBitmap[k] = keyShapes[layout[k].shape];
    invalid();
}

void KvPatternControl::layoutKeys()
{
    for (int k = 0; k < keyCount; ++k)
    {
        const KeyLayout& key = layout[k];
        const int32_t bottom = key.black ? blackHeight : whiteHeight;
        drawn[k] = CRect(size.left + key.left, size.top, size.left + key.right, size.top + bottom);
        // The last key's hit rect runs to the control's right edge, whatever width lies beyond its
        // drawing.
        const int32_t hitRight = k == keyCount - 1 ? size.right : size.left + key.right;
        hit[k] = CRect(size.left + key.hitLeft, size.top, hitRight, size.top + bottom);
    }
}

void KvPatternControl::setViewSize(const CRect& rect, bool invalidate)
{
    KvControl::setViewSize(rect, invalidate);
    // The rects are absolute, so every move or resize must place them again, after the base has
    // taken the new rectangle.
    layoutKeys();
}

int32_t KvPatternControl::keyAt(const CPoint& where) const
{
    for (int32_t k : hitOrder)
        if (inside(hit[k], where)) return k;
    return -1;
}

float KvPatternControl::keyValue(int32_t key)
{
    // Aims at the middle of the key's twelfth, away from rounding at the borders: key 5 gives
    // about 0.458, between 5/12 and 6/12.
    return key <= 0 ? 0.0f : float(key) * 0.083333336f + 0.041666668f;
}

int32_t KvPatternControl::currentPattern() const
{
    return editContext && editContext->engine ? int32_t(editContext->engine->currentPattern) : 0;
}

int32_t KvPatternControl::keyFrame(int32_t key) const
{
    const bool current = key == shownPattern;
    // Bit 0 is hover, bit 1 current, bit 2 content. Hover is dropped on the current key, so a
    // current key with zones gives 6, and 3 and 7 don't occur.
    return (key == hoverKey && !current ? 1 : 0) + (current ? 2 : 0) + (hasContent[key] ? 4 : 0);
}

void KvPatternControl::scanContent()
{
    PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    if (!engine) return;
    bool changed = false;
    for (int p = 0; p < keyCount; ++p)
    {
        bool content = false;
        // The first used zone settles the pattern: break leaves the zones, and the content test
        // ends the lanes.
        for (int lane = 0; lane < PtPatternEngine::laneCount && !content; ++lane)
            for (const PtZone& zone : engine->rows[p][lane].zones)
                if (zone.isUsed())
                {
                    content = true;
                    break;
                }
        changed |= content != hasContent[p];
        hasContent[p] = content;
    }
    if (changed) invalid();
}

void KvPatternControl::onInform(int message, void*)
{
    if (message == PtGuiHelper::ZoneLayoutChanged) scanContent();
}

void KvPatternControl::forgetShownPattern()
{
    // Matches no key, so the next tick takes the current pattern as new and redraws.
    shownPattern = -1;
}

void KvPatternControl::draw(CDrawContext* context)
{
    for (int k = 0; k < keyCount; ++k)
    {
        CBitmap* bitmap = keyBitmap[k];
        if (!bitmap) continue;
        const int32_t height = bitmap->getHeight() / frames;
        bitmap->draw(context, drawn[k], CPoint(0, keyFrame(k) * height));
    }
    setDirty(false);
}

void KvPatternControl::sendKey(const CPoint& where)
{
    if (editContext && editContext->client)
        editContext->client->setParameterAutomated(tag, keyValue(keyAt(where)));
}

int32_t KvPatternControl::onMouseDown(CPoint& where, int32_t buttons, int32_t)
{
    if (!inside(size, where)) return kMouseNotHandled;
    if ((buttons & (kRButton | kApple)) != 0 && contextMenu != nullptr)
    {
        // A point on no key opens the menu for key 0. This path starts no edit gesture.
        ptOpenContextMenu(contextMenu, where, std::max(keyAt(where), 0), &mouseArea);
        return kMouseHandledNoMore;
    }
    // Opens the gesture before the first value; pressed records that onMouseUp or onMouseCancel
    // still has to close it.
    beginEdit();
    pressed = true;
    sendKey(where);
    invalid();
    return kMouseHandled;
}

int32_t KvPatternControl::onMouseMoved(CPoint& where, int32_t buttons, int32_t)
{
    if (!pressed || (buttons & kAnyButton) == 0) return kMouseNotHandled;
    // Outside the control the drag stays alive but sends nothing.
    if (inside(size, where)) sendKey(where);
    return kMouseHandled;
}

int32_t KvPatternControl::onMouseUp(CPoint& where, int32_t, int32_t)
{
    if (pressed)
    {
        // The final value must go out before endEdit to belong to the gesture.
        if (inside(size, where)) sendKey(where);
        endEdit();
        pressed = false;
        invalid();
    }
    return kMouseHandled;
}

void KvPatternControl::onMouseCancel(int32_t)
{
    // Only a press opened a gesture: a cancel without one must not close the host's.
    if (pressed)
    {
        pressed = false;
        endEdit();
    }
    invalid();
}

void KvPatternControl::onIdle(int32_t arg)
{
    KvControl::onIdle(arg);
    const int32_t pattern = currentPattern();
    if (pattern != shownPattern)
    {
        shownPattern = pattern;
        invalid();
    }
    if (editContext && editContext->client)
    {
        const int32_t loads = editContext->client->stateLoadCounter;
        // lastLoadCounter starts at -1, so a counter of 0 or more causes a scan on the first tick.
        if (loads != lastLoadCounter)
        {
            lastLoadCounter = loads;
            scanContent();
            invalid();
        }
    }
    // Hover is polled from the pointer's position, so it also clears when the pointer has left the
    // control.
    int32_t key = -1;
    CPoint where;
    if (kvFrame && kvFrame->getCurrentMouseLocation(where) && inside(size, where))
        key = keyAt(where);
    if (key != hoverKey)
    {
        hoverKey = key;
        invalid();
    }
}
