/*
 * Runs a strip of eight parameter columns, a preset row and action buttons that edit one effect in
 * one zone. The children are created once by the constructor and afterwards rebound, moved, shown
 * or hidden. A selection message arrives in onInform, which picks the lane's effect and calls
 * setEffect to lay out the columns from the lane's table entry. In the other direction,
 * interactive children report to the panel as their listener, and the listener methods sort them
 * by tag range, passing knob, option and learn changes on to edits. Slot 7 is the lane's dry/wet
 * control or, on lanes without one, the effect's eighth parameter. onIdle refreshes the Ctrl state
 * and the hovered menu that later edits and drawing read.
 */
#include "views/PtGenericFXView.h"

#include "core/client/KvUniClient.h"
#include "core/effect/KvEffect.h"
#include "core/midi/KvMidiAssignment.h"
#include "core/model/PtLaneKinds.h"
#include "core/sequencer/PtLaneSlot.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvDrawing.h"
#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "gui/KvLabel.h"
#include "gui/KvOptionMenu.h"
#include "gui/KvValueMagnet.h"
#include "gui/base/CBitmap.h"
#include "gui/base/KvMouse.h"
#include "views/PtButton.h"
#include "views/PtKnob.h"
#include "views/PtLooks.h"
#include "views/PtMenuLook.h"
#include "views/PtValueDisplay.h"

#include <algorithm>

namespace
{
constexpr int32_t kLanes = PtGuiHelper::kLanes;
// An option menu's box starts left of its knob's column by this much.
constexpr int32_t kOptionMenuLeftOverhang = 14;

// These values index both the specs table in buildPresetRow and the buttons array, so the order
// here must match the rows there: kSave picks the button that gets setPressDraw. A new slot needs
// a row in the table and room in buttons.
enum ButtonSlot
{
    kPrevious,
    kNext,
    kSave,
    kReset,
    kRandomise,
    kButtonSlots
};

// A copy the panel may tint without touching what other editors draw with: a bitmap of
// its own of the same image, whose pixels are copied when first tinted and drawn (a live
// ring no zone shows costs nothing).
CBitmap* privateCopy(CBitmap* shared)
{
    // Null is an ordinary answer here, given for a missing or unloaded image. The tinting loop and
    // the destructor test each pointer for that reason.
    if (shared == nullptr || !shared->isLoaded()) return nullptr;
    auto* copy = new CBitmap(shared->getResourceId());
    // A copy that failed to load, or whose size differs from the shared image, is released again,
    // so the caller gets either a matching bitmap that it must forget() or null.
    if (copy->isLoaded() && copy->getWidth() == shared->getWidth() &&
        copy->getHeight() == shared->getHeight())
        return copy;
    copy->forget();
    return nullptr;
}

CColor colourOf(PtColour c)
{
    return CColor{c.r, c.g, c.b, c.a};
}

// The range is half open: with eight knobs from 2006, tags 2006 to 2013 pass and 2014 does not.
// The PtKnob casts in the listener methods rely on this test, because only buildKnobColumn hands
// out these tags.
bool isKnobTag(int32_t tag)
{
    return tag >= kTagFxKnob && tag < kTagFxKnob + PtGenericFXView::kKnobs;
}
} // namespace

// ---- construction -----------------------------------------------------------------

PtGenericFXView::PtGenericFXView(const CRect& r, CControlListener* l, int32_t t, KvFrame* f,
                                 PtGuiHelper* context, PtLooks& looksToUse)
    : KvViewContainer(r, l, t, f), editContext(context), edits(context), looks(looksToUse)
{
    // The private images must exist before buildChildren, which passes the two edge bitmaps to
    // their image views. Registering as a listener comes last, so that a message cannot reach
    // setEffect before the children it changes have been made.
    ringBitmap = privateCopy(looks.image(PtArt::EffectKnobArc));
    bipolarRingBitmap = privateCopy(looks.image(PtArt::EffectKnobBipolarArc));
    selectedRingBitmap = privateCopy(looks.image(PtArt::EffectKnobSelectedRing));
    leftEdgeBitmap = privateCopy(looks.image(PtArt::EffectLeftEdge));
    rightEdgeBitmap = privateCopy(looks.image(PtArt::EffectRightEdge));
    buildChildren();
    if (editContext) editContext->addListener(this);
}

