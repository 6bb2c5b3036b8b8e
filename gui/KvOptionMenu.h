#pragma once
// The own-drawn drop-down menu. Closed, it shows a caption (or nothing); pressed or
// opened by code, it shows its rows in a popup that the toolkit draws on top of
// everything: the menu's helper control takes the popup's rectangle and becomes the
// frame's front view, so it gets every input first and forwards it to the menu.
// The menu's value is the index of the chosen row. UI thread only.

#include "gui/KvControl.h"
#include "gui/KvDrawing.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KvOptionMenu;
class KvScrollbarY;

/// Style word bits (the rest carry no behaviour).
enum KvStyleFlags : uint64_t
{
    kMenuNoCaption = 0x1,      ///< the closed control draws nothing (opened by code)
    kMenuCurrentCaption = 0x2, ///< caption = text of the current row
    kMenuFileBrowser = 0x8,    ///< rows are files of one folder (buildFileMenu)
    kMenuFixedCaption = 0x40,  ///< caption = *captionText; the wheel does not step it
    kMenuLeftCaption = 0x4000, ///< caption left-aligned; else centred
};

/// Base of row payloads.
class KvOptionMenuUserEntry
{
public:
    virtual ~KvOptionMenuUserEntry() = default;
};

/// The payload addEntryWithValue makes.
class KvOptionMenuUserEntryLong : public KvOptionMenuUserEntry
{
public:
    explicit KvOptionMenuUserEntryLong(int32_t v) : value(v) {}
    int32_t value;
};

/// One row. A row "-" is a separator and a row starting with "-T" a title: neither
/// counts for the visible index.
struct KvOptionMenuEntryInfo
{
    virtual ~KvOptionMenuEntryInfo() = default;
    KvOptionMenuEntryInfo() = default;
    KvOptionMenuEntryInfo(KvOptionMenuEntryInfo&&) = default;
    KvOptionMenuEntryInfo& operator=(KvOptionMenuEntryInfo&&) = default;

    std::unique_ptr<KvOptionMenuUserEntry> userEntry;
    std::string text;
    uint8_t checked = 0;
    uint8_t enabled = 1;
    uint8_t notSelectable = 0;
    uint8_t userFlag = 0;
    /// Chosen on release and the popup stays open.
    uint8_t keepOpen = 0;
};

/// Told when a popup opens and closes.
class KvOptionMenuExtraCallBack
{
public:
    virtual ~KvOptionMenuExtraCallBack() = default;
    virtual void popupOpened(KvOptionMenu* menu) = 0;
    virtual void popupClosed(KvOptionMenu* menu) = 0;
};

/// Stands for the open popup in the frame (kind 11): has the popup's rectangle, is
/// the front view while it is open, and hands everything to its menu.
class KvMenuHelper : public KvControl
{
public:
    KvMenuHelper(CControlListener* listener, KvFrame* frame, KvOptionMenu* menu);

    void draw(CDrawContext* context) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;
    using CView::onWheel;
    bool onWheel(const CPoint& where, float distance, int32_t buttons) override;
    void looseFocus() override;
    void onIdle(int32_t arg) override;

    KvOptionMenu* menu;
    uint8_t open = 0;
};

class KvOptionMenu : public KvControl, public CControlListener
{
public:
    /// The colour value that means "not set".
    static constexpr CColor kUnsetColor{1, 1, 1, 0};

    /// Draws one popup row; the context holds the row font, textColor and highlightColor.
    using ItemDrawCallback =
        std::function<void(KvOptionMenu* menu, CDrawContext* context, const CRect& row,
                           KvOptionMenuEntryInfo* entry, bool hovered, int32_t index)>;
    /// Runs before every open; false cancels it.
    using BeforeOpenCallback = bool (*)(KvOptionMenu* menu, void* userData);

    static constexpr int32_t kMaxEntries = 1024;
    static constexpr int32_t kCapacityStep = 32;
    /// A closed menu steps by the wheel at most once per this many ms, module-wide.
    static constexpr int64_t kWheelStepMs = 330;

    KvOptionMenu(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
                 const char* title, uint64_t style);
    ~KvOptionMenu() override;

