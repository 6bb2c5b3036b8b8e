/*
 * Shows the selected modulation record as a caption, a type opener, a row of knobs with value
 * displays and the step-curve editor, and writes knob changes back through the undo history.
 * Messages from the shared context enter at onInform and end in setupForType, which binds the
 * knobs to the fields the record's type uses and gives each knob its field number as tag. A knob
 * edit arrives at controlBeginEdit and then valueChanged, where that tag selects the field for
 * writeField. The apply-to-all scope is refreshed on idle and is part of what identifies a running
 * undo entry.
 */
#include "views/PtModulationView.h"

#include "core/client/KvUniClient.h"
#include "core/edit/KvZoneCommands.h"
#include "core/edit/PtGuiHelper.h"
#include "core/effect/KvEffect.h"
#include "core/midi/KvMidiAssignment.h"
#include "core/model/PtEffectRow.h"
#include "core/model/PtParameterData.h"
#include "core/model/PtZone.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvFrame.h"
#include "gui/KvLabel.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/KvMouse.h"
#include "views/PtButton.h"
#include "views/PtKnob.h"
#include "views/PtLooks.h"
#include "views/PtMenuLook.h"
#include "views/PtModulationSequencer.h"
#include "views/PtOptionMenuSpecial.h"
#include "views/PtValueDisplay.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace
{
// Indexed by the record's type number, so the order has to follow the numbering of the types.
// setupForType checks the range before it looks up an icon.
constexpr PtArt kTypeIcons[modulationTypeCount] = {PtArt::TypeRawValue,
                                                   PtArt::TypeFromTo,
                                                   PtArt::TypeStepsequencer,
                                                   PtArt::TypeSteptrain,
                                                   PtArt::TypeEnvelopeFollower,
                                                   PtArt::TypeAttackRelease,
                                                   PtArt::TypeLfoSine,
                                                   PtArt::TypeLfoSquare,
                                                   PtArt::TypeLfoTriangular,
                                                   PtArt::TypeLfoSawtooth,
                                                   PtArt::TypeRandom};
constexpr PtArt kKnobStrip = PtArt::ModulationKnob;
constexpr PtArt kBipolarStrip = PtArt::ModulationKnobBipolar;

// setupForType walks the knob slots of a type row with kKnobs as its limit, so the two sizes must
// agree.
static_assert(std::size(PtModulationTypeRow{}.knobs) == PtModulationView::kKnobs);

// Fields 3 and 7, depth and amount, run from -1 to 1, while knobs work from 0 to 1. setupForType
// and writeField both ask here, which keeps their two conversions in step.
bool isBipolar(int32_t field)
{
    return field == 3 || field == 7;
}

// Maps a field number to its storage in the record. The same numbers serve as knob tags and undo
// fields. An unlisted number returns null, which setupForType takes as an unused knob slot.
KvRelaxed<float>* fieldOf(PtParameterData& r, int32_t field)
{
    switch (field)
    {
    case 1:
        return &r.attackKnob;
    case 2:
        return &r.releaseKnob;
    case 3:
        return &r.depth;
    case 4:
        return &r.smooth;
    case 5:
        return &r.repeats;
    case 6:
        return &r.decay;
    case 7:
        return &r.amount;
    case 8:
        return &r.offset;
    case 9:
        return &r.speed;
    case 10:
        return &r.target;
    case 11:
        return &r.slope;
    default:
        return nullptr;
    }
}

CColor colourOf(const PtColour* c)
{
    return CColor{c->r, c->g, c->b, 255};
}
} // namespace

PtModulationView::PtModulationView(const CRect& size, CControlListener* listener, int32_t tag,
                                   KvFrame* frame, PtGuiHelper* context, PtLooks* editorLooks)
    : KvViewContainer(size, listener, tag, frame), editContext(context), looks(editorLooks)
{
    // The children come before the registration, because onInform reaches straight for the
    // caption, opener and knobs without testing them.
    buildChildren();
    if (editContext)
    {
        editContext->addListener(this);
        editContext->views.modulation.attach(this);
    }
    setNames(editContext ? editContext->selectedLane.load() : 0);
}

PtModulationView::~PtModulationView()
{
    // Undoes both registrations, so the context keeps no pointer to a destroyed view. The context
    // therefore has to outlive this view.
    if (editContext)
    {
        editContext->views.modulation.detach(this);
        editContext->removeListener(this);
    }
}

PtLooks& PtModulationView::art() const
{
    return looks ? *looks : ptSharedArt();
}

KvUniClient* PtModulationView::client() const
{
    return editContext ? editContext->client : nullptr;
}

