/*
 * Chooses a DPI factor from the screen size, restores the user factor stored for it, and keeps the
 * scale, sizes, blit mode and label that follow from the product of the two. initZoom has to come
 * first, since it records the base size without which applyZoomFactor refuses. Every change of
 * scale then goes through applyZoomFactor, which checks the factor and stores the result.
 */
#include "gui/KvZoom.h"

#include "platform/KvRegistry.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr float kUserFactors[] = {0.9f, 1.0f, 1.1f, 1.2f, 1.3f, 1.4f,
                                  1.5f, 1.6f, 1.7f, 1.8f, 1.9f, 2.0f};
// Stored and forced factors pass through float products; a hair beyond a bound
// still counts as the bound.
constexpr float kRangeSlack = 1e-4f;
} // namespace

KvEditorZoom::KvEditorZoom()
{
    for (float f : kUserFactors)
    {
        factors.push_back(f);
        char text[16];
        // Single precision: int(0.9f * 100) is 90 (a double product gives 89).
        std::snprintf(text, sizeof text, "%d %%", int(f * 100.0f));
        labels.push_back(text);
    }
}

float KvEditorZoom::dpiFactorFor(int32_t baseWidth, int32_t baseHeight, const KvScreenSize& s)
{
    if (!s.known || baseWidth <= 0 || baseHeight <= 0) return 1.0f;
    const int32_t w = s.width, h = s.height;
    // The division is between integers. For a 2048 x 1440 base, a 7680 x 4320 screen gives 3 - 2 =
    // 1, raised to 2 because 3 x 2048 is below 7680; a 3840 wide one gives -1, which ends as 1
    // below.
    float f = float(w / baseWidth - 2);
    float dpi = f;
    if (f == 1.0f && baseWidth * 3 < w) dpi = f = 2.0f;
    // The test for h > 400 keeps the limit above 300, so the halving is sure to end.
    if (h > 400 && f * float(baseHeight) > float(h - 100))
    {
        while (f * float(baseHeight) > float(h - 100))
            f *= 0.5f;
        dpi = f;
    }
    if (f < 1.0f) dpi = 1.0f;
    // These come last and override the rest: a 2048 x 1440 base on a 1920 x 1080 screen gets 0.5.
    if (baseWidth > w || baseHeight > h) dpi = 0.5f;
    if (baseWidth > 2 * w || baseHeight > 2 * h) dpi = 0.25f;
    // Even the largest user factor must leave a window side a 16-bit rectangle holds.
    while (dpi > 1.0f && (float(baseWidth) * (dpi * kMaxUserFactor) > float(kMaxScaledSide) ||
                          float(baseHeight) * (dpi * kMaxUserFactor) > float(kMaxScaledSide)))
        dpi *= 0.5f;
    return dpi;
}

std::string KvEditorZoom::storedFactorName() const
{
    return "resizefactor" + std::to_string(int(dpiFactor));
}

void KvEditorZoom::initZoom(int32_t width, int32_t height, const KvScreenSize& s)
{
    baseWidth = scaledWidth = width;
    baseHeight = scaledHeight = height;
    screen = s;
    if (getRegistryInt("noresize") != 0) return;
    const bool force = getRegistryInt("forceresize") != 0;
    dpiFactor = dpiFactorFor(width, height, s);
    const int32_t stored = getRegistryInt(storedFactorName());
    float u = 1.0f;
    // Without a screen the stored factor cannot be checked against it.
    const bool mayApply = s.known ? (zoomable || force) : force;
    if (stored > 0 && mayApply)
    {
        // The stored value is the whole scale in percent, so the DPI factor is divided out: 300 at
        // a DPI factor of 2 is a user factor of 1.5.
        u = float(stored) * 0.01f / dpiFactor;
        if (!acceptsUserFactor(u))
            u = 1.0f;
        else if (u != 1.0f && s.known && !force &&
                 (int32_t(float(baseWidth) * (dpiFactor * u)) > s.width ||
                  int32_t(dpiFactor * u * float(baseHeight)) > s.height))
            u = 1.0f;
    }
    // Runs for the fallback of 1 as well, so the sizes and label are set and a refused stored
    // value is replaced.
    applyZoomFactor(u);
}

bool KvEditorZoom::acceptsUserFactor(float u) const
{
    // Written as a negated range so that a NaN, which fails every comparison, is refused too.
    if (!(u >= kMinUserFactor - kRangeSlack && u <= kMaxUserFactor + kRangeSlack)) return false;
    const float s = u * dpiFactor;
    return float(baseWidth) * s <= float(kMaxScaledSide) &&
           float(baseHeight) * s <= float(kMaxScaledSide);
}

bool KvEditorZoom::applyZoomFactor(float x)
{
    if (baseWidth == 0 || x == 0.0f || !acceptsUserFactor(x)) return false;
    scale = x * dpiFactor;
    inverseScale = 1.0f / scale;
    scaledWidth = int32_t(float(baseWidth) * scale);
    scaledHeight = int32_t(float(baseHeight) * scale);
    writeRegistryInt(storedFactorName(), int32_t(scale * 100.0f));
    blitMode = kvBlitMode(scale);
    // A forced factor between or below the steps shows the nearest label: 0.5 reads "90 %".
    const int32_t i = nearestFactorIndex(scale / dpiFactor);
    currentLabel = i >= 0 && size_t(i) < labels.size() ? labels[size_t(i)] : "0%";
    return true;
}

bool KvEditorZoom::zoomFitsScreen(float u) const
{
    if (u == 1.0f || !screen.known) return true;
    return int32_t(float(baseWidth) * (u * dpiFactor)) <= screen.width &&
           int32_t(float(baseHeight) * (u * dpiFactor)) <= screen.height;
}

float KvEditorZoom::zoomFactorAt(int32_t index) const
{
    return index >= 0 && size_t(index) < factors.size() ? factors[size_t(index)] : 0.0f;
}

int32_t KvEditorZoom::nearestFactorIndex(float u) const
{
    int32_t choice = -1;
    float best = 100.0f;
    for (size_t i = 0; i < factors.size(); ++i)
    {
        const float d = std::fabs(u - factors[i]);
        if (d < best)
        {
            best = d;
            choice = int32_t(i);
        }
    }
    return choice;
}
