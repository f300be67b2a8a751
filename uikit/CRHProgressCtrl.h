#pragma once
// The message box's progress bar: a plain smooth progress bar that never erases its background.
#include <QProgressBar>

class CRHProgressCtrl : public QProgressBar {
    Q_OBJECT
public:
    explicit CRHProgressCtrl(QWidget* parent = nullptr);
};