PtGenericFXView::~PtGenericFXView()
{
    // Leaving the listener list comes first, so that no message can start a tint or a layout while
    // the bitmaps are being released.
    if (editContext) editContext->removeListener(this);
    // The children hold references of their own to the images they draw.
    for (CBitmap* b :
         {ringBitmap, bipolarRingBitmap, selectedRingBitmap, leftEdgeBitmap, rightEdgeBitmap})
        if (b) b->forget();
}

KvUniClient* PtGenericFXView::client() const
{
    // Null without an edit context. Callers test the result before they use it.
    return editContext ? editContext->client : nullptr;
}

void PtGenericFXView::buildChildren()
{
    KvFrame* f = kvFrame;
    for (int32_t i = 0; i < kDividers; ++i)
    {
        dividers[i] = new KvImage(CRect(0, 0, 4, 64), nullptr, kTagFxDivider + i, f,
                                  looks.image(PtArt::EffectDivider));
        dividers[i]->setVisible(false);
        addChild(dividers[i], 0, 0);
    }
    for (int32_t j = 0; j < kKnobs; ++j)
        buildKnobColumn(j);
    // The columns and option menus must be built before the lines below, which reach into slot 7
    // of both arrays.
    for (int32_t k = 0; k < kKnobs; ++k)
        buildOptionMenu(k);
    valueDisplays[kMixSlot]->caption = "Dry/Wet";
    // The mix entries are set once, here. layoutOptionMenus refills only slots 0 to 6 from the
    // effect and leaves this list alone.
    optionMenus[kMixSlot]->setEntries({"Mix Linear", "Mix Equal", "Dry + Wet", "Wet Only"});
    // Replaces the offset of 126 that buildOptionMenu gave every menu, so it has to come after
    // that call.
    optionMenus[kMixSlot]->popupOffsetX = -190;

    buildPresetRow();
}

