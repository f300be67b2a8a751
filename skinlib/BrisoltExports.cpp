// The plain C functions of the library and the process's single tip windows they show.
#include <QPointer>

#include "skinlib/BrisoltC.h"
#include "skinlib/CMsgTipClDlg.h"
#include "skinlib/CSkinMsgBoxCl.h"
#include "skinlib/CSkinMsgTipCl.h"
#include "skinlib/GuiSession.h"

namespace {

// Created on first use and kept; made anew if its owner took it down.
QPointer<CSkinMsgTipCl> gTip;
QPointer<CMsgTipClDlg> gGridTip;

}  // namespace

int ShowMsgBoxCl(const char* text, unsigned type, unsigned seconds) {
    if (!brisolt::EnsureGuiThread("ShowMsgBoxCl")) return 0;
    CSkinMsgBoxCl box;
    return box.ShowMsgBox(text, type, seconds);
}

int ShowMsgBoxClEx(const char* title, const char* text, unsigned type, const char* firstCaption,
                   const char* secondCaption, unsigned seconds) {
    if (!brisolt::EnsureGuiThread("ShowMsgBoxClEx")) return 0;
    CSkinMsgBoxCl box;
    return box.ShowMsgBox(title, text, type, firstCaption, secondCaption, seconds);
}

void ShowMsgTipCl(BrisoltWindow* owner, const char* title, const char* text, const char* third,
                  const char* picture) {
    if (!brisolt::EnsureGuiThread("ShowMsgTipCl")) return;
    if (!gTip) {
        gTip = new CSkinMsgTipCl(owner);
        gTip->hide();
    }
    gTip->HideEx();
    gTip->ShowTipMessage(owner, title, text, third, picture);
}

intptr_t ShowMsgTipClDlg(BrisoltWindow* owner) {
    if (!brisolt::EnsureGuiThread("ShowMsgTipClDlg")) return 0;
    if (!gGridTip) gGridTip = new CMsgTipClDlg(owner);
    gGridTip->show();
    return reinterpret_cast<intptr_t>(gGridTip.data());
}
