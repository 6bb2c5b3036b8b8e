// Curve buffers: coverage of flat and sloped segments read back pixel by pixel from
// the image, colours, both fills, degenerate sizes and values (no write outside the
// image under ASan), and the view that renders only on change.
#include "gui/KvAlphaBuffer.h"
#include "gui/KvCondition.h"

#include "gui/base/CDrawContext.h"

#include "support/KvGuiHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace
{
struct Pixel
{
    int b, g, r, a;
    bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Pixel& p)
{
    return os << "(" << p.b << "," << p.g << "," << p.r << "," << p.a << ")";
}

// Pixel (x, j), j counted from the bottom, read from the image as cairo stores it.
Pixel at(KvBufferAlpha& buffer, int32_t x, int32_t j)
{
    int32_t stride = 0;
    const uint8_t* data = buffer.bitmap->lockPixels(stride);
    const uint8_t* p = data + (buffer.height - 1 - j) * stride + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

/// Alpha per row (from the bottom) of column x, rows with alpha 0 left out.
std::map<int32_t, int> column(KvBufferAlpha& buffer, int32_t x)
{
    std::map<int32_t, int> out;
    for (int32_t j = 0; j < buffer.height; ++j)
        if (int a = at(buffer, x, j).a) out[j] = a;
    return out;
}

// Heights in rows: with an 18-row buffer and count == width, 1.0 is 16 rows.
void renderHeights(KvBufferAlpha& buffer, const std::vector<float>& rows)
{
    std::vector<float> values;
    for (float r : rows)
        values.push_back(r / float(buffer.height - 2));
    buffer.computePoints(values.data(), int32_t(values.size()), 1.0f, 0.0f);
    buffer.render();
}

Pixel premultiplied(const uint8_t* colour, int alpha)
{
    return {colour[0] * alpha / 256, colour[1] * alpha / 256, colour[2] * alpha / 256, alpha};
}

Pixel blended(const uint8_t* curve, const uint8_t* fill, int c, int fillAlpha)
{
    const int a = std::max(c, fillAlpha);
    auto mix = [&](int k) { return (((256 - c) * fill[k] + curve[k] * c) / 256) * a / 256; };
    return {mix(0), mix(1), mix(2), a};
}
} // namespace

TEST(AlphaBuffer, FlatCurveCoversTwoRows)
{
    for (float y : {0.0f, 3.0f, 7.0f, 15.0f})
    {
        KvBufferAlpha buffer(8, 18);
        buffer.fillMode = 0;
        renderHeights(buffer, std::vector<float>(8, y));
        const int32_t row = int32_t(y);
        for (int32_t x = 0; x < 8; ++x)
        {
            EXPECT_EQ(column(buffer, x), (std::map<int32_t, int>{{row, 255}, {row + 1, 127}}))
                << "y " << y << " x " << x;
            // Curve only: the colour is premultiplied by the coverage.
            EXPECT_EQ(at(buffer, x, row + 1), premultiplied(buffer.baseColor, 127));
        }
    }
}

TEST(AlphaBuffer, SlopesSpillIntoTheirNeighbours)
{
    struct Case
    {
        std::vector<float> heights;
        std::vector<std::map<int32_t, int>> columns;
    };
    const Case cases[] = {
        // Rising by 3.5 rows: full rows in its own column, the slope's share to each side.
        {{2.0f, 5.5f, 5.5f, 5.5f},
         {{{2, 255}, {3, 255}, {4, 255}, {5, 255}, {6, 254}},
          {{3, 63}, {4, 127}, {5, 255}, {6, 255}},
          {{5, 127}, {6, 255}},
          {{5, 127}, {6, 255}}}},
        // Falling by 2.5 rows.
        {{4.5f, 2.0f, 2.0f, 2.0f},
         {{{2, 255}, {3, 255}, {4, 255}, {5, 254}},
          {{2, 255}, {3, 255}, {4, 95}},
          {{2, 255}, {3, 127}},
          {{2, 255}, {3, 127}}}},
    };
    for (const Case& c : cases)
    {
        KvBufferAlpha buffer(4, 18);
        buffer.fillMode = 0;
        renderHeights(buffer, c.heights);
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(column(buffer, x), c.columns[size_t(x)]) << c.heights[0] << " x " << x;
    }
}

TEST(AlphaBuffer, TopOfTheImageAndResampling)
{
    const float one[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    KvBufferAlpha buffer(16, 18);
    buffer.fillMode = 0;
    // count == width: 1.0 is the second row from the top, so the line fits.
    buffer.computePoints(one, 16, 1.0f, 0.0f);
    EXPECT_EQ(buffer.points[0], 16.0f);
    buffer.render();
    EXPECT_EQ(column(buffer, 5), (std::map<int32_t, int>{{16, 255}, {17, 127}}));
    // Resampled: 1.0 is the top row; the line's upper half has nowhere to go.
    buffer.computePoints(one, 9, 1.0f, 0.0f);
    EXPECT_EQ(buffer.points[3], 17.0f);
    buffer.render();
    EXPECT_EQ(column(buffer, 5), (std::map<int32_t, int>{{17, 255}}));
    // A thick line at the top stays inside too.
    buffer.thickness = 40.0f;
    buffer.render();
    EXPECT_EQ(at(buffer, 15, 17).a, 255);

    // Resampling interpolates between neighbours: 0 .. 1 over 3 values across 16 columns.
    const float ramp[3] = {0.0f, 0.5f, 1.0f};
    buffer.computePoints(ramp, 3, 1.0f, 0.0f);
    for (int32_t k = 0; k < 16; ++k)
        EXPECT_NEAR(buffer.points[size_t(k)], 17.0f * float(k) / 16.0f, 1e-4f) << k;
    EXPECT_EQ(buffer.points[16], buffer.points[15]);
    // Gain and the centred mode of full-width arrays.
    const float half[16] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
                            0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    buffer.computePoints(half, 16, 0.5f, 0.0f);
    EXPECT_EQ(buffer.points[0], 4.0f);
    buffer.computePoints(half, 16, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(buffer.points[0], (0.5f * (0.5f + 1.0f / 18.0f) + 0.5f) * 16.0f);
}

TEST(AlphaBuffer, Colours)
{
    KvBufferAlpha buffer(4, 18);
    EXPECT_EQ(buffer.baseColor[0], 0xDC);
    EXPECT_EQ(buffer.baseColor[1], 0xC4);
    EXPECT_EQ(buffer.baseColor[2], 0x45);
    EXPECT_EQ(buffer.baseColor[3], 0);
    buffer.setFillColor(0x0000FF, 128);
    EXPECT_EQ(buffer.fillColor[2], 0xFF);
    EXPECT_EQ(buffer.fillColor[0], 0);
    EXPECT_EQ(buffer.fillColor[3], 128);
    buffer.setBaseColor(0x112233);
    EXPECT_EQ(buffer.baseColor[0], 0x11);
    EXPECT_EQ(buffer.baseColor[2], 0x33);
}

TEST(AlphaBuffer, FillBelow)
{
    KvBufferAlpha buffer(4, 18);
    buffer.fillMode = 1;
    buffer.setFillColor(0x304050, 200);
    // Flat at 8: the peak is the first curve row.
    renderHeights(buffer, {8.0f, 8.0f, 8.0f, 8.0f});
    for (int32_t x = 0; x < 4; ++x)
    {
        for (int32_t j = 0; j < 8; ++j)
            EXPECT_EQ(at(buffer, x, j), premultiplied(buffer.fillColor, 200)) << j;
        EXPECT_EQ(at(buffer, x, 8), blended(buffer.baseColor, buffer.fillColor, 255, 200));
        EXPECT_EQ(at(buffer, x, 9), premultiplied(buffer.baseColor, 127));
        for (int32_t j = 10; j < 18; ++j)
            EXPECT_EQ(at(buffer, x, j), (Pixel{0, 0, 0, 0})) << j;
    }
    // Flat at 8.5: coverage rises over two rows; both blend with the fill.
    renderHeights(buffer, {8.5f, 8.5f, 8.5f, 8.5f});
    EXPECT_EQ(at(buffer, 1, 7), premultiplied(buffer.fillColor, 200));
    EXPECT_EQ(at(buffer, 1, 8), blended(buffer.baseColor, buffer.fillColor, 127, 200));
    EXPECT_EQ(at(buffer, 1, 9), blended(buffer.baseColor, buffer.fillColor, 255, 200));
    EXPECT_EQ(at(buffer, 1, 10).a, 0);
}

TEST(AlphaBuffer, FillTowardsTheCentre)
{
    // 18 rows: the centre row is 8.
    KvBufferAlpha buffer(4, 18);
    buffer.fillMode = 2;
    buffer.setFillColor(0x304050, 200);
    const Pixel fill = premultiplied(buffer.fillColor, 200), none{0, 0, 0, 0};

    // Above the centre: filled from the centre row up to the curve.
    renderHeights(buffer, {12.0f, 12.0f, 12.0f, 12.0f});
    for (int32_t j = 0; j < 18; ++j)
    {
        const Pixel p = at(buffer, 2, j);
        if (j < 8 || j > 13)
        {
            EXPECT_EQ(p, none) << j;
        }
        else if (j < 12)
        {
            EXPECT_EQ(p, fill) << j;
        }
    }
    EXPECT_EQ(at(buffer, 2, 12), blended(buffer.baseColor, buffer.fillColor, 255, 200));
    EXPECT_EQ(at(buffer, 2, 13), premultiplied(buffer.baseColor, 127));

    // Below: filled from below the centre row down to the curve, flank blended.
    renderHeights(buffer, {3.0f, 3.0f, 3.0f, 3.0f});
    for (int32_t j = 0; j < 18; ++j)
    {
        const Pixel p = at(buffer, 2, j);
        if (j < 3 || j >= 8)
        {
            EXPECT_EQ(p, none) << j;
        }
        else if (j > 4)
        {
            EXPECT_EQ(p, fill) << j;
        }
    }
    EXPECT_EQ(at(buffer, 2, 4), blended(buffer.baseColor, buffer.fillColor, 127, 200));
    EXPECT_EQ(at(buffer, 2, 3), blended(buffer.baseColor, buffer.fillColor, 255, 200));

    // Equal sums on both sides of the centre scan from the top: the curve's row 8 is
    // not blended (the upward scan would blend it, being the centre row).
    buffer.thickness = 1.0f;
    renderHeights(buffer, {8.0f, 8.0f, 8.0f, 8.0f});
    EXPECT_EQ(column(buffer, 1), (std::map<int32_t, int>{{8, 255}, {9, 255}}));
    EXPECT_EQ(at(buffer, 1, 8), premultiplied(buffer.baseColor, 255));
    EXPECT_EQ(at(buffer, 1, 9), premultiplied(buffer.baseColor, 255));
    EXPECT_EQ(at(buffer, 1, 7), none);
}

TEST(AlphaBuffer, DegenerateSizesAndValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        int32_t width, height;
        std::vector<float> values;
        float gain;
    };
    const Case cases[] = {
        {1, 2, {1.0f}, 1.0f}, {1, 1, {0.5f}, 1.0f},    {0, 10, {0.5f}, 1.0f},
        {5, 0, {0.5f}, 1.0f}, {5, 10, {}, 1.0f},       {5, 10, {nan, inf, -inf}, 1.0f},
        {5, 10, {1, 1}, nan}, {3, 2, {1, 1, 1}, 9.0f}, {7, 3, {1, 0, 1, 0, 1, 0, 1}, 1.0f},
    };
    for (const Case& c : cases)
        for (int32_t mode = 0; mode <= 2; ++mode)
        {
            KvBufferAlpha buffer(c.width, c.height);
            buffer.fillMode = mode;
            buffer.thickness = 3.0f;
            buffer.computePoints(c.values.data(), int32_t(c.values.size()), c.gain, 0.0f);
            buffer.render();
            for (float p : buffer.points)
                EXPECT_TRUE(p >= 0.0f && p <= float(std::max(c.height - 1, 0)));
        }

    // A NaN counts as 0; a single value is a flat line.
    KvBufferAlpha buffer(4, 18);
    buffer.fillMode = 0;
    const float withNan[4] = {nan, nan, nan, nan};
    buffer.computePoints(withNan, 4, 1.0f, 0.0f);
    buffer.render();
    EXPECT_EQ(column(buffer, 2), (std::map<int32_t, int>{{0, 255}, {1, 127}}));
    const float single = 0.5f;
    buffer.computePoints(&single, 1, 1.0f, 0.0f);
    buffer.render();
    EXPECT_EQ(column(buffer, 3), (std::map<int32_t, int>{{8, 127}, {9, 255}})); // at 8.5
    // No values: nothing at all.
    buffer.computePoints(nullptr, 0, 1.0f, 0.0f);
    buffer.render();
    EXPECT_TRUE(column(buffer, 1).empty());
}

namespace
{
class CountingCondition : public KvCondition
{
public:
    bool check() override { return ++checks, due ? (due = false, true) : false; }
    void reset() override {}
    bool due = false;
    int checks = 0;
};

class AlphaViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view = new KvBufferAlphaView(CRect(40, 30, 48, 48), nullptr, 3, h.frame.get());
        view->buffer->fillMode = 0;
        view->setRedrawCondition(&condition, false);
        for (int32_t i = 0; i < 8; ++i)
            values[i] = 4.0f / 16.0f;
        view->setValues(values, 8);
        h.frame->addView(view);
    }
    /// Marks the image so a render (which clears it) can be seen.
    void mark() { view->buffer->pixelAt(0, 15)[3] = 99; }
    bool rendered() { return at(*view->buffer, 0, 15).a != 99; }

    KvGuiHarness h{200, 100};
    CountingCondition condition;
    float values[8];
    KvBufferAlphaView* view = nullptr;
};
} // namespace

