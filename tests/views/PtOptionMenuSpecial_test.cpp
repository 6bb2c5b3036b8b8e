// The modulation-type chooser headless in the product's editor: highlight, the row a
// point maps to, the choice by click with and without apply-to-all, the wheel series
// while closed, envelope coefficients, and what closes the popup.
#include "core/edit/KvZoneCommands.h"
#include "core/model/PtParameterData.h"
#include "gui/KvLabel.h"
#include "views/PtButton.h"
#include "views/PtValueDisplay.h"

#include "support/PtModulationScene.h"

#include <string>

namespace
{
constexpr int kLevel = 13;

class TypeChooser : public PtModulationScene
{
protected:
    /// Opens the chooser with a real click on the panel's type button.
    void openByClick()
    {
        click(centreOf(panel->typeButton()));
        ASSERT_TRUE(chooser->isVisible());
        ASSERT_EQ(frame->getFrontView(), chooser);
    }
    /// A point inside row r of the open chooser (its drawn row).
    CPoint rowPoint(int r)
    {
        const CRect c = chooser->getViewSize();
        return CPoint(c.left + 200, c.top + PtOptionMenuSpecial::kFirstRowY + 80 * r + 40);
    }
    void choose(int r)
    {
        const CPoint p = rowPoint(r);
        EXPECT_EQ(press(p), kMouseHandled);
        EXPECT_EQ(release(p), kMouseNotHandled);
    }
};

CColor colourOf(const PtColour* c)
{
    return CColor{c->r, c->g, c->b, 255};
}
} // namespace

TEST_F(TypeChooser, HighlightMarksTheCurrentAndTheHoveredRow)
{
    PtZone* zone = addZone(kLevel, 0, 3, ModulationType::Steptrain);
    select(kLevel, zone, 0);
    openByClick();
    EXPECT_EQ(chooser->currentType, 3);
    const CRect c = chooser->getViewSize();
    EXPECT_EQ(c.left, 300);
    EXPECT_EQ(c.top, 500);

    // The pointer over row 5 (the hover poll runs on the idle tick).
    pointAt(rowPoint(5));
    tick();
    ASSERT_EQ(chooser->hoveredRow, 5);
    for (int t = 0; t < PtOptionMenuSpecial::kRows; ++t)
    {
        const float want = t == 3 ? 96.0f : t == 5 ? 48.0f : 0.0f;
        EXPECT_EQ(chooser->iconOffsets[t], want) << t;
        const bool bright = t == 3 || t == 5;
        EXPECT_EQ(chooser->title(t)->textColor,
                  colourOf(bright ? PtGuiHelper::brightTextColour() : PtGuiHelper::dimTextColour()))
            << t;
        EXPECT_EQ(chooser->title(t)->getText(), modulationTypeName(t));
    }
    const CRect frameRect = chooser->currentRowFrame()->getViewSize();
    EXPECT_EQ(frameRect.left, c.left + 8);
    EXPECT_EQ(frameRect.top, c.top + 9 + 240);

    // Hovering the current row: both marks on one icon.
    pointAt(rowPoint(3));
    tick();
    EXPECT_EQ(chooser->iconOffsets[3], 144.0f);
    // Outside: no hovered row.
    pointAt(CPoint(c.right + 40, c.top + 10));
    tick();
    EXPECT_EQ(chooser->hoveredRow, -1);
    frame->getBackBuffer();
    editor->requestRedraw();
    tick();
    frame->getBackBuffer()->writePng(kvArtefactPath("type-chooser-open.png"));
}

TEST_F(TypeChooser, RowsAreAnEleventhOfTheHeight)
{
    struct Case
    {
        int32_t offset;
        int32_t row;
    };
    const Case cases[] = {{0, 0}, {81, 0}, {82, 1}, {163, 1}, {818, 9}, {819, 10}, {900, 10}};
    const CRect c = chooser->getViewSize();
    for (const Case& k : cases)
        EXPECT_EQ(chooser->rowAt(CPoint(c.left + 10, c.top + k.offset)), k.row) << k.offset;
}

TEST_F(TypeChooser, ACurrentRowClickRecordsNothingUnlessItSpreadsTheType)
{
    engine->loopStart[engine->currentPattern] = 0;
    engine->loopEnd[engine->currentPattern] = 16;
    PtZone* zone = addZone(kLevel, 0, 3, ModulationType::LfoSquare);
    PtZone* other = addZone(kLevel, 4, 7, ModulationType::Random);
    PtZone* outside = addZone(kLevel, 20, 23, ModulationType::Random);
    select(kLevel, zone, 0);

    client->applyToAllZones = 0.0f;
    tick();
    const uint32_t depth = undoDepth();
    openByClick();
    choose(7);
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_EQ(undoDepth(), depth);
    EXPECT_EQ(other->params[0].type.load(), uint8_t(ModulationType::Random));

    // With apply-to-all the same click makes the loop's zones alike: one entry.
    client->applyToAllZones = 1.0f;
    tick();
    const std::vector<uint32_t> before = state();
    openByClick();
    choose(7);
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_EQ(undoDepth(), depth + 1);
    EXPECT_EQ(other->params[0].type.load(), uint8_t(ModulationType::LfoSquare));
    EXPECT_EQ(outside->params[0].type.load(), uint8_t(ModulationType::Random));
    // Everything alike now: the next current-row click records nothing.
    openByClick();
    choose(7);
    EXPECT_EQ(undoDepth(), depth + 1);
    kvUndoStep(*client);
    EXPECT_EQ(state(), before);

    // Another row without apply-to-all: only the selected zone, and the panel follows.
    client->applyToAllZones = 0.0f;
    tick();
    openByClick();
    choose(2);
    EXPECT_EQ(zone->params[0].type.load(), uint8_t(ModulationType::Stepsequencer));
    EXPECT_EQ(other->params[0].type.load(), uint8_t(ModulationType::Random));
    EXPECT_EQ(panel->valueDisplay(0)->caption, "Smooth");
}

