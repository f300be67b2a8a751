#pragma once
// A source text in the operator's language, for the alarm widgets.
#include <QString>

#include "skinlib/CLanguageCfg.h"

namespace kv::alarm {

inline QString Tr(const char* text) {
    return QString::fromStdString(ConvertString(text));
}

}  // namespace kv::alarm
