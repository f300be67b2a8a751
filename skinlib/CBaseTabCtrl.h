#pragma once
// A tab control hosting up to 16 pages and painting its own tabs: flat coloured tabs with thin
// frames (or a background picture per tab), a caption in a chosen font and colour, and an
// optional icon. The selected tab's page is shown, every other page hidden. A page that
// declares "Q_INVOKABLE bool UpdateData(bool save)" takes part in the data exchange. The pages
// stay the caller's: the control shows them inside itself and lets them go when it goes.
#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QTabBar>
#include <QWidget>

#include "skinlib/BrisoltExport.h"

class BRISOLT_EXPORT CBaseTabCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPages = 16;
    // Style bits of the tab row.
    static constexpr unsigned TCS_BOTTOM = 0x2;
    static constexpr unsigned TCS_RIGHT = 0x2;
    static constexpr unsigned TCS_VERTICAL = 0x80;
    static constexpr unsigned TCS_BUTTONS = 0x100;
    // "The object already exists": a second icon list.
    static constexpr int kErrorAlreadyExists = 5010;
    static constexpr int kTitleChars = 63;

    explicit CBaseTabCtrl(QWidget* parent = nullptr, unsigned style = 0);
    ~CBaseTabCtrl() override;

    // 0 when 16 pages exist; else the page joins with its tab and 1.
    int AddPage(const char* title, QWidget* page, unsigned templateId, int image = -1, unsigned bitmapId = 0);
    // Takes the pages out (they stay the caller's); the tabs stay.
    void DeleteAllLabels();
    QWidget* GetPage(int index) const;
    int GetPageCount() const { return pageCount_; }
    int GetCurPage() const { return current_; }
    // 0 for an index outside the pages.
    int SetCurPage(int index);
    bool UpdateData(bool save);
    // Places page `index` inside the control by the style and shows it.
    void SetRect(int index);
    QRect PageRect() const;

    int SetImageList(const QList<QPixmap>* icons);
    // Icons by resource number, first to last, at cx x cy: 0 with LastError kErrorAlreadyExists
    // when the list was built before, 0 when an icon cannot be loaded.
    int SetImageList(int cx, int cy, unsigned firstId, unsigned lastId);
    int LastError() const { return lastError_; }

    void SetCurItemColor(const QColor& c) { currentColour_ = c; }
    void SetItemColor(const QColor& c) { tabColour_ = c; }
    void SetBkColor(const QColor& c) { frameColour_ = c; }
    void SetTextColor(const QColor& c) { textColour_ = c; }
    void SetTextXOffset(int x) { textX_ = x; }
    void SetTextYOffset(int y) { textY_ = y; }
    void SetTextFont(const QFont& font) { font_ = font; }
    unsigned Style() const { return style_; }
    QTabBar* TabBar() const { return bar_; }
    unsigned BitmapOf(int index) const;

    // Paints the tabs (the tab row calls it).
    void PaintTabs(QPainter& p);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void LayoutBar();
    void ShowSelected();
    void DrawTab(QPainter& p, int index, bool buttons);

    unsigned style_;
    QTabBar* bar_;
    int pageCount_ = 0;
    int current_ = 0;
    unsigned templates_[kMaxPages] = {};
    unsigned bitmaps_[kMaxPages] = {};
    // The caller's pages: they may go before the control does.
    QPointer<QWidget> pages_[kMaxPages];
    QList<QPixmap> icons_;
    bool builtIcons_ = false;
    int lastError_ = 0;
    QColor currentColour_{51, 51, 53};
    QColor tabColour_{51, 51, 53};
    QColor frameColour_{51, 51, 53};
    int textY_ = 6;
    int textX_ = 3;
    QFont font_;
    QColor textColour_{255, 255, 255};
};