TEST_F(TypeChooser, WheelStepsWrapAndFormOneEntryWhileClosed)
{
    PtZone* zone = addZone(kLevel, 0, 3, ModulationType::LfoSawtooth);
    select(kLevel, zone, 0);
    client->applyToAllZones = 0.0f;
    tick();
    const std::vector<uint32_t> before = state();
    const uint32_t depth = undoDepth();
    const CPoint button = centreOf(panel->typeButton());
    const uint8_t expected[] = {10, 0, 1, 2, 3};
    for (uint8_t t : expected)
    {
        EXPECT_TRUE(wheel(button, 1.0f));
        EXPECT_EQ(zone->params[0].type.load(), t);
    }
    EXPECT_EQ(undoDepth(), depth + 1);
    EXPECT_EQ(panel->valueDisplay(0)->caption, "Attack"); // Steptrain's knobs
    EXPECT_TRUE(wheel(button, -1.0f));
    EXPECT_EQ(zone->params[0].type.load(), 2);
    EXPECT_EQ(undoDepth(), depth + 1);
    kvUndoStep(*client);
    EXPECT_EQ(zone->params[0].type.load(), uint8_t(ModulationType::LfoSawtooth));
    EXPECT_EQ(state(), before);

    // Ctrl switches apply-to-all on midway: a new entry, never a mixed one.
    EXPECT_TRUE(wheel(button, 1.0f));
    holdCtrl(true);
    EXPECT_TRUE(wheel(button, 1.0f));
    EXPECT_EQ(undoDepth(), depth + 2);
    holdCtrl(false);

    // Over the open popup the wheel changes nothing.
    openByClick();
    const uint8_t shown = zone->params[0].type;
    EXPECT_FALSE(chooser->onWheel(rowPoint(4), 1.0f, 0));
    EXPECT_EQ(zone->params[0].type.load(), shown);
}

TEST_F(TypeChooser, ChoosingTheEnvelopeFollowerSetsItsCoefficientsAtTheRate)
{
    PtZone* zone = addZone(kLevel, 0, 3, ModulationType::RawValue);
    PtZone* other = addZone(kLevel, 4, 7, ModulationType::RawValue);
    for (PtZone* z : {zone, other})
    {
        z->params[0].attackKnob = 0.1f;
        z->params[0].releaseKnob = 0.3f;
        z->params[0].attackCoef = 0.5;
        z->params[0].releaseCoef = 0.5;
    }
    select(kLevel, zone, 0);
    client->LinkLoopbar = 0;
    struct Case
    {
        float applyToAll;
        bool otherReached;
    };
    for (const Case c : {Case{0.0f, false}, Case{1.0f, true}})
    {
        client->applyToAllZones = c.applyToAll;
        tick();
        zone->params[0].type = 0;
        other->params[0].type = 0;
        other->params[0].attackCoef = 0.5;
        openByClick();
        choose(4);
        EXPECT_EQ(zone->params[0].attackCoef.load(), envelopeCoefficient(0.1f, 48000.0f));
        EXPECT_EQ(zone->params[0].releaseCoef.load(), envelopeCoefficient(0.3f, 48000.0f));
        EXPECT_EQ(other->params[0].attackCoef.load() == envelopeCoefficient(0.1f, 48000.0f),
                  c.otherReached);
    }
}

TEST_F(TypeChooser, APressOutsideClosesWithoutAChangeAndIsNotPassedOn)
{
    PtZone* zone = addZone(kLevel, 0, 3, ModulationType::LfoSine);
    select(kLevel, zone, 0);
    openByClick();
    const uint32_t depth = undoDepth();
    const std::vector<uint32_t> before = state();
    // On the apply-to-all toggle, which would switch if the press got through.
    const float stored = client->applyToAllZones;
    EXPECT_EQ(press(centreOf(panel->applyToAllButton())), kMouseHandledNoMore);
    release(centreOf(panel->applyToAllButton()));
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_EQ(client->applyToAllZones.load(), stored);
    EXPECT_EQ(undoDepth(), depth);
    EXPECT_EQ(state(), before);

    // Inside: the press is held, the choice waits for the release.
    openByClick();
    EXPECT_EQ(press(rowPoint(9)), kMouseHandled);
    EXPECT_EQ(zone->params[0].type.load(), uint8_t(ModulationType::LfoSine));
    release(rowPoint(9));
    EXPECT_EQ(zone->params[0].type.load(), uint8_t(ModulationType::LfoSawtooth));
}
