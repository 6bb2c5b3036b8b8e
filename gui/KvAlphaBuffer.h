#pragma once
// A float array shown as an antialiased curve, optionally filled, drawn with
// per-pixel alpha over whatever lies behind it. KvBufferAlpha rasterises the curve
// column by column in 8-bit coverage into a 32-bit image; KvBufferAlphaView renders
// it again on the idle tick only when its condition or a bound float says so.
//
// Rows are numbered from the bottom (row 0 is the image's bottom row), as the curve
// heights are; the image itself is stored top-down, so row j lives in image row
// height - 1 - j.

#include "gui/KvBinding.h"
#include "gui/KvControl.h"
#include "gui/base/CBitmap.h"

#include <cstdint>
#include <vector>

class KvCondition;

/// A 32-bit premultiplied image (bytes B, G, R, A) addressed by rows from the bottom.
class KvBitmap : public CBitmap
{
public:
    KvBitmap(int32_t width, int32_t height) : CBitmap(width, height) {}
};

class KvBufferAlpha
{
public:
    KvBufferAlpha(int32_t width, int32_t height);
    ~KvBufferAlpha();
    KvBufferAlpha(const KvBufferAlpha&) = delete;
    KvBufferAlpha& operator=(const KvBufferAlpha&) = delete;

    /// Packed 0xBBGGRR as bytes 0, 1, 2 of a pixel: bits 16..23 go to byte 0.
    void setBaseColor(uint32_t packed);
    void setFillColor(uint32_t packed, uint8_t alpha);
    /// A new image and arrays at the new size (points zeroed); false when that
    /// could not be allocated, and the buffer then draws nothing.
    bool resize(int32_t width, int32_t height);
    /// Nothing can be drawn below 1 x 2 pixels.
    bool canRender() const { return pixels && width >= 1 && height >= 2; }

    /// Curve heights from values: count == width maps 1.0 to height - 2, any other
    /// count is resampled and maps 1.0 to height - 1. NaN counts as 0; no values
    /// give no curve; a single value gives a flat line.
    void computePoints(const KvBinding& values, int32_t count, float gain, float modeValue);
    /// Clears the image, rasterises the curve over every column and fills by fillMode.
    void render();

    /// @name The steps of render
    void clear();
    void renderCurve(int32_t start, int32_t end);
    void fillBelow();
    void fillCentre();

    /// Pixel (x, j) with j counted from the bottom; null outside the image.
    uint8_t* pixelAt(int32_t x, int32_t j) const;

    KvBitmap* bitmap = nullptr;
    uint8_t* pixels = nullptr; ///< the image's memory, top row first
    int32_t stride = 0;
    int32_t fillMode = 2; ///< 0 curve only, 1 fill below, 2 fill towards the centre row
    uint8_t baseColor[4] = {0, 0, 0, 0};
    uint8_t fillColor[4] = {0, 0, 0, 0};
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> points; ///< width + 4 curve heights, in rows above the bottom
    bool hasCurve = false;     ///< points hold a curve (there were values)
    float thickness = 0.5f;

private:
    /// One column's coverage, with the rows it touched.
    struct Column
    {
        std::vector<uint16_t> rows;
        int32_t low = INT32_MAX;
        int32_t high = -1;
        void touch(int32_t from, int32_t to);
        void clear();
    };
    void rasterise(int32_t i, Column& prev, Column& cur, Column& next);
    void writeColumn(int32_t x, const Column& column);
    void blendFlank(uint8_t* p) const;
    /// Pixel (x, 0); row j of the column is j strides before it.
    uint8_t* columnBase(int32_t x) const;
    /// Puts the premultiplied fill colour into rows fillFrom[x] .. fillTo[x] - 1 of
    /// every column, row by row through the image.
    void fillRows();

    Column columns[3];
    std::vector<int32_t> firstRow; ///< per column: lowest curve pixel, height when none
    std::vector<int32_t> lastRow;  ///< per column: highest curve pixel
    std::vector<int32_t> fillFrom;
    std::vector<int32_t> fillTo;
};

class KvBufferAlphaView : public KvControl
{
public:
    KvBufferAlphaView(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame);
    ~KvBufferAlphaView() override;

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    void onIdle(int32_t arg) override;
    void setViewSizeWithMargins(const CRect& rect) override;

    /// An owned condition is deleted with the view or when replaced.
    void setRedrawCondition(KvCondition* condition, bool owned);
    /// The array is not owned and must live as long as the view uses it.
    void setValues(KvBinding values, int32_t count);
    /// Computes the points and renders the buffer now.
    void renderNow();

    KvBufferAlpha* buffer = nullptr;
    KvCondition* redrawCondition = nullptr;
    bool ownsCondition = false;
    KvBinding values;
    int32_t valueCount = 0;
    KvBinding gainSource;
    float gain = 1.0f;
    KvBinding modeSource;
    float modeValue = 0.0f;
    bool drawable = false;
    bool suppressDirty = false;

private:
    bool sourcesChanged();
    void paint(CDrawContext* context, const CRect& area);

    bool resized = false;
};
