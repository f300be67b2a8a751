#pragma once
// Player's dialog base: the main program's dialog base in Player's look (tab sheets show
// through, edits keep their own colours).
#include "uikit/CDialog_Ex.h"

class CDialogEx : public CDialog_Ex {
    Q_OBJECT
public:
    explicit CDialogEx(QWidget* parent = nullptr, bool captioned = true)
        : CDialog_Ex(parent, captioned, uikit::DialogLook::PlayerDialog) {}
};
