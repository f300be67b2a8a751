#pragma once
// The place of a window that another subsystem hands over: a plain panel in the colour of the
// window it stands for, with the window's name, so that the main window shows every part of
// its layout while a window is missing.
#include <QColor>
#include <QString>
#include <QWidget>

class CPanelPlaceholder : public QWidget {
    Q_OBJECT
public:
    CPanelPlaceholder(const QString& name, const QColor& fill, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor fill_;
};