void PtModulationView::buildLearnMenu()
{
    learn = new KvOptionMenu(CRect(0, 0, 0, 1), this, kTagLearn, kvFrame, "", kMenuNoCaption);
    if (looks)
    {
        styleOptionMenu(learn, looks, true, false);
        // Assigned after the styling call, so this is the style value that stands.
        learn->style = kMenuNoCaption;
        learn->itemDrawCallback = [this](KvOptionMenu*, CDrawContext* c, const CRect& row,
                                         KvOptionMenuEntryInfo* entry, bool hovered, int32_t index)
        { looks->drawLearnMenuRow(c, row, entry->text, hovered, index); };
    }
    learn->addEntry("Midi Learn");
    learn->addEntry("Clear");
    learn->setVisible(false);
    // One menu serves all the knobs, so its two rows are rewritten each time it opens, for the
    // knob named by the context tag. The lambda captures nothing and gets the panel through the
    // user data pointer set below.
    learn->beforeOpenCallback = [](KvOptionMenu* menu, void* self)
    {
        auto* panel = static_cast<PtModulationView*>(self);
        const int32_t knobTag = menu->getContextTag();
        for (int32_t row = 0; row < 2; ++row)
        {
            menu->setEntryText(row, panel->learnMenuRow(row, knobTag).c_str());
            if (KvOptionMenuEntryInfo* entry = menu->getEntry(row))
            {
                entry->enabled = 1;
                entry->checked = 0;
            }
        }
        return true;
    };
    learn->beforeOpenUserData = this;
    addChild(learn, 0, 0);
}

void PtModulationView::buildChildren()
{
    CFontDesc* demiBold = looks ? looks->font(PtFont::DemiBold) : nullptr;
    const CColor bright = colourOf(PtGuiHelper::brightTextColour());

    // Has to run first, because the knob loop below hands the finished menu to each knob.
    buildLearnMenu();

    curveEditor =
        new PtModulationSequencer(CRect(0, 0, PtModulationSequencer::kWidth, size.height()), this,
                                  kTagCurve, kvFrame, editContext, this, looks);
    addChild(curveEditor, 307, 0);

    captionLabel = new KvLabel(CRect(0, 0, 140, 50), this, kTagCaption, kvFrame, "NO", demiBold, 24,
                               bright, 0, kLeftText);
    addChild(captionLabel, 24, 8);

    const int32_t openerMargins[4] = {16, 8, 16, 24};
    typeOpener =
        new PtMenuOpener(CRect(0, 0, 88, 48), this, kTagType, kvFrame, openerMargins, true);
    typeOpener->setFont(demiBold);
    typeOpener->fontSize = 24;
    typeOpener->textColor = bright;
    typeOpener->thirdColor = CColor{0, 0, 0, 0};
    typeOpener->leftCap = art().image(PtArt::OpenerLeftCap);
    typeOpener->middle = art().image(PtArt::OpenerMiddle);
    typeOpener->rightCap = art().image(PtArt::OpenerRightCap);
    addChild(typeOpener, 196, 0);

    for (int i = 0; i < kKnobs; ++i)
    {
        // The display is created before its knob because the knob's touch flag binds to a member
        // of the display. Both start hidden until setupForType finds a field for them.
        auto* display =
            new PtValueDisplay(CRect(0, 0, 84, 30), this, kTagFirstDisplay + i, kvFrame);
        display->setFont(demiBold);
        display->fontSize = 24;
        display->textColor = CColor{0x60, 0x5A, 0x64, 255};
        display->valueColor = bright;
        display->thirdColor = CColor{0, 0, 0, 0};
        display->setVisible(false);
        addChild(display, 20 + 94 * i, 80);
        valueDisplays[i] = display;

        // The tag given here is provisional: setupForType replaces it with the field number when
        // it assigns a field to the knob.
        auto* k = new PtKnob(CRect(0, 0, 64, 88), this, kTagAttack + i, kvFrame,
                             art().image(kKnobStrip), 64, 127, 0.3f);
        k->hoverRing = art().image(PtArt::ModulationKnobHoverRing);
        k->editBracketing = false;
        k->setContextMenu(learn);
        k->touchFlag = KvBinding(&display->showValue);
        k->wheelTouchHold = 500;
        // The binding points into the client, so it is made only when there is one.
        if (KvUniClient* c = client()) k->rasteredWheel = KvBinding(&c->MouseWheelRastered);
        const int32_t knobMargins[4] = {12, 44, 12, 0};
        std::copy(knobMargins, knobMargins + 4, k->margins);
        k->setVisible(false);
        addChild(k, 30 + 94 * i, 116);
        k->setViewSizeWithMargins(k->getViewSize());
        display->linkedKnob = k;
        knobs[i] = k;
    }

    const int32_t toggleMargins[4] = {20, 36, 8, 36};
    applyToAllToggle = new PtButton(CRect(0, 0, 32, 32), this, kTagApplyToAll, kvFrame,
                                    art().image(PtArt::ModulationApplyToAll), toggleMargins, false);
    // Bound to the scope being shown, not to the stored setting, so the button also follows the
    // inversion while Ctrl is held.
    applyToAllToggle->boundValue = KvBinding(&shownApplyToAll);
    addChild(applyToAllToggle, 1993, 78);
}

