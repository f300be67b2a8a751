#pragma once
// The report list's header: every column painted with a vertical colour gradient (the channels
// lose a step per pixel row, never going below 0) and a centred title, taller than usual by a
// factor. The main program's older variant takes the titles as the list recorded them and
// aligns each like its column.
#include <QColor>
#include <QHeaderView>
#include <QStringList>

#include "skinlib/BrisoltExport.h"

class BRISOLT_EXPORT CHeaderCtrlCl : public QHeaderView {
    Q_OBJECT
public:
    enum class Variant { kLibrary, kApplication };

    explicit CHeaderCtrlCl(QWidget* parent = nullptr, Variant variant = Variant::kLibrary);
    ~CHeaderCtrlCl() override;

    // The header's height before the factor: the standard height of a header for its font.
    int StandardHeight() const;
    QSize sizeHint() const override;

    void DrawHeader(QPainter& p);
    // The font the titles are drawn in.
    QFont TitleFont() const;
    // The colour of pixel row `row` of a column, from the top colour and the step.
    static QColor GradientRow(int red, int green, int blue, int step, int row);

    QStringList titles;
    // One digit per column: '0' left, '1' centre, '2' right.
    QString alignment;
    int red = 171, green = 199, blue = 235;
    int step = 8;
    float heightFactor = 1.0f;
    int fontHeight;
    int fontWidth = 0;
    QColor textColor{0, 0, 0};

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void FillGradient(QPainter& p, int left, int right, int top, int bottom) const;

    Variant variant_;
};