TEST_F(AlphaViewTest, RendersOnlyWhenToldAndDrawsOverWhatIsBelow)
{
    EXPECT_FALSE(view->getMouseEnabled());
    EXPECT_FALSE(view->drawable);
    h.tick();
    EXPECT_FALSE(view->drawable); // nothing asked for a render yet
    condition.due = true;
    h.tick();
    ASSERT_TRUE(view->drawable);

    mark();
    for (int i = 0; i < 10; ++i)
        h.tick();
    EXPECT_TRUE(!rendered());
    EXPECT_EQ(condition.checks, 12); // asked every tick

    // A bound gain and mode float count as changes.
    float gain = 1.0f, mode = 0.0f;
    view->gainSource = &gain;
    view->modeSource = &mode;
    view->buffer->fillMode = 1;
    h.tick();
    EXPECT_TRUE(!rendered()); // same values as before
    gain = 2.0f;
    h.tick();
    EXPECT_TRUE(rendered());
    EXPECT_EQ(view->buffer->points[0], 8.0f);
    mark();
    mode = 1.0f;
    h.tick();
    EXPECT_TRUE(rendered());
    EXPECT_EQ(view->buffer->fillMode, 2);
    mode = 0.0f;
    h.tick();
    EXPECT_EQ(view->buffer->fillMode, 1);

    // Drawn over black: the curve's colour scaled by its coverage, rows from the bottom.
    view->gainSource = view->modeSource = nullptr;
    view->gain = 1.0f;
    view->buffer->fillMode = 0;
    view->renderNow();
    COffscreenContext& image = h.render();
    const uint8_t* base = view->buffer->baseColor;
    const uint32_t expected = 0xff000000u | uint32_t(base[2] * 255 / 256) << 16 |
                              uint32_t(base[1] * 255 / 256) << 8 | uint32_t(base[0] * 255 / 256);
    EXPECT_EQ(image.pixel(42, 48 - 1 - 4), expected);
    EXPECT_EQ(image.pixel(42, 48 - 1 - 6), 0xff000000u);
}

TEST_F(AlphaViewTest, SuppressDirtyResizeAndOwnedConditions)
{
    h.tick(); // the frame's first paint
    const size_t painted = h.window->painted.size();
    view->suppressDirty = true;
    condition.due = true;
    h.tick();
    EXPECT_TRUE(view->drawable);
    EXPECT_EQ(h.window->painted.size(), painted); // its owner draws it
    view->suppressDirty = false;
    condition.due = true;
    h.tick();
    EXPECT_GT(h.window->painted.size(), painted);

    // A new size renders on the next tick without a change of the values.
    view->setValues(values, 4);
    view->setViewSizeWithMargins(CRect(40, 30, 60, 63));
    EXPECT_EQ(view->buffer->width, 20);
    EXPECT_EQ(view->buffer->height, 33);
    h.tick();
    EXPECT_EQ(column(*view->buffer, 19), (std::map<int32_t, int>{{8, 255}, {9, 127}}));
    // Too small to draw: nothing is rendered, nothing breaks.
    view->setViewSizeWithMargins(CRect(40, 30, 40, 31));
    h.tick();
    h.render();

    view->setRedrawCondition(new CountingCondition, true);
    view->setRedrawCondition(new CountingCondition, true); // the first is deleted (ASan)
}
