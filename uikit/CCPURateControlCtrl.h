#pragma once
// A percentage gauge: six horizontal bars lit from the bottom up, with the value below them.
// Rates above 80 light in red. The owner passes the value about once a second.
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QWidget>

namespace uikit {

int LitBars(int rate);                                          // 0..6
unsigned LitColour(int rate);                                   // COLORREF
inline constexpr int kGaugeBarY[6] = {10, 14, 18, 22, 26, 30};  // top to bottom

}  // namespace uikit

class CCPURateControlCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CCPURateControlCtrl(QWidget* parent = nullptr);

    // Values outside 0..100 are ignored.
    void SetRate(short rate);
    int Rate() const { return rate_; }
    // "%3d%%" of the rate.
    QString RateText() const;
    // The text's font (Arial, 14 pixels high, characters 6 pixels wide on average) and the
    // top-left corner it is drawn at, below the lowest bar.
    static constexpr int kRateCharWidth = 6;
    static QFont RateFont();
    QPoint RateTextOrigin() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int rate_ = 0;
};