    /// @name Rows (an index outside the rows answers false, -1 or null and changes nothing)
    virtual void addEntries(std::vector<std::string>& texts);
    /// Appends the names that carry extension (given without its dot), cut before
    /// ".extension", in name order; without an extension every name. Empties names.
    virtual void addFileEntries(std::vector<std::string>& names, const char* extension,
                                uint8_t userFlag);
    /// Inserts at index, or appends when index is outside the rows. At most 1024 rows.
    virtual bool addEntry(const std::string& text, int32_t index = -1, uint8_t notSelectable = 0,
                          int32_t* outIndex = nullptr, uint8_t userFlag = 0);
    virtual bool addEntryWithValue(const std::string& text, int32_t index, int32_t value);
    /// Copies the current row's text (cut to capacity on a character boundary) and answers
    /// its index (raw) or its visible index; -1 and nothing copied when no row is current.
    virtual int32_t getCurrentText(char* out, size_t capacity, bool raw);
    virtual bool selectByText(const std::string& text);
    /// raw: row index (a separator is refused); else the visible index. The value stays.
    virtual bool selectEntry(int32_t index, bool raw);
    virtual bool getEntryText(int32_t index, std::string& out) const;
    /// False when the text is longer than 1023 bytes or does not fit capacity.
    virtual bool copyEntryText(int32_t index, char* out, size_t capacity) const;
    /// Valid until rows are added or removed.
    virtual KvOptionMenuEntryInfo* getEntry(int32_t index);
    virtual bool setEntryText(int32_t index, const char* text);
    virtual bool removeEntry(int32_t index);
    virtual bool removeAllEntries();
    virtual int32_t getEntryCount() const { return entryCount; }
    virtual int32_t findEntry(const char* text) const;
    /// First row whose last path component without extension is name.
    virtual int32_t findEntryByName(const char* name) const;
    virtual bool setChecked(int32_t index, uint8_t state);
    virtual bool setEnabled(int32_t index, uint8_t state);
    virtual bool checkExclusive(int32_t index);
    virtual bool isChecked(int32_t index) const;
    /// The file of the chosen row: folder + '/' + row + "." + extension. A menu built with
    /// that extension always appends it (its rows are names with it cut off).
    virtual bool getSelectedPath(std::string& out, const char* extension) const;
    virtual void getStyleInfo(std::string& fontName, int32_t& size, CColor& colour1,
                              CColor& colour2) const;
    /// removeAllEntries, then every text in order.
    void setEntries(const std::vector<std::string>& texts);
    int32_t getEntryCapacity() const { return entryCapacity; }
    int32_t getCurrentIndex() const { return currentIndex; }
    /// The row the value names, or -1.
    int32_t valueRow() const;

    /// @name Popup
    /// Opens at p (frame coordinates); with toLeft the popup stays left of p.
    void openPopup(const CPoint& p, bool toLeft);
    void closePopup();
    bool isPopupOpen() const { return popupOpen != 0; }
    /// Opens at (point + 1) or the control's top-left, with context tag tag.
    void bringToFront(int32_t mode, const CPoint* point, int32_t tag, const CRect* from,
                      bool toLeft);
    void bringToFront(int32_t mode) override;
    /// Draws the open popup (the helper's draw).
    void drawPopup(CDrawContext* context);
    /// First row shown in the popup.
    int32_t firstVisibleRow() const;
    /// Row height: fontSize + rowFontExtra + rowSpacing.
    int32_t rowHeight() const { return fontSize + rowFontExtra + rowSpacing; }
    int32_t rowFontSize() const { return fontSize - fontSizeReduction + rowFontExtra; }
    KvMenuHelper* getHelper() const { return helper; }
    KvScrollbarY* getScrollbar() const { return scrollbar; }

    /// @name CView, CControl and KvControl
    void draw(CDrawContext* context) override;
    void setValue(float v) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;
    using CView::onWheel;
    bool onWheel(const CPoint& where, float distance, int32_t buttons) override;
    void looseFocus() override;
    void onIdle(int32_t arg) override;
    int32_t getContentHeight() override;
    void setContextMenu(KvControl* menu) override { contextMenu = menu; }
    void setContextTag(int32_t t) override { contextTag = t; }
    void setContextSubTag(int32_t t) override { contextSubTag = t; }
    int32_t getContextTag() override { return contextTag; }
    int32_t getContextSubTag() override { return contextSubTag; }
    void forgetControl(KvControl* control) override;
    /// The update rectangle meets the view rectangle.
    bool checkUpdate(const CRect& update) const;

