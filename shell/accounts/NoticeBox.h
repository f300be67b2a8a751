#pragma once
// Shows the messages of the main window's rules in the application message box, translated. Tests replace
// the box with a recorder (SetNoticeSink) to see every message a dialog shows.
#include <functional>

#include "shell/accounts/Notice.h"

class QWidget;

namespace kv {

using NoticeSink = std::function<void(const Notice&)>;

// The message box owned by `owner`; returns the button pressed.
int ShowNotice(const Notice& notice, QWidget* owner);
// The same for a text and caption that are already translated.
int ShowTranslatedNotice(const Notice& notice, QWidget* owner);

// Routes every notice of the account dialogs to `sink` (none: the message box again).
void SetNoticeSink(NoticeSink sink);

}  // namespace kv