// Builds one column: knob, value display and learn menu, placed at an even pitch, so column 3
// starts at 514 + 3 * 132 = 910. For knobs and displays this is only a starting place, since
// layoutKnob and layoutMixKnob move those they show.
void PtGenericFXView::buildKnobColumn(int32_t j)
{
    KvFrame* f = kvFrame;
    CFontDesc* demiBold = looks.font(PtFont::DemiBold);
    const CColor dim = ptColour(PtGuiHelper::dimTextColour());
    const int32_t x = kFirstKnobX + kKnobPitch * j;
    auto* knob = new PtKnob(CRect(0, 0, 88, 106), this, kTagFxKnob + j, f,
                            looks.image(PtArt::EffectKnob), 88, 127, 0.5f);
    knob->editBracketing = false;
    knob->wheelTouchHold = 500;
    knob->hoverRing = looks.image(PtArt::EffectKnobHoverRing);
    // The knob gets the address of the client's setting rather than its present value, so the
    // client has to outlive the knob's use of it.
    if (KvUniClient* c = client()) knob->rasteredWheel = &c->MouseWheelRastered;
    const int32_t margins[4] = {12, 44, 12, -16};
    std::copy(margins, margins + 4, knob->margins);
    addChild(knob, x, 71);
    // Runs once the margins are copied and the knob has been added at its place, so the view size
    // passed in is the placed one and not the one at the origin.
    knob->setViewSizeWithMargins(knob->getViewSize());
    knobs[j] = knob;

    auto* display = new PtValueDisplay(CRect(0, 0, 140, 30), this, kTagFxValueDisplay + j, f);
    display->setFont(demiBold);
    display->fontSize = 24;
    // 132 - 12 leaves 120 px for the text, which keeps captions in neighbouring columns apart
    // although the displays themselves are 140 px wide and overlap.
    display->textWidthLimit = kKnobPitch - 12;
    display->textColor = dim;
    display->thirdColor = CColor{0, 0, 0, 0};
    display->linkedKnob = knob;
    display->editListener = this;
    display->setMouseEnabled(false);
    // Knob and display share this one flag. Through it the display learns that the knob is in use,
    // and knobValueChanged reads the same flag back to recognise a mere press.
    knob->touchFlag = &display->showValue;
    // The 26 px shift centres the display on its knob: the knob's middle is at x + 44, and a 140
    // px display starting at x - 26 has its middle there too.
    addChild(display, x - 26, 27);
    valueDisplays[j] = display;

    auto* learn = new KvOptionMenu(CRect(0, 0, 116, 32), this, kTagFxLearnMenu + j, f, "", 1);
    styleOptionMenu(learn, &looks, false, true);
    learn->itemDrawCallback = [this](KvOptionMenu*, CDrawContext* c, const CRect& row,
                                     KvOptionMenuEntryInfo* e, bool hovered, int32_t index)
    { looks.drawLearnMenuRow(c, row, e->text, hovered, index); };
    learn->beforeOpenCallback = &PtGenericFXView::buildKnobLearnMenuLabel;
    learn->beforeOpenUserData = this;
    // The menu's value goes unchanged to edits.learn, so the order of these two entries matters
    // and not only their text.
    learn->addEntry("Midi Learn");
    learn->addEntry("Clear Midi Learn");
    learn->setVisible(false);
    addChild(learn, x, 0);
    knob->setContextMenu(learn);
    learnMenus[j] = learn;
}

void PtGenericFXView::buildOptionMenu(int32_t k)
{
    KvFrame* f = kvFrame;
    auto* menu = new KvOptionMenu(CRect(0, 0, 115, 32), this, kTagFxOptionMenu + k, f, "", 2);
    styleOptionMenu(menu, &looks, false, false);
    menu->fontSize = 24;
    menu->rowFontExtra = 4;
    menu->topPadding = 10;
    menu->bottomPadding = 2;
    menu->leftMargin = 24;
    menu->rightMargin = 28;
    menu->scrollbarWidth = 11;
    menu->popupOffsetX = 126;
    // A starting place only. layoutKnob moves the menu of each parameter it shows, adding the
    // lane's offset, and layoutMixKnob places the one in slot 7.
    addChild(menu, kFirstKnobX + kKnobPitch * k, 172);
    optionMenus[k] = menu;
}

