/*
 * Sends every notice either to an installed sink or to the application message box. ShowNotice
 * translates the text and caption, then hands off to ShowTranslatedNotice, which makes that
 * choice.
 */
#include "shell/accounts/NoticeBox.h"

#include "program/AppMessageBox.h"
#include "skinlib/CLanguageCfg.h"

namespace kv {

namespace {

NoticeSink& Sink() {
    static NoticeSink sink;
    return sink;
}

}  // namespace

int ShowNotice(const Notice& notice, QWidget* owner) {
    return ShowTranslatedNotice(
        {ConvertString(notice.text), ConvertString(notice.caption), notice.icon, notice.topmost}, owner);
}

int ShowTranslatedNotice(const Notice& notice, QWidget* owner) {
    // With a sink set, no box is shown and 1 is returned as the pressed button.
    if (Sink()) {
        Sink()(notice);
        return 1;
    }
    return ShowAppMessage(notice.text, notice.caption, notice.icon, owner, notice.topmost);
}

void SetNoticeSink(NoticeSink sink) {
    Sink() = std::move(sink);
}

}  // namespace kv
