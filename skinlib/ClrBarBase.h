#pragma once
// What the skinned tab bar and the closable tab strip share: a row of fixed-width picture
// tabs with a caption under the picture, a hover frame and a selection frame cut from
// "skin/frame.png", and the posted selection notice (WM_CLRBAR_SELECT) whose two words carry
// the caller's data word of the tab chosen, or of a tab that lost its selection.
#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include "skinlib/BrisoltExport.h"

class BRISOLT_EXPORT ClrBarBase : public QWidget {
    Q_OBJECT
public:
    struct item {
        QString imagePath;
        QString caption;
        QRect itemRect;
        QRect captionRect;
        int selected = 0;
        int hoverState = -1;
        quint32 data = 0;
        // The closable strip only: 0 normal, 1 closed by its button, 2 dragged out.
        int closeState = 0;
    };

    ~ClrBarBase() override;

    // Places the bar in `parent` at `rect` (tabs are inserted after this: their layout needs the
    // bar's height) and shows it.
    bool Create(unsigned itemHeight, unsigned itemGap, const QRect& rect, QWidget* parent, unsigned id);
    // Appends a tab: its picture (a path taken as given), caption and data word.
    void InsertItem(const char* imagePath, const char* caption, quint32 data);
    // The cell and caption band of the tab at place `index`.
    void CalcItemRect(item& it, unsigned index) const;
    // Selects only the tab at `index` (posts nothing); an index outside the tabs is ignored.
    void SetCurSel(unsigned index);

    int GetItemCount() const { return static_cast<int>(items_.size()); }
    // The tab at `index` (an empty record outside the tabs).
    item GetItem(int index) const;
    void SetTextColor(const QColor& color);
    QColor TextColor() const { return text_; }
    unsigned ItemHeight() const { return itemHeight_; }
    unsigned ItemGap() const { return gap_; }
    unsigned GetDlgCtrlID() const { return id_; }

signals:
    // WM_CLRBAR_SELECT (posted): (data, 0) for the tab clicked, (0, data) for a tab that lost
    // its selection.
    void clrBarSelect(quint32 wParam, quint32 lParam);

protected:
    // `cellWidth`: width of a tab; `centring`: the height the tabs are centred by, whatever
    // their own height.
    ClrBarBase(int cellWidth, int centring, unsigned itemHeight, QWidget* parent);

    void PostSelect(quint32 wParam, quint32 lParam);
    // Sets the hover state of every tab for the pointer at `p`; true when one changed.
    bool TrackHover(const QPoint& p);
    int TabAt(const QPoint& p) const;
    // Picture, caption and (by the flags) the frames of one tab.
    void DrawTab(QPainter& p, const item& it, bool hoverFrame) const;

    void leaveEvent(QEvent* e) override;

    QList<item> items_;
    unsigned itemHeight_;
    unsigned gap_ = 0;
    QColor text_{255, 255, 255};
    const int cell_;
    const int centring_;
    unsigned id_ = 0;
};
