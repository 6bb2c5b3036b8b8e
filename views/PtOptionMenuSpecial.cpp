/*
 * Draws a popup of modulation types and turns a click or a forwarded wheel step into an undoable
 * edit of the selected lane's sub-parameter. While it is visible, onIdle polls the pointer into
 * hoveredRow, and updateHighlight turns hoveredRow and currentType into icon offsets, title
 * colours and the frame's place. A press inside is merely swallowed; the release picks the row
 * through rowAt and closes the popup. Both click and wheel end in chooseType, which pushes or
 * extends one command, applies the type and informs the editor. currentType is set by open and is
 * not changed by an edit, so the caller passes the present type at each opening.
 */
#include "views/PtOptionMenuSpecial.h"

#include "core/client/KvUniClient.h"
#include "core/edit/KvZoneCommands.h"
#include "core/edit/PtGuiHelper.h"
#include "core/model/PtEffectRow.h"
#include "core/model/PtParameterData.h"
#include "core/model/PtZone.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "gui/KvLabel.h"
#include "gui/base/CBitmap.h"
#include "gui/base/KvMouse.h"
#include "views/PtLooks.h"
#include "views/PtModulationView.h"

#include <algorithm>
#include <cmath>

namespace
{
// The chooser's icon of each modulation type; names and descriptions are the core's rows.
constexpr PtArt kIcons[PtOptionMenuSpecial::kRows] = {PtArt::ChooserRawValue,
                                                      PtArt::ChooserFromTo,
                                                      PtArt::ChooserStepsequencer,
                                                      PtArt::ChooserSteptrain,
                                                      PtArt::ChooserEnvelopeFollower,
                                                      PtArt::ChooserAttackRelease,
                                                      PtArt::ChooserLfoSine,
                                                      PtArt::ChooserLfoSquare,
                                                      PtArt::ChooserLfoTriangular,
                                                      PtArt::ChooserLfoSawtooth,
                                                      PtArt::ChooserRandom};

// Alpha is set to 255 whatever the source colour holds, so text is drawn opaque.
CColor colourOf(const PtColour* c)
{
    return CColor{c->r, c->g, c->b, 255};
}

// All four edges count as inside, so a point exactly on the bottom edge still hits; rowAt then
// clamps it to the last row.
bool inside(const CRect& r, const CPoint& p)
{
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}
} // namespace

PtOptionMenuSpecial::PtOptionMenuSpecial(const CRect& size, CControlListener* listener, int32_t tag,
                                         KvFrame* frame, PtGuiHelper* context, PtLooks& looksToUse)
    : KvViewContainer(size, listener, tag, frame), editContext(context), looks(looksToUse)
{
    buildChildren();
    setVisible(false);
}

void PtOptionMenuSpecial::buildChildren()
{
    // The frame is added before the icons and labels, and updateHighlight later moves this one
    // child instead of keeping a frame per row.
    rowFrame = new KvViewContainer(CRect(0, 0, size.width() - 16, kRowHeight), this, 0, kvFrame);
    rowFrame->styleFlags = kStyleNineSlice;
    if (const KvFrameStyle* frame = looks.panelFrame()) rowFrame->frameStyle = *frame;
    rowFrame->setMouseEnabled(false);
    addChild(rowFrame, 4, 4);

    CFontDesc* font = looks.font(PtFont::DemiBold);
    const CColor dim = colourOf(PtGuiHelper::dimTextColour());
    // Titles and descriptions end inside the current-row frame, clear of its right edge.
    const int32_t textWidth = std::min(400, size.width() - kTextX - kTextRightMargin);
    for (int32_t t = 0; t < kRows; ++t)
    {
        // Row t starts at 16 + 80 * t, so row 2 has its icon at y 184, its title at 180 and its
        // description at 208.
        const int32_t y0 = kFirstRowY + kRowHeight * t;
        CBitmap* strip = looks.image(kIcons[t]);
        icons[t] = new KvImage(CRect(0, 0, 48, 48), this, t + 1, kvFrame, strip);
        // The image is bound to this row's element of iconOffsets, so updateHighlight changes the
        // picture by writing the float; the array has to live as long as the icons.
        icons[t]->sourceY = KvBinding(&iconOffsets[t]);
        addChild(icons[t], 16, y0 + 8);
        titles[t] = new KvLabel(CRect(0, 0, textWidth, 24), this, 13 + t, kvFrame,
                                ptModulationType(t).name, font, 24, dim, 0, kLeftText);
        addChild(titles[t], kTextX, y0 + 4);
        descriptions[t] = new KvLabel(CRect(0, 0, textWidth, 24), this, 25 + t, kvFrame,
                                      ptModulationType(t).description, font, 20, dim, 0, kLeftText);
        addChild(descriptions[t], kTextX, y0 + 32);
    }
    // With the mouse off for the children, presses over an icon or a text are left to the popup's
    // own handlers, which work out the row from the position.
    for (KvChildSlot* slot : children)
        slot->child->setMouseEnabled(false);
}

