#pragma once
// A painted two-kind tree: group rows are tall bars cut from "skin/list_bar.png" that show
// whether the group is open; child rows light up under the pointer and when selected. Each
// row shows an icon and a caption, optionally followed by a count in parentheses. A press on a
// row selects it, opens or closes it when it has children, and posts the data words of the
// previous and the new selection. The main program's variant (its local-settings page tree)
// has a light look, more space between rows and its own message number.
#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "skinlib/BrisoltExport.h"

class QPainter;

class BRISOLT_EXPORT ClrTreeCtrlEx : public QWidget {
    Q_OBJECT
public:
    enum class Variant { kLibrary, kApplication };
    static constexpr quint32 kNoCount = 0xFFFFFFFFu;

    struct item {
        QRect rowRect;
        QString iconPath;
        QRect iconRect;
        QString caption;
        quint32 count = kNoCount;
        QRect textRect;
        bool selected = false;
        int mouseState = 0;  // 0 normal, 1 under the pointer, 2 pressed
        bool expanded = true;
        item* parent = nullptr;
        int group = 0;
        quint32 data = 0;
        std::vector<std::unique_ptr<item>> children;
    };

    explicit ClrTreeCtrlEx(QWidget* parent = nullptr, Variant variant = Variant::kLibrary);
    ~ClrTreeCtrlEx() override;

    bool Create(const QRect& rect, QWidget* parent, unsigned id);
    // Appends a row under `parent` (the top level for null); the owner lays the tree out with
    // CalcItemRect after the last insertion.
    item* InsertItem(item* parent, const char* iconPath, const char* caption, quint32 count, int group,
                     quint32 data);
    // Lays out every visible row and repaints.
    void CalcItemRect();
    void SetIconSize(unsigned width, unsigned height);
    void SetVerDistance(unsigned distance);
    // Deletes every row (no layout, no repaint).
    void Clear();
    // Only remembers the data word sent as the previous selection of the next press.
    void SetSelectItem(quint32 data);

    Variant GetVariant() const { return variant_; }
    // The number of the press notice: WM_CLRTREE_SELECT, or the main program's 0x7DF.
    unsigned NotifyMessage() const;
    quint32 SelectedData() const { return selectedData_; }
    const std::vector<std::unique_ptr<item>>& TopLevel() const { return root_.children; }
    int GroupRowHeight() const { return groupHeight_; }
    int ChildRowHeight() const { return childHeight_; }
    int VerDistance() const { return distance_; }

signals:
    // The press notice (posted): the selected data word before the press and the pressed row's.
    void clrTreeSelect(quint32 previous, quint32 pressed);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int CalcItemRect(item& parent, int top, int level, int width);
    void DrawItem(QPainter& p, const item& parent) const;
    bool MouseMove(item& parent, const QPoint& point);
    bool MouseLeave(item& parent);
    void LButtonDown(item& parent, const QPoint& point);
    bool PointInItemRect(const item& parent, const QPoint& point) const;

    Variant variant_;
    item root_;
    int groupHeight_ = 36;
    int childHeight_ = 25;
    int distance_;
    qreal groupFont_ = 10.5;
    qreal childFont_ = 9.5;
    int iconWidth_ = 16;
    int iconHeight_ = 16;
    quint32 selectedData_ = 0;
    unsigned id_ = 0;
};
