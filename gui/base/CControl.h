#pragma once
// A view with a value 0..1, a default, a tag and a listener that hears value
// changes and edit gestures.

#include "gui/base/CView.h"

class CControl;

class CControlListener
{
public:
    virtual ~CControlListener() = default;
    virtual void valueChanged(CControl* control) = 0;
    virtual void controlBeginEdit(CControl* control) { (void)control; }
    virtual void controlEndEdit(CControl* control) { (void)control; }
};

class CControl : public CView
{
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, int32_t tag = 0,
             CBitmap* background = nullptr);

    /// @name Value
    virtual void setValue(float v) { value = v; }
    virtual float getValue() const { return value; }
    virtual void setDefaultValue(float v) { defaultValue = v; }
    virtual float getDefaultValue() const { return defaultValue; }
    void setMin(float v) { vmin = v; }
    float getMin() const { return vmin; }
    void setMax(float v) { vmax = v; }
    float getMax() const { return vmax; }
    /// Keeps the value inside min..max.
    void bounceValue();

    /// @name Identity and listener
    void setTag(int32_t t) { tag = t; }
    int32_t getTag() const { return tag; }
    void setListener(CControlListener* l) { listener = l; }
    CControlListener* getListener() const { return listener; }
    /// Tells the listener about the current value.
    virtual void valueChanged();

    /// @name Edit gestures: the listener hears them and the host gesture for the
    /// tag opens and closes through the frame's editor
    virtual void beginEdit();
    virtual void endEdit();

    /// Dirty also while the value differs from the one last drawn.
    bool isDirty() const override;
    void setDirty(bool state = true) override;
    bool isTypeOf(const char* type) const override;

protected:
    CControlListener* listener;
    int32_t tag;
    float value = 0.0f;
    float drawnValue = 0.0f;
    float defaultValue = 0.5f;
    float vmin = 0.0f;
    float vmax = 1.0f;
};