void PtOptionMenuSpecial::open(int32_t type, CPoint where)
{
    // An out-of-range type is clamped because currentType places the frame; 11 or more marks row
    // 10, a negative one row 0.
    currentType = std::clamp(type, 0, kRows - 1);
    bringToFront(5, &where, -1);
}

void PtOptionMenuSpecial::bringToFront(int32_t mode)
{
    bringToFront(mode, nullptr, -1);
}

void PtOptionMenuSpecial::bringToFront(int32_t mode, CPoint* position, int32_t t)
{
    // The old hover is dropped first, so the highlight computed below shows just the current row
    // until onIdle finds the pointer.
    hoveredRow = -1;
    KvViewContainer::bringToFront(mode, position, t);
    updateHighlight();
}

// Rebuilds the whole look from currentType and hoveredRow, so it has to run after either changes.
// The offsets add up in steps of the 48-pixel icon height: 0 for a plain row, 48 hovered, 96
// current, 144 for both.
void PtOptionMenuSpecial::updateHighlight()
{
    std::fill(std::begin(iconOffsets), std::end(iconOffsets), 0.0f);
    if (currentType >= 0 && currentType < kRows) iconOffsets[currentType] += 96.0f;
    if (hoveredRow >= 0 && hoveredRow < kRows) iconOffsets[hoveredRow] += 48.0f;
    const CColor bright = colourOf(PtGuiHelper::brightTextColour());
    const CColor dim = colourOf(PtGuiHelper::dimTextColour());
    for (int32_t t = 0; t < kRows; ++t)
    {
        const CColor want = t == hoveredRow || t == currentType ? bright : dim;
        if (titles[t]->textColor != want)
        {
            titles[t]->textColor = want;
            titles[t]->setDirty(true);
        }
        icons[t]->setDirty(true);
    }
    // The frame follows currentType and not the hover: type 3 puts it at y 249, seven pixels above
    // that row's start at 256.
    moveChildTo(rowFrame, 8, 9 + kRowHeight * currentType);
    setDirty(true);
}

// Divides the real height by eleven instead of using kRowHeight. At a height of 900, a point 100
// below the top gives 100 * 11 / 900 = 1.2, row 1, and one at 170 gives 2.08, row 2, although row
// 2 is drawn from 176. The clamp catches points above the top and on the bottom edge.
int32_t PtOptionMenuSpecial::rowAt(const CPoint& where) const
{
    const int32_t top = std::min(size.top, size.bottom);
    const int32_t height = std::abs(size.top - size.bottom);
    // A view without height would divide by zero below, so it maps to row 0.
    if (height == 0) return 0;
    const auto row = int32_t(std::trunc(double(where.y - top) * 11.0 / double(height)));
    return std::clamp(row, 0, kRows - 1);
}

void PtOptionMenuSpecial::onIdle(int32_t arg)
{
    CPoint where;
    if (isVisible() && kvFrame && kvFrame->getCurrentMouseLocation(where))
    {
        // Hover is polled here; the highlight is rebuilt just when the row changes, and leaving
        // the popup gives -1, which clears it.
        const int32_t r = inside(size, where) ? rowAt(where) : -1;
        if (r != hoveredRow)
        {
            hoveredRow = r;
            updateHighlight();
        }
    }
    KvViewContainer::onIdle(arg);
}

int32_t PtOptionMenuSpecial::onMouseDown(CPoint& where, int32_t, int32_t)
{
    if (!isVisible()) return kMouseNotHandled;
    // The press is claimed without choosing anything, as the choice is made on release; a press
    // outside closes the popup.
    if (inside(size, where)) return kMouseHandled;
    looseFocus();
    return kMouseHandledNoMore;
}