// ---- selection and layout --------------------------------------------------------------

PtParameterData* PtModulationView::selectedRecord() const
{
    if (!editContext) return nullptr;
    // An explicitly selected record wins. Otherwise the lane's current sub-parameter in the
    // default zone is used, and null is returned if the lane, the zone or the index is not valid.
    if (editContext->selectedRecord) return editContext->selectedRecord;
    const int32_t lane = editContext->selectedLane;
    if (lane < 0 || lane >= PtGuiHelper::kLanes) return nullptr;
    PtZone* zone = editContext->currentDefaultZone();
    const int32_t p = editContext->laneSubParameter[lane];
    if (!zone || p < 0 || p >= PtGuiHelper::kSubParameters) return nullptr;
    return &zone->params[p];
}

// A new selection or sub-parameter changes the caption as well as the controls; changed contents
// only need the controls set up again. Both caption paths call setupForType themselves.
void PtModulationView::onInform(int message, void*)
{
    if (!editContext) return;
    switch (message)
    {
    case PtGuiHelper::SelectionChanged:
        setNames(editContext->selectedLane);
        break;
    case PtGuiHelper::ZoneContentChanged:
    case PtGuiHelper::ParameterContentChanged:
        setupForType();
        break;
    case PtGuiHelper::SubParameterChanged:
    {
        const int32_t lane = editContext->selectedLane;
        if (lane >= 0 && lane < PtGuiHelper::kLanes)
            setSubParameterName(editContext->laneSubParameter[lane]);
        break;
    }
    default:
        break;
    }
}

namespace
{
// The caption of sub-parameter p of lane, or nullptr past the unit's parameters.
const char* captionOf(PtGuiHelper* context, int32_t lane, int32_t p)
{
    if (!context || !ptValidLaneKind(lane)) return nullptr;
    // Sub-parameter 7 is named before the unit is looked up, so it has a caption even when the
    // lane has no unit loaded.
    if (p == 7) return ptLaneKinds[lane].laneMixer ? "Dry/Wet" : "Wet";
    KvEffect* unit = context->engine ? context->engine->laneEffects[lane] : nullptr;
    if (!unit || p < 0 || uint32_t(p) >= unit->parameterCount) return nullptr;
    return unit->getParameterName(uint32_t(p));
}
} // namespace

void PtModulationView::setNames(int32_t lane)
{
    // An invalid lane must not index laneSubParameter, so 0 is used in its place. captionOf
    // rejects that lane as well, and the caption is then empty.
    const int32_t p =
        editContext && ptValidLaneKind(lane) ? editContext->laneSubParameter[lane].load() : 0;
    const char* name = captionOf(editContext, lane, p);
    captionLabel->setText(name ? name : "");
    setupForType();
}

void PtModulationView::setSubParameterName(int32_t p)
{
    const char* name =
        captionOf(editContext, editContext ? editContext->selectedLane.load() : 0, p);
    captionLabel->setText(name ? name : "out of boundary");
    setupForType();
}

