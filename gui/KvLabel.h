#pragma once
// Static text, one line or several (line breaks: a newline or backslash-n).

#include "gui/KvControl.h"

#include <string>

class KvLabel : public KvControl
{
public:
    KvLabel(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
            const char* text, CFontDesc* font, int32_t fontSize, const CColor& textColor,
            int32_t lineHeight = 0, int32_t alignment = kLeftText);

    void draw(CDrawContext* context) override;
    void setText(const char* t);
    const std::string& getText() const { return text; }

    int32_t lineHeight;
    int32_t alignment;

private:
    std::string text;
};
