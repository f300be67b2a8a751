#pragma once
// An owner-drawn report list: every cell can have its own background and text colour (by
// column or by cell; the first colour set for a column or cell stays in force, and colours
// stay with row numbers when rows are deleted), rows have a settable height and font, check
// boxes are drawn from the list's own per-row flags, the header is a gradient (CHeaderCtrlCl),
// resizing of columns can be forbidden from a column on, and a tooltip can show all texts of
// the row under the pointer. Releasing the left button over the list while a row is selected
// is reported to the owner.
//
// The main program's older variant draws its rows the same way with a smaller font and has no
// check boxes, tooltips, column limit or mouse handling of its own.
#include <QColor>
#include <QTreeWidget>
#include <optional>
#include <vector>

#include "skinlib/BrisoltExport.h"

class CHeaderCtrlCl;

class BRISOLT_EXPORT CListCtrlCl : public QTreeWidget {
    Q_OBJECT
public:
    enum class Variant { kLibrary, kApplication };
    // Column formats of InsertColumn.
    static constexpr int LVCFMT_LEFT = 0;
    static constexpr int LVCFMT_RIGHT = 1;
    static constexpr int LVCFMT_CENTER = 2;
    // Extended styles: grid lines between the cells, whole rows selected (rows are always
    // selected whole here), check boxes in front of the rows.
    static constexpr unsigned LVS_EX_GRIDLINES = 0x1;
    static constexpr unsigned LVS_EX_CHECKBOXES = 0x4;
    static constexpr unsigned LVS_EX_FULLROWSELECT = 0x20;
    // A cell's text is read through a 256-byte buffer.
    static constexpr int kCellTextBytes = 255;

    explicit CListCtrlCl(QWidget* parent = nullptr, Variant variant = Variant::kLibrary);
    ~CListCtrlCl() override;

    CHeaderCtrlCl* Header() const { return header_; }
    Variant GetVariant() const { return variant_; }

    int InsertColumn(int column, const char* heading, int format = LVCFMT_LEFT, int width = -1,
                     int subItem = -1);
    // False for a column outside those inserted.
    bool SetColumn(int column, const char* heading, int format);
    int GetColumnCount() const { return columnCount(); }

    void SetHeaderBKColor(int red, int green, int blue, int step);
    void SetHeaderHeight(float factor);
    void SetHeaderFontHW(int height, int width);
    void SetHeaderTextColor(const QColor& color);

    void SetColColor(int column, const QColor& color);
    void SetItemColor(int column, int row, const QColor& color);
    void SetColTextColor(int column, const QColor& color);
    void SetItemTextColor(int column, int row, const QColor& color);
    std::optional<QColor> FindColColor(int column) const;
    std::optional<QColor> FindItemColor(int column, int row) const;
    std::optional<QColor> FindColTextColor(int column) const;
    std::optional<QColor> FindItemTextColor(int column, int row) const;
    bool SetTextColor(const QColor& color);
    void SetFontHW(int height, int width);
    void SetBkColor(const QColor& color);
    QColor GetBkColor() const { return background_; }
    void SetRowHeigt(int height);
    int RowHeight() const { return rowHeight_; }
    void SetExtendedStyle(unsigned style);
    unsigned GetExtendedStyle() const { return exStyle_; }

    // Rows: a row number past the end appends; the row gets an unchecked flag. The rows are
    // drawn without images: `image` is taken for callers of the image form and not shown.
    int InsertItem(int row, const char* text, int image = -1);
    bool DeleteItem(int row);
    bool DeleteAllItems();
    int GetItemCount() const { return topLevelItemCount(); }
    bool SetItemText(int row, int column, const char* text);
    QString GetItemText(int row, int column) const;
    bool SetItemData(int row, quintptr data);
    quintptr GetItemData(int row) const;
    // A value the row owns and lets go with itself (an invalid value: none).
    bool SetItemValue(int row, const QVariant& value);
    QVariant GetItemValue(int row) const;
    // The selected row, or -1.
    int GetSelectedRow() const;
    void SelectRow(int row);

    // The list's own check flag of a row (rows outside the list are ignored).
    void SetItemChecked(unsigned row, uint8_t value);
    bool GetItemChecked(unsigned row) const;
    // The flag and the row's check state together; the check state is returned by GetCheck.
    bool SetCheck(int row, bool check);
    bool GetCheck(int row) const;

    void SetShowTip(bool show);
    void UpdateToolTips(QPoint point);
    QString ToolTipText() const { return tipText_; }
    // Columns at or after `limit` cannot be resized by dragging the header; -1: no limit.
    void SetHdnBegintrackParam(int limit);
    int TrackLimit() const { return trackLimit_; }

    // The text rectangle of a cell, as the rows are drawn (column 0 leaves room for the box).
    QRect LabelRect(int row, int column) const;
    // The font the rows are drawn in.
    QFont RowFont() const;

signals:
    // WM_LISTCL_LBUTTONUP (sent).
    void lButtonUpWithSelection();

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    struct ColourRecord {
        int row;
        int column;
        QColor colour;
    };
    static std::optional<QColor> Find(const std::vector<ColourRecord>& list, int column, int row);
    QTreeWidgetItem* Row(int row) const;
    void ApplyTrackLimit();
    void DrawCheckBox(QPainter& p, const QRect& box, bool checked) const;
    bool HasCheckBoxes() const;

    Variant variant_;
    CHeaderCtrlCl* header_;
    int rowHeight_ = 0;
    std::vector<ColourRecord> colColours_, itemColours_, colTextColours_, itemTextColours_;
    QColor text_{0, 0, 0};
    QColor background_{255, 255, 255};
    int fontHeight_;
    std::vector<uint8_t> checks_;
    int fontWidth_ = 0;
    int trackLimit_ = -1;
    bool showTips_ = false;
    QString tipText_;
    unsigned exStyle_ = 0;
};