void PtGenericFXView::buildPresetRow()
{
    KvFrame* f = kvFrame;
    const CColor dim = ptColour(PtGuiHelper::dimTextColour());
    effectNameLabel = new KvLabel(CRect(0, 0, 300, 50), nullptr, kTagFxName, f, "NO",
                                  looks.font(PtFont::Regular), 40, dim, 0, kLeftText);
    addChild(effectNameLabel, 54, 43);

    presetMenu = new KvOptionMenu(CRect(0, 0, 164, 32), this, kTagFxPresetMenu, f, "", 0x4048);
    styleOptionMenu(presetMenu, &looks, true, true);
    presetMenu->beforeOpenCallback = &PtGenericFXView::fillEffectPresetMenu;
    presetMenu->beforeOpenUserData = this;
    presetMenu->captionColor = CColor{149, 141, 154, 255};
    presetMenu->popupOffsetX = 336;
    // setEffect hands the pointer over again after it assigns presetName, because assigning a
    // string may replace the buffer that an earlier c_str() pointed to.
    presetMenu->captionText = presetName.c_str();
    addChild(presetMenu, 78, 124);

    struct ButtonSpec
    {
        int32_t tag;
        PtArt look;
        int32_t w, h, x, y;
        int32_t margins[4];
    };
    const ButtonSpec specs[kButtonSlots] = {
        {kTagFxPreviousPreset, PtArt::PreviousButton, 16, 32, 268, 124, {16, 10, 16, 10}},
        {kTagFxNextPreset, PtArt::NextButton, 16, 32, 316, 124, {16, 10, 20, 10}},
        {kTagFxSavePreset, PtArt::SavePreset, 24, 24, 364, 128, {16, 10, 20, 10}},
        {kTagFxReset, PtArt::EffectReset, 32, 32, 54, 197, {16, 10, 16, 10}},
        {kTagFxRandomise, PtArt::Randomise, 32, 32, 112, 197, {16, 10, 20, 10}},
    };
    for (int32_t b = 0; b < kButtonSlots; ++b)
    {
        const ButtonSpec& s = specs[b];
        buttons[b] = new PtButton(CRect(0, 0, s.w, s.h), this, s.tag, f, looks.image(s.look),
                                  s.margins, true);
        if (b == kSave) buttons[b]->setPressDraw();
        addChild(buttons[b], s.x, s.y);
    }
    leftEdge = new KvImage(CRect(0, 0, 16, 188), nullptr, kTagFxLeftEdge, f, leftEdgeBitmap);
    addChild(leftEdge, 0, 48);
    rightEdge = new KvImage(CRect(0, 0, 16, 188), nullptr, kTagFxRightEdge, f, rightEdgeBitmap);
    // The image is 16 px wide, so this start puts it flush with the panel's right side.
    addChild(rightEdge, size.width() - 16, 48);
}

PtButton* PtGenericFXView::button(int32_t tag) const
{
    for (PtButton* b : buttons)
        if (b && b->getTag() == tag) return b;
    return nullptr;
}

// ---- layout tables ----------------------------------------------------------------

bool PtGenericFXView::hasDividerAfter(int32_t lane, int32_t knob)
{
    if (!ptValidLaneKind(lane)) return false;
    const PtLaneKind& l = ptLaneKinds[lane];
    // Two positions are read per lane, so a layout uses at most two of the four dividers.
    return l.dividerAfter[0] == knob || l.dividerAfter[1] == knob;
}

int32_t PtGenericFXView::optionOffset(int32_t lane, int32_t knob)
{
    // shiftedOptions holds one bit per knob: with a value of 4 (binary 100), knob 2 answers 66 and
    // the others 0. The range check on knob comes before the shift, because shifting by a negative
    // or too large count is undefined.
    return ptValidLaneKind(lane) && knob >= 0 && knob < kKnobs &&
                   (ptLaneKinds[lane].shiftedOptions >> knob & 1)
               ? 66
               : 0;
}

bool PtGenericFXView::hasMixKnob(int32_t lane)
{
    // A lane of no known kind counts as having a mix knob, which also keeps the table from being
    // read out of range.
    return !ptValidLaneKind(lane) || ptLaneKinds[lane].laneMixer;
}

// ---- layout -----------------------------------------------------------------------

void PtGenericFXView::tintImages(PtColour c)
{
    // Tinting rewrites the pixels of five images, so a repeated colour is skipped. setEffect calls
    // this on each selection or content change, often with the lane unchanged.
    if (c == tintColour) return;
    const CColor colour = colourOf(c);
    for (CBitmap* b :
         {ringBitmap, bipolarRingBitmap, selectedRingBitmap, leftEdgeBitmap, rightEdgeBitmap})
        if (b) tintBitmap(b, colour);
    tintColour = c;
    // Only the edge images are marked here; the knobs that draw the tinted rings are marked by
    // highlightSelection at the end of a layout.
    leftEdge->setDirty(true);
    rightEdge->setDirty(true);
}

