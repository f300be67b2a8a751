#pragma once
// One row of the grid tip: a label and its value, or (kind kMsgTipHeading) a heading whose
// label spans both columns.
#include <QList>
#include <QString>
#include <cstdint>

inline constexpr uint32_t kMsgTipHeading = 0xFFFFFFFFu;

struct _MSG_TIP {
    QString label;
    QString value;
    uint32_t kind = 0;
};
// The main program's name for the same row.
using _MSG_TIPEx = _MSG_TIP;
using MsgTipRows = QList<_MSG_TIP>;
