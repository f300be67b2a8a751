#pragma once
// The place of a window that a later part of the program provides: a plain panel in the colour
// of the window it stands for, with the window's name, so that the main window shows every
// part of its layout until those windows exist.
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