// Rebuilds the controls for the selected record. It first returns everything to a neutral state
// and then shows only what the type uses, so it can be called after any change.
void PtModulationView::setupForType()
{
    setDirty(true);
    PtParameterData* record = selectedRecord();
    const int32_t t = record ? record->type.load() : 0;
    typeOpener->icon = t >= 0 && t < modulationTypeCount ? art().image(kTypeIcons[t]) : nullptr;
    const int32_t lane = editContext ? editContext->selectedLane.load() : 0;
    // The first parameter of lane 4 has a fixed type. Disabling the mouse also blocks the chooser,
    // since openChooser asks the opener for that state.
    const bool locked = lane == 4 && editContext && editContext->laneSubParameter[4] == 0;
    typeOpener->setMouseEnabled(!locked);
    typeOpener->disabledLook = locked ? 1 : 0;
    typeOpener->setDirty(true);

    // All knobs are hidden and get the plain strip back first, because the next type may use fewer
    // slots. The third knob needs more resetting, as it is the one given special steps and
    // formatting at the end.
    for (int i = 0; i < kKnobs; ++i)
    {
        knobs[i]->setVisible(false);
        valueDisplays[i]->setVisible(false);
        knobs[i]->stripBitmap = art().image(kKnobStrip);
    }
    knobs[2]->steps = 0;
    knobs[2]->raster = 0.0f;
    knobs[2]->sensitivity = 0.3f;
    valueDisplays[2]->formatValue = nullptr;
    // Type 0 has no knobs, and neither does a missing record or a number outside the table; the
    // panel then keeps the cleared state.
    if (!record || t < 1 || t >= modulationTypeCount) return;

    const PtModulationTypeRow& type = ptModulationType(t);
    for (int i = 0; i < kKnobs; ++i)
    {
        const PtModulationKnob& slot = type.knobs[i];
        KvRelaxed<float>* field = fieldOf(*record, slot.attribute);
        if (!field) continue;
        PtKnob* k = knobs[i];
        const bool bipolar = isBipolar(slot.attribute);
        // Field 11 borrows the bipolar picture, but its range stays 0 to 1 because isBipolar does
        // not include it.
        if (bipolar || slot.attribute == 11) k->stripBitmap = art().image(kBipolarStrip);
        k->valueBinding = KvBinding(field);
        k->rangeMin = bipolar ? -1.0f : 0.0f;
        k->rangeMax = 1.0f;
        // A bipolar field is moved into the knob's 0 to 1 range: -0.5 becomes 0.25, and 0 sits in
        // the middle at 0.5. writeField does the reverse.
        k->setValue(bipolar ? field->load() * 0.5f + 0.5f : field->load());
        // From here on the tag is the field number, which controlBeginEdit, valueChanged and the
        // learn menu use to tell which setting the knob stands for.
        k->setTag(slot.attribute);
        k->setVisible(true);
        PtValueDisplay* d = valueDisplays[i];
        d->bindValue(KvBinding(field), nullptr, 0, KvBinding());
        d->caption = slot.caption;
        d->setVisible(true);
    }
    // Only the third knob depends on the family: in ramps it moves in steps and shows a repeat
    // count, in LFOs and random walks it is rastered and shows a speed.
    if (type.family == PtModulationFamily::Ramp)
    {
        knobs[2]->steps = 4;
        knobs[2]->sensitivity = 0.8f;
        valueDisplays[2]->formatValue = formatRepeatCount;
    }
    else if (type.family == PtModulationFamily::Lfo ||
             type.family == PtModulationFamily::RandomWalk)
    {
        knobs[2]->raster = 63.0f;
        knobs[2]->sensitivity = 0.2f;
        valueDisplays[2]->formatValue = formatSpeedValue;
    }
}

void PtModulationView::onIdle(int32_t arg)
{
    // The Ctrl state inverts apply-to-all while held; the frame tracks it from the
    // window's own pointer events.
    if (kvFrame) setCtrlHeld((kvFrame->getCurrentMouseButtons() & kControl) != 0);
    // Polled after the Ctrl state is updated, so pressing or releasing Ctrl shows in the same idle
    // pass.
    pollApplyToAllZones();
    KvViewContainer::onIdle(arg);
}

void PtModulationView::pollApplyToAllZones()
{
    KvUniClient* c = client();
    const bool stored = c && c->applyToAllZones.load() != 0.0f;
    // Ctrl inverts the stored setting: on with Ctrl held shows 0, off with Ctrl held shows 1.
    // Without a client the stored setting counts as off.
    const float shown = stored != (ctrlHeld != 0) ? 1.0f : 0.0f;
    // Idle calls come constantly, so redraws are requested only when the shown scope changes.
    if (shown == shownApplyToAll) return;
    shownApplyToAll = shown;
    setDirty(true);
    applyToAllToggle->setDirty(true);
    // The curve's zone frames show the scope.
    curveEditor->setDirty(true);
}

// ---- edits -----------------------------------------------------------------------------

