#pragma once
// Static text, one line or several (line breaks: a newline or backslash-n), each
// fitted to the label's width (fitLine: shrunk, then cut with an ellipsis).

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
    /// A single line is centred in the top textBand pixels of the rectangle (0: in the
    /// whole rectangle), so a caption lines up with a box beside it.
    int32_t textBand = 0;

private:
    std::string text;
};
