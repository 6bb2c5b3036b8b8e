#include "views/PtHead.h"

#include "core/edit/KvUndoStack.h"

bool KvUndoCondition::check()
{
    if (!history) return false;
    return undoSide ? history->canUndo() : history->canRedo();
}

const int32_t PtHead::itemToLaw[kMixItems] = {0, 1, 2, 4};
const int32_t PtHead::lawToItem[kLaws] = {0, 1, 2, 0, 3, 0, 0};

int32_t PtHead::lawOfItem(float menuValue)
{
    const int32_t item = menuValue >= 0.0f && menuValue < float(kMixItems) ? int32_t(menuValue) : 0;
    return itemToLaw[item];
}

int32_t PtHead::itemOfLaw(int32_t law)
{
    return law >= 0 && law < kLaws ? lawToItem[law] : 0;
}

PtHead::PtHead(const CRect& r, KvUniClientEditor* e, int32_t t, PtGuiHelper* context)
    : KvViewContainer(r, nullptr, t, nullptr), editor(e), editContext(context), client(nullptr)
{
}

PtHead::~PtHead() = default;

void PtHead::valueChanged(CControl*) {}
void PtHead::controlBeginEdit(CControl*) {}
void PtHead::controlEndEdit(CControl*) {}
void PtHead::onIdle(int32_t arg)
{
    KvViewContainer::onIdle(arg);
}
void PtHead::forgetShownPattern() {}
void PtHead::drawHeadMenuItem(KvOptionMenu*, CDrawContext*, const CRect&, KvOptionMenuEntryInfo*,
                              bool, int32_t)
{
}