    /// @name CControlListener: the popup's choices and the scrollbar
    /// A choice reaches the outer listener under the wait cursor; that listener may
    /// open other popups but must not delete the menu.
    void valueChanged(CControl* sender) override;
    using KvControl::valueChanged;

    /// Tests and a fresh editor: the next wheel step is taken whatever the time.
    static void resetWheelLimit();

    /// @name Settings (set by the creator after construction)
    KvOptionMenuExtraCallBack* extraCallback = nullptr;
    ItemDrawCallback itemDrawCallback;
    CColor hoverCaptionColor = kUnsetColor;
    CFontDesc* captionFont = nullptr; ///< not owned; null = the control's font
    CColor captionColor = kUnsetColor;
    KvFrameStyle frameStyle;
    KvControl* contextMenu = nullptr;
    CColor listColor{245, 127, 55, 0};
    CColor highlightColor = kWhiteCColor;
    CColor activeTextColor = kBlackCColor;
    CColor scrollbarTrackColor = kBlackCColor;
    CColor scrollbarThumbColor{0, 0, 0, 0};
    BeforeOpenCallback beforeOpenCallback = nullptr;
    void* beforeOpenUserData = nullptr;
    const char* captionText = nullptr; ///< owned by the creator
    std::string title;
    int32_t popupOffsetX = 0;
    int32_t popupOffsetY = 0;
    uint8_t backgroundAlpha = 245;
    uint64_t style;
    int32_t topPadding = 2;
    int32_t bottomPadding = 2;
    int32_t leftMargin = 5;
    int32_t rightMargin = 0;
    int32_t fontSizeReduction = 4;
    int32_t rowFontExtra = 0;
    int32_t rowSpacing = 0;
    int32_t scrollbarWidth = 11;

    /// @name State (read by tests and the scrollbar)
    CRect popupRect;
    CRect scrollbarRect;
    std::string folder; ///< file-browser menus: the listed folder, ending in '/'
    int32_t popupWidth = -1;
    int32_t hoverRow = -1;
    int32_t contextTag = 0;
    int32_t contextSubTag = 0;
    float scrollHiddenFraction = 0.0f;
    float scrollPosition = 0.0f;
    uint8_t scrollbarDragging = 0;
    uint8_t busy = 0;
    uint8_t choiceMade = 0;
    uint8_t notifying = 0;
    uint8_t swallowRelease = 0;
    uint8_t hovered = 0;

protected:
    /// The row under p from firstVisibleRow on, or -1; the boundary between two rows
    /// belongs to the upper one.
    int32_t rowAt(const CPoint& p, bool skipNotSelectable) const;
    int32_t rowTop(int32_t row) const;
    bool validIndex(int32_t index) const { return index >= 0 && index < entryCount; }
    void choose(int32_t row);
    int32_t popupPress(CPoint& where, int32_t buttons, int32_t index);
    int32_t popupRelease(CPoint& where);
    bool popupWheel(const CPoint& where, float distance);
    void trackHover(const CPoint& pointer);
    void openContextMenu(const CPoint& where);
    void leaveFrontChain();
    void placePopup(const CPoint& p, bool toLeft);
    int32_t measureWidth();
    void drawRows(CDrawContext* context);
    void drawDefaultRow(CDrawContext* context, const CRect& row, KvOptionMenuEntryInfo& entry,
                        bool hovered, int32_t index);

    std::vector<KvOptionMenuEntryInfo> entries;
    /// The extension the rows were listed with (file menus); empty otherwise.
    std::string listedExtension;
    KvScrollbarY* scrollbar = nullptr;
    KvMenuHelper* helper = nullptr;
    int32_t entryCount = 0;
    int32_t currentIndex = 0;
    int32_t entryCapacity = 0;
    uint8_t popupOpen = 0;
};
