#pragma once
// Player's about box: the program's icon, its name and version, and an OK button.
#include "uikit/CDialog_Ex.h"

namespace kv::player {

class CAboutDlg : public CDialog_Ex {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    bool OnInitDialog() override;
};

}  // namespace kv::player