// Points the whole panel at one effect and zone. The order matters: lane is settled first, then
// the zone that may default from the context, then edits is told of all three, and only then are
// children bound. Both pointers are kept, not owned.
void PtGenericFXView::setEffect(KvEffect* e, PtZone* z)
{
    presetName = kLoadPresetCaption;
    presetMenu->captionText = presetName.c_str();
    presetMenu->setDirty(true);
    effect = e;
    lane = editContext ? int32_t(editContext->selectedLane) : 0;
    // An out-of-range selection falls back to lane 0, so the code below can index per-lane arrays
    // with lane.
    if (lane < 0 || lane >= kLanes) lane = 0;
    zone = z ? z : (editContext ? editContext->currentDefaultZone() : nullptr);
    // Called before the early return below, so edits also learns when there is no effect or zone
    // and does not go on holding the previous pair.
    edits.show(lane, zone, effect);
    if (editContext) tintImages(editContext->laneColour(lane));
    effectNameLabel->setText(effect ? effect->name : "NO");
    if (effect == nullptr || zone == nullptr)
    {
        hideKnobs();
        return;
    }

    // The minimum is taken on the unsigned count before the cast, so a very large count becomes 8
    // and cannot turn negative.
    const int32_t n = int32_t(std::min<uint32_t>(effect->parameterCount, kKnobs));
    // With a mix knob only slots 0 to 6 belong to the effect. Even if it has eight parameters, the
    // eighth is not laid out, because slot 7 carries the mix.
    const int32_t laidOut = hasMixKnob(lane) ? kKnobs - 1 : kKnobs;
    int32_t x = kFirstKnobX;
    int32_t d = 0;
    for (int32_t i = 0; i < laidOut; ++i)
        x = layoutKnob(i, n, x, d);
    // d now counts the dividers placed by the loop; the rest may still be showing from the lane
    // before.
    for (; d < kDividers; ++d)
        dividers[d]->setVisible(false);
    // Has to follow the loop: on a lane without a mix knob, layoutKnob has just set up slot 7 as a
    // parameter, and this call then settles its value display and position.
    layoutMixKnob(n);
    layoutOptionMenus(n);
    highlightSelection();
}

void PtGenericFXView::hideKnobs()
{
    // Nothing to edit: an empty strip rather than knobs bound to nothing.
    for (int32_t i = 0; i < kKnobs; ++i)
    {
        knobs[i]->setVisible(false);
        valueDisplays[i]->setVisible(false);
        optionMenus[i]->setVisible(false);
    }
    for (KvImage* d : dividers)
        d->setVisible(false);
    setDirty(true);
}

