#pragma once
// "cruise setting": a route's name, its ten preset points and the ten intervals (seconds) that
// all routes of the device share. The number fields take digits only; OK closes only when each
// holds a whole number ("Please enter an integer." otherwise). No range is checked.
#include <QDialog>
#include <array>

#include "liveview/ptz/PresetActions.h"

class QLineEdit;

class CCruiseSetDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDC_NAME = 1137;
    static constexpr int IDC_FIRST_POINT = 1193;     // 1193 to 1202
    static constexpr int IDC_FIRST_INTERVAL = 1204;  // 1204 to 1213
    static constexpr unsigned kStartInterval = 3;

    explicit CCruiseSetDlg(QWidget* parent = nullptr);

    // The fields' values (name empty, points 0, intervals 3 until set).
    void SetValues(const kv::RouteEdit& values);
    const kv::RouteEdit& Values() const { return values_; }
    QLineEdit* Point(int i) const { return points_[static_cast<std::size_t>(i)]; }
    QLineEdit* Interval(int i) const { return intervals_[static_cast<std::size_t>(i)]; }
    QLineEdit* NameEdit() const { return name_; }

    void accept() override;

private:
    QLineEdit* name_;
    std::array<QLineEdit*, 10> points_{};
    std::array<QLineEdit*, 10> intervals_{};
    kv::RouteEdit values_;
};