int32_t PtOptionMenuSpecial::onMouseUp(CPoint& where, int32_t, int32_t)
{
    if (!isVisible() || !inside(size, where)) return kMouseNotHandled;
    const int32_t t = rowAt(where);
    // Picking the current type again is normally no edit. With apply-to-all it still is one if
    // some zone in reach has another type, for example when the current zone has type 3 and
    // another has 5.
    if (t != currentType || (applyToAll() && !everyZoneHas(t))) chooseType(t, false);
    looseFocus();
    return kMouseNotHandled;
}

bool PtOptionMenuSpecial::onWheel(const CPoint&, float distance, int32_t)
{
    // Open, the popup ignores the wheel; closed, the type button forwards it here.
    if (isVisible() || !editContext) return false;
    PtZone* zone = editContext->currentZoneOrDefault();
    const int32_t lane = editContext->selectedLane;
    if (!zone || !ptValidLaneKind(lane)) return false;
    // The step starts from the zone's own type, since currentType may be stale while the popup is
    // closed. It wraps at both ends: up from 10 gives 0, down from 0 gives 10.
    const int32_t c = zone->params[editContext->laneSubParameter[lane]].type;
    int32_t t = distance > 0.0f ? c + 1 : c - 1;
    if (t < 0) t = kRows - 1;
    if (t >= kRows) t = 0;
    chooseType(t, true);
    return true;
}

bool PtOptionMenuSpecial::applyToAll() const
{
    return modulationView && modulationView->applyToAllShown();
}

bool PtOptionMenuSpecial::everyZoneHas(int32_t type) const
{
    PtEffectRow* row = editContext ? editContext->currentEffectRow() : nullptr;
    const int32_t lane = editContext ? editContext->selectedLane.load() : 0;
    // With no row or no valid lane there is nothing to change, so the answer is true and onMouseUp
    // starts no edit.
    if (!row || !ptValidLaneKind(lane)) return true;
    // The scope a type edit with apply-to-all would take, without recording it.
    KvCommandSubParameterZone probe(*editContext, *row, editContext->laneSubParameter[lane],
                                    editContext->currentZoneOrDefault(), 0, true);
    // Entries with zone id 0 are skipped; one other entry whose value differs from type settles
    // the answer.
    for (const PtZoneValue& v : probe.scope())
        if (v.zone.id != 0 && int32_t(v.before) != type) return false;
    return true;
}

void PtOptionMenuSpecial::chooseType(int32_t type, bool merge)
{
    KvUniClient* client = editContext ? editContext->client : nullptr;
    PtEffectRow* row = editContext ? editContext->currentEffectRow() : nullptr;
    const int32_t lane = editContext ? editContext->selectedLane.load() : 0;
    if (!client || !row || !ptValidLaneKind(lane)) return;
    const int32_t p = editContext->laneSubParameter[lane];
    PtZone* zone = editContext->currentZoneOrDefault();
    const bool all = applyToAll();
    // Merging lets a run of wheel steps share one undo entry. Without a fitting command, without a
    // current zone, or for a click, the result is null and a new command is made.
    KvCommandSubParameterZone* command =
        merge && zone ? ptModulationEditToExtend(client->undoStack, *row, p, zone->liveId(), 0, all)
                      : nullptr;
    if (!command)
    {
        command = new KvCommandSubParameterZone(*editContext, *row, p, zone, 0, all);
        // The command goes on the undo stack before it applies the edit; if the stack refuses it,
        // no type is changed and the pointer is not used again.
        if (!client->undoStack.push(command)) return;
    }
    command->applyEdit(float(type));
    // Follower types need envelope coefficients computed for the sample rate, so these are
    // refreshed in each zone of the command's scope that still resolves, after the type is set.
    // Without a host context the rate is taken as 44100.
    if (ptModulationFamily(uint8_t(type)) == PtModulationFamily::Follower)
    {
        const PtPatternEngine* engine = editContext->engine;
        const float rate =
            engine && engine->hostContext ? float(engine->hostContext->sampleRate) : 44100.0f;
        for (const PtZoneValue& v : command->scope())
            if (PtZone* z = PtGuiHelper::resolve(*row, v.zone))
                z->params[p].updateEnvelopeCoefficients(rate);
    }
    editContext->inform(PtGuiHelper::ParameterContentChanged);
}