// Slots from n on are hidden and take no width, as x comes back unchanged. For the others the
// binding points into the zone and effect themselves, so a change of either needs a new layout. A
// divider widens the step: knob 2 at 778 followed by a divider puts the divider at 908 and the
// next knob at 952 instead of 910.
int32_t PtGenericFXView::layoutKnob(int32_t i, int32_t n, int32_t x, int32_t& d)
{
    PtKnob* knob = knobs[i];
    PtValueDisplay* display = valueDisplays[i];
    if (i >= n)
    {
        knob->setVisible(false);
        display->setVisible(false);
        knob->magnet.reset();
        return x;
    }
    knob->setDefaultValue(effect->getDefault(i));
    knob->setVisible(true);
    display->setVisible(true);
    knob->valueBinding = &zone->params[i].value;
    knob->rangeMin = 0.0f;
    knob->rangeMax = 1.0f;
    knob->setValue(zone->params[i].value);
    // magnetKnobs is a bit mask like shiftedOptions, bit i for knob i. The else branch matters
    // because the knob is reused and may still hold the magnet of another lane.
    if (ptLaneKinds[lane].magnetKnobs >> i & 1)
        knob->magnet = std::make_unique<KvValueMagnet>();
    else
        knob->magnet.reset();
    // The number of steps depends on the option chosen in the zone, which is why optionChanged
    // works it out again.
    knob->steps = ptStepCount(effect->getSteps(i, zone->options[i]));
    const bool bipolar = effect->isBipolar(i);
    knob->overlayBitmap = bipolar ? bipolarRingBitmap : ringBitmap;
    // The ring follows the running effect's value while the knob itself is bound to the zone's
    // stored value, so the two can differ on screen.
    knob->overlayBinding = &effect->values[std::size_t(i)];
    knob->overlayMode = 3;
    knob->bitmapDrawMode = 1;
    knob->alpha = 255;
    knob->bipolarMark = bipolar ? looks.image(PtArt::EffectKnobBipolarMark) : nullptr;
    display->bindValue(&zone->params[i].value, effect, i, &zone->options[i]);
    display->caption = effect->getParameterName(uint32_t(i));

    // On a lane without a mix knob the last parameter takes the mix column: with n = 8, knob 7
    // goes to x = 1900 whatever x the row had reached.
    const int32_t X = (!hasMixKnob(lane) && i == n - 1) ? kMixKnobX : x;
    moveChildTo(display, X - 26, 27);
    moveChildTo(knob, X, 71);
    moveChildTo(optionMenus[i], X + optionOffset(lane, i) - kOptionMenuLeftOverhang, 172);
    if (hasDividerAfter(lane, i) && d < kDividers)
    {
        moveChildTo(dividers[d], X + 130, 80);
        dividers[d]->setVisible(true);
        ++d;
        return X + kDividedPitch;
    }
    return X + kKnobPitch;
}

void PtGenericFXView::layoutMixKnob(int32_t n)
{
    const bool mixKnob = hasMixKnob(lane);
    PtKnob* mix = knobs[kMixSlot];
    // Slot 7 is bound to the zone's eighth value in both cases. The settings inside the condition
    // below apply to the dry/wet knob alone; without one, those made by layoutKnob stand.
    mix->valueBinding = &zone->params[kMixSlot].value;
    mix->rangeMin = 0.0f;
    mix->rangeMax = 1.0f;
    mix->setValue(zone->params[kMixSlot].value);
    if (mixKnob)
    {
        mix->setVisible(true);
        mix->setDefaultValue(1.0f);
        mix->magnet.reset();
        mix->steps = 0;
        mix->bipolarMark = nullptr;
        mix->overlayBitmap = ringBitmap;
        PtPatternEngine* engine = editContext->engine;
        if (engine && engine->laneSlots[lane])
            mix->overlayBinding = &engine->laneSlots[lane]->laneMix;
        mix->overlayMode = 3;
        mix->bitmapDrawMode = 1;
        mix->alpha = 255;
    }
    PtValueDisplay* mixDisplay = valueDisplays[kMixSlot];
    // The display shows for a dry/wet knob or for a true eighth parameter, and hides when slot 7
    // has neither.
    mixDisplay->setVisible(n == kKnobs || mixKnob);
    // The eighth value reads as a percentage, also where it is a unit's parameter.
    mixDisplay->bindValue(&zone->params[kMixSlot].value, nullptr, kMixSlot,
                          &zone->options[kMixSlot]);
    moveChildTo(mixDisplay, 1874, 27);
    moveChildTo(mix, kMixKnobX, 71);
    moveChildTo(optionMenus[kMixSlot], 1886, 172);
}

void PtGenericFXView::layoutOptionMenus(int32_t n)
{
    const bool mixKnob = hasMixKnob(lane);
    for (int32_t j = 0; j < kKnobs - 1; ++j)
    {
        KvStringList names;
        if (j < n) effect->getOptionNames(j, names);
        // Only a non-empty list is set. A parameter without options, or a slot past n, keeps its
        // old entries but is hidden by the next line.
        if (!names.empty()) optionMenus[j]->setEntries(names);
        optionMenus[j]->setVisible(!names.empty());
        optionMenus[j]->setValue(float(zone->options[j].load()));
    }
    optionMenus[kMixSlot]->setVisible(mixKnob);
    if (mixKnob)
    {
        optionMenus[kMixSlot]->setValue(float(zone->options[kMixSlot].load()));
        // layoutKnob overwrites this caption with a parameter name on lanes without a mix knob, so
        // it has to be restored when a lane with one comes back.
        valueDisplays[kMixSlot]->caption = "Dry/Wet";
    }
}

