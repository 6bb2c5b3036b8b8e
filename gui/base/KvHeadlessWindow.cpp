/*
 * Stands in for a real window by letting the owner frame paint its damage and recording the
 * rectangles. When a zoom is set, each damaged rectangle is also scaled from the back buffer into
 * an image in memory. A zoom change takes two steps: prepareScale gets the memory and may fail,
 * then setScale applies the change.
 */
#include "gui/base/KvHeadlessWindow.h"

#include "gui/base/CFrame.h"
#include "gui/base/COffscreenContext.h"

#include <exception>

void KvHeadlessWindow::update()
{
    if (!owner) return;
    std::vector<CRect> rects;
    owner->drawDamage(rects);
    // Base rectangles are recorded at any scale, before the zoom-only part below.
    painted.insert(painted.end(), rects.begin(), rects.end());
    if (windowScale.isIdentity() || scaled.empty()) return;
    COffscreenContext* back = owner->getBackBuffer();
    const KvPixelsIn base{back->pixels(), back->getWidth(), back->getHeight(), back->stride()};
    // One uint32_t per pixel makes a row scaledWidth * 4 bytes: 300 pixels take 1200.
    const KvPixelsOut out{reinterpret_cast<uint8_t*>(scaled.data()), windowScale.scaledWidth * 4,
                          CPoint()};
    for (const CRect& r : rects)
    {
        const CRect w = scaler.takeDamage(base, r);
        if (w.isEmpty()) continue;
        scaler.scaleRect(base, w, out);
        paintedWindow.push_back(w);
    }
}

bool KvHeadlessWindow::getMouseLocation(CPoint& where)
{
    ++mouseQueries;
    // An unknown position leaves where untouched, though the query is still counted.
    if (mouseKnown) where = kvWindowToBase(mouse, windowScale.inverse);
    return mouseKnown;
}

bool KvHeadlessWindow::prepareScale(const KvWindowScale& s)
{
    if (s.scale <= 0) return false;
    try
    {
        // Reserving here lets the assign in setScale reuse the capacity instead of allocating when
        // failure can no longer be reported.
        if (!s.isIdentity()) scaled.reserve(size_t(s.scaledWidth) * size_t(s.scaledHeight));
        if (!scaler.reserve(s)) return false;
    }
    catch (const std::exception&)
    {
        return false;
    }
    return true;
}

void KvHeadlessWindow::setScale(const KvWindowScale& s)
{
    windowScale = s;
    scaler.set(s);
    // An empty image is also what update() takes as a sign that there is nothing to scale.
    if (s.isIdentity())
        scaled.clear();
    else
        scaled.assign(size_t(s.scaledWidth) * size_t(s.scaledHeight), 0);
}

bool KvHeadlessWindow::getParentSize(int32_t& width, int32_t& height)
{
    ++parentQueries;
    if (parentWidth <= 0) return false;
    width = parentWidth;
    height = parentHeight;
    return true;
}
