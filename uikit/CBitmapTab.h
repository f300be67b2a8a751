#pragma once
// A strip of picture tabs, each drawn from three pictures (selected, hover, normal; tab i uses
// pictures 3i, 3i + 1 and 3i + 2). Choosing another tab tells the parent (posted). The strip
// shows at most four tabs.
#include <QImage>
#include <QList>
#include <QWidget>

class CBitmapTab : public QWidget {
    Q_OBJECT
public:
    explicit CBitmapTab(QWidget* parent = nullptr);

    // The pictures of all tabs, in tab order.
    void SetBitmap(const QList<QImage>& images);
    // The same from consecutive resource numbers (first, first + 1, ...).
    void SetBitmapIds(unsigned firstId, int count);
    void SetTabSize(int width, int height);
    bool AddTab(int firstImage, int lastImage);
    int GetTabCount() const { return tabs_.size(); }
    int GetCurSel() const { return selected_; }
    int HoverTab() const { return hover_; }
    void SetDlgCtrlID(int id) { id_ = id; }
    // The picture tab `tab` shows in its current state.
    static int ImageOf(int tab, int selected, int hover);

signals:
    void tabChanged(int index, int ctrlId);  // 0x8D2, posted

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QRect TabRect(int i) const { return QRect(i * w_, 0, w_, h_); }

    struct SBTData {
        int first;
        int last;
    };
    QList<SBTData> tabs_;
    QList<QImage> images_;
    bool hasImages_ = false;
    int w_ = 0;
    int h_ = 0;
    int selected_ = 0;
    int hover_ = -1;
    int id_ = 0;
};