void PtGenericFXView::highlightSelection()
{
    // Without a usable context or lane the selection is -1, which matches no knob, so every ring
    // is taken off and every text turns dim.
    const int32_t selected = editContext && lane >= 0 && lane < kLanes
                                 ? int32_t(editContext->laneSubParameter[lane])
                                 : -1;
    const CColor bright = ptColour(PtGuiHelper::brightTextColour());
    const CColor dim = ptColour(PtGuiHelper::dimTextColour());
    for (int32_t k = 0; k < kKnobs; ++k)
    {
        // The ring is also cleared on the knobs not selected, so a change of selection needs no
        // memory of the previous one.
        knobs[k]->selectedRing = k == selected ? selectedRingBitmap : nullptr;
        knobs[k]->setDirty(true);
        valueDisplays[k]->textColor = k == selected ? bright : dim;
        valueDisplays[k]->setDirty(true);
    }
    setDirty(true);
}

void PtGenericFXView::onInform(int message, void*)
{
    if (!editContext) return;
    if (message == PtGuiHelper::SelectionChanged || message == PtGuiHelper::ZoneContentChanged)
    {
        PtPatternEngine* engine = editContext->engine;
        const int32_t l = editContext->selectedLane;
        // Without an engine or a valid lane the effect is null, and setEffect then empties the
        // strip. A null selected zone is fine too, as setEffect falls back to the default zone.
        KvEffect* e = engine && l >= 0 && l < kLanes ? engine->laneEffects[l] : nullptr;
        setEffect(e, editContext->selectedZone);
    }
    else if (message == PtGuiHelper::SubParameterChanged)
        highlightSelection();
}

// ---- idle and drawing -------------------------------------------------------------

bool PtGenericFXView::applyToAllShown() const
{
    const KvUniClient* c = client();
    const bool stored = c && c->applyToAllZones.load() != 0.0f;
    // Unequal means exclusive or: stored on with Ctrl held gives false, stored off with Ctrl held
    // gives true. ctrlHeld dates from the last idle call, not from the moment of the edit.
    return stored != ctrlHeld;
}

void PtGenericFXView::onIdle(int32_t arg)
{
    if (kvFrame)
    {
        ctrlHeld = (kvFrame->getCurrentMouseButtons() & kControl) != 0;
        int32_t over = -1;
        CPoint where;
        if (kvFrame->getCurrentMouseLocation(where))
            for (int32_t k = 0; k < kKnobs; ++k)
                if (kvPointInside(optionMenus[k]->getViewSize(), where))
                {
                    // The search stops at the first menu area under the pointer even if that menu
                    // is hidden, in which case over stays -1 and no highlight is drawn.
                    if (optionMenus[k]->isVisible()) over = k;
                    break;
                }
        // Idle calls repeat constantly, so a redraw is asked for only when the hovered menu has
        // changed.
        if (over != hoveredMenu)
        {
            hoveredMenu = over;
            setDirty(true);
        }
    }
    KvViewContainer::onIdle(arg);
}

// Paints the highlight before the base class draws the children, so it lies beneath the menu's
// text. Visibility is tested again because a layout may have hidden the menu since the last idle
// call.
void PtGenericFXView::drawRect(CDrawContext* context, const CRect& update)
{
    if (visible && hoveredMenu >= 0 && optionMenus[hoveredMenu]->isVisible())
        if (CBitmap* highlight = looks.image(PtArt::EffectOptionHighlight))
        {
            const CRect m = optionMenus[hoveredMenu]->getViewSize();
            // 116 by 32 px, raised by 2: a menu with its top at 172 gets a highlight from 170 to
            // 202.
            highlight->draw(context, CRect(m.left, m.top - 2, m.left + 116, m.top + 30));
        }
    KvViewContainer::drawRect(context, update);
}