namespace
{
// The running command of this knob edit, when the top of the history is one.
KvCommandSubParameterZone* runningEdit(PtGuiHelper& context, int32_t field, bool allZones)
{
    KvUniClient* c = context.client;
    PtEffectRow* row = context.currentEffectRow();
    PtZone* zone = context.currentZoneOrDefault();
    const int32_t lane = context.selectedLane;
    // Without a client, row, zone or valid lane there is nothing to extend, and null tells the
    // caller to try pushEdit.
    if (!c || !row || !zone || !ptValidLaneKind(lane)) return nullptr;
    // The entry has to match in row, sub-parameter, zone id, field and scope. A change in any of
    // these starts a new undo step.
    return ptModulationEditToExtend(c->undoStack, *row, context.laneSubParameter[lane],
                                    zone->liveId(), field, allZones);
}

KvCommandSubParameterZone* pushEdit(PtGuiHelper& context, int32_t field, bool allZones)
{
    KvUniClient* c = context.client;
    PtEffectRow* row = context.currentEffectRow();
    const int32_t lane = context.selectedLane;
    if (!c || !row || !ptValidLaneKind(lane)) return nullptr;
    // Callers push before they write, so the command is created while the record still holds the
    // old value.
    auto* command = new KvCommandSubParameterZone(context, *row, context.laneSubParameter[lane],
                                                  context.currentZoneOrDefault(), field, allZones);
    // Null also stands for a command the history did not accept, so the caller never writes
    // through it.
    return c->undoStack.push(command) ? command : nullptr;
}
} // namespace

void PtModulationView::controlBeginEdit(CControl* control)
{
    auto* k = dynamic_cast<PtKnob*>(control);
    if (!k || !editContext) return;
    const int32_t field = k->getTag();
    // Only tags that are field numbers open an undo entry.
    if (field < 1 || field > 11) return;
    // A wheel series continues the running command of the same setting and scope.
    if (k->wheelEditing && runningEdit(*editContext, field, applyToAllShown())) return;
    // A knob drag records a new entry even if the top of the history would match; only wheel steps
    // are merged.
    pushEdit(*editContext, field, applyToAllShown());
}

void PtModulationView::writeField(int32_t field, float v)
{
    // Turns the knob position back into the field's range: 0.25 on a bipolar knob becomes -0.5.
    const float x = isBipolar(field) ? 2.0f * v - 1.0f : v;
    const bool all = applyToAllShown();
    // The edit's own command holds its scope; an edit that reaches here without one
    // (a reset, a scope switched by Ctrl inside a wheel series) records one first.
    KvCommandSubParameterZone* command = runningEdit(*editContext, field, all);
    if (!command) command = pushEdit(*editContext, field, all);
    // With a command, the edit and its scope go through the undo entry. Without one, the value is
    // written to the selected record alone and can't be undone; the sample rate is then the
    // host's, or 44100 if no engine or host context exists.
    if (command)
        command->applyEdit(x);
    else if (PtParameterData* record = selectedRecord())
        record->setAttribute(field, x,
                             editContext->engine && editContext->engine->hostContext
                                 ? float(editContext->engine->hostContext->sampleRate)
                                 : 44100.0f);
}

void PtModulationView::valueChanged(CControl* control)
{
    if (!control || !editContext) return;
    const int32_t t = control->getTag();
    // The learn menu is recognised by its pointer and returns early, since its choice changes no
    // value the curve would have to redraw.
    if (control == learn)
    {
        learnMenuChosen(int32_t(learn->getValue()), learn->getContextTag());
        return;
    }
    // The tag alone is not enough, so the cast confirms that the sender really is a knob before
    // its value is written to a field.
    if (t >= 1 && t <= 11 && dynamic_cast<PtKnob*>(control))
        writeField(t, control->getValue());
    else if (t == kTagType && control == typeOpener)
        openChooser();
    else if (t == kTagApplyToAll && control == applyToAllToggle)
        toggleApplyToAll();
    // The curve editor reads the same record, so it is redrawn after a knob edit as well as after
    // a change of type or scope.
    curveEditor->invalidateCurve();
    setDirty(true);
}

void PtModulationView::setChooser(PtOptionMenuSpecial* c)
{
    chooser = c;
    // The opener gets the same chooser as its wheel target, so both ways of changing the type
    // always use one object.
    typeOpener->wheelTarget = c;
}

void PtModulationView::openChooser()
{
    // A disabled opener means the type is locked, and this test keeps the chooser closed in that
    // case.
    if (!chooser || !typeOpener->getMouseEnabled()) return;
    const int32_t lane = editContext->selectedLane;
    PtZone* zone = editContext->laneZoneOrDefault(lane);
    if (!zone || !ptValidLaneKind(lane)) return;
    const int32_t p = editContext->laneSubParameter[lane];
    chooser->open(zone->params[p].type.load(), CPoint(kChooserX, kChooserY));
}

void PtModulationView::toggleApplyToAll()
{
    KvUniClient* c = client();
    if (!c) return;
    c->toggleApplyToAllZones();
    // Polled at once, so the button and the curve show the new scope without waiting for the next
    // idle pass.
    pollApplyToAllZones();
}
