#include "views/PtModulationSequencer.h"

#include "core/edit/PtGuiHelper.h"
#include "gui/base/COffscreenContext.h"

#include <bit>
#include <cstring>

PtCurveWatch::PtCurveWatch(const KvRelaxed<float>* value) : target(value), kind(Kind::Float)
{
    last = read();
}
PtCurveWatch::PtCurveWatch(const KvRelaxed<double>* value) : target(value), kind(Kind::Double)
{
    last = read();
}
PtCurveWatch::PtCurveWatch(const KvRelaxed<int32_t>* value) : target(value), kind(Kind::Int)
{
    last = read();
}
PtCurveWatch::PtCurveWatch(const KvRelaxed<uint8_t>* value) : target(value), kind(Kind::Byte)
{
    last = read();
}

uint64_t PtCurveWatch::read() const
{
    switch (kind)
    {
    case Kind::Float:
        return std::bit_cast<uint32_t>(static_cast<const KvRelaxed<float>*>(target)->load());
    case Kind::Double:
        return std::bit_cast<uint64_t>(static_cast<const KvRelaxed<double>*>(target)->load());
    case Kind::Int:
        return uint32_t(static_cast<const KvRelaxed<int32_t>*>(target)->load());
    case Kind::Byte:
        return static_cast<const KvRelaxed<uint8_t>*>(target)->load();
    }
    return 0;
}

bool PtCurveWatch::changed()
{
    const uint64_t now = read();
    if (now == last) return false;
    last = now;
    return true;
}

PtModulationSequencer::PtModulationSequencer(const CRect& size, CControlListener* listener,
                                             int32_t tag, KvFrame* frame, PtGuiHelper* context,
                                             PtModulationView* panel)
    : KvViewContainer(size, listener, tag, frame), editContext(context), panel(panel),
      overlayValues(kWidth, 0.0f)
{
    setValue(-1.0f);
    clipboard.value = -1.0f;
    if (editContext)
    {
        editContext->views.curve.attach(this);
        editContext->addListener(this);
    }
    setDirty(true);
}

PtModulationSequencer::~PtModulationSequencer()
{
    if (editContext)
    {
        editContext->removeListener(this);
        editContext->views.curve.detach(this);
    }
}

void PtModulationSequencer::invalidateCurve()
{
    curveDirty = true;
    setDirty(true);
}

void PtModulationSequencer::recolorBitmaps() {}

void PtModulationSequencer::renderCurve(COffscreenContext*)
{
    ++renders;
}

void PtModulationSequencer::draw(CDrawContext* context)
{
    drawRect(context, size);
}

void PtModulationSequencer::drawRect(CDrawContext* context, const CRect& update)
{
    KvViewContainer::drawRect(context, update);
}

int32_t PtModulationSequencer::onMouseDown(CPoint&, int32_t, int32_t)
{
    return kMouseNotHandled;
}

int32_t PtModulationSequencer::onMouseUp(CPoint&, int32_t, int32_t)
{
    return kMouseHandled;
}

int32_t PtModulationSequencer::onMouseMoved(CPoint&, int32_t, int32_t)
{
    return kMouseNotHandled;
}

bool PtModulationSequencer::onWheel(const CPoint&, float, int32_t)
{
    return true;
}

void PtModulationSequencer::onIdle(int32_t arg)
{
    KvViewContainer::onIdle(arg);
}

void PtModulationSequencer::valueChanged(CControl*) {}

void PtModulationSequencer::onInform(int, void*)
{
    invalidateCurve();
}

bool PtModulationSequencer::applyToAllShown() const
{
    return false;
}

const float* PtModulationSequencer::stepColumn(int32_t i) const
{
    return stepValues[size_t(i < 0 ? 0 : (i >= kSteps ? kSteps - 1 : i))].data();
}

bool PtModulationSequencer::stepColumnShown(int32_t) const
{
    return false;
}