// ---- edits ------------------------------------------------------------------------

void PtGenericFXView::selectSubParameter(int32_t p)
{
    edits.selectSubParameter(p);
}

void PtGenericFXView::takeLiveValuesAfterUndo()
{
    edits.takeLiveValuesAfterUndo();
    setDirty(true);
}

// A value display that starts an edit only selects its parameter. A knob opens an edit in edits,
// which is told whether the wheel is turning it and whether the row's other zones follow;
// controlEndEdit closes it by the same slot number.
void PtGenericFXView::controlBeginEdit(CControl* control)
{
    if (!control || !editContext || !client()) return;
    const int32_t tag = control->getTag();
    if (tag >= kTagFxValueDisplay && tag < kTagFxValueDisplay + kKnobs)
        selectSubParameter(tag - kTagFxValueDisplay);
    else if (isKnobTag(tag))
        edits.beginKnob(tag - kTagFxKnob, static_cast<PtKnob*>(control)->wheelEditing,
                        applyToAllShown());
}

void PtGenericFXView::controlEndEdit(CControl* control)
{
    if (control && isKnobTag(control->getTag())) edits.endKnob(control->getTag() - kTagFxKnob);
}

// Takes the value from the knob as a float. The touch flag is tested for being bound before it is
// loaded, and only a reading of exactly 1 during a press counts as the press itself.
void PtGenericFXView::knobValueChanged(PtKnob* knob, int32_t p)
{
    // The press itself (the value shown while the pointer rests on the knob) only
    // reaches the host, and only inside a gesture (a middle press opens none).
    const bool pressEcho = knob->inPress && knob->touchFlag && knob->touchFlag.load() == 1.0f;
    edits.knobValue(p, knob->getValue(), pressEcho, applyToAllShown());
}

void PtGenericFXView::optionChanged(int32_t p, int32_t v)
{
    edits.option(p, v, applyToAllShown());
    // The new option may change the step count, so the knob is brought up to date without a full
    // layout. Slot 7 is left out because its menu chooses the mix law, not an option of an effect
    // parameter.
    if (effect && p < kMixSlot) knobs[p]->steps = ptStepCount(effect->getSteps(p, v));
}

KvMidiAssignment PtGenericFXView::learnRecord(int32_t p) const
{
    return edits.learnRecord(p);
}

// ---- the listener -----------------------------------------------------------------

void PtGenericFXView::valueChanged(CControl* control)
{
    if (!control || !editContext) return;
    const int32_t tag = control->getTag();
    // The cast drops the fraction, which suits menu entries but not knobs: a knob at 0.7 gives 0
    // here, so knobValueChanged ignores v and reads the control again.
    const auto v = int32_t(control->getValue());
    if (isKnobTag(tag))
        knobValueChanged(static_cast<PtKnob*>(control), tag - kTagFxKnob);
    else if (tag >= kTagFxLearnMenu && tag < kTagFxLearnMenu + kKnobs)
        edits.learn(tag - kTagFxLearnMenu, v);
    else if (tag >= kTagFxOptionMenu && tag < kTagFxOptionMenu + kKnobs)
        optionChanged(tag - kTagFxOptionMenu, v);
    else if (tag == kTagFxPresetMenu)
    {
        loadEffectPresetItem(v);
        lastPresetLane = lane;
    }
    else if (tag == kTagFxNextPreset)
        stepPreset(1);
    else if (tag == kTagFxPreviousPreset)
        stepPreset(-1);
    else if (tag == kTagFxSavePreset)
        savePreset();
    else if (tag == kTagFxReset)
        resetZone();
    else if (tag == kTagFxRandomise)
        randomiseZone();
}
