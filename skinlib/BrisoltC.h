/* The library's plain C interface: message boxes and tips for any program, C or C++. Texts
 * are UTF-8. Call them on the thread that runs the program's windows (a program without Qt of
 * its own gets an application object on its first call); from any other thread the box is not
 * shown and 0 is returned. */
#ifndef BRISOLT_C_H
#define BRISOLT_C_H

#include <stdint.h>

#if defined(__GNUC__)
#define BRISOLT_C_EXPORT __attribute__((visibility("default")))
#else
#define BRISOLT_C_EXPORT
#endif

#ifdef __cplusplus
class QWidget;
typedef QWidget BrisoltWindow;
extern "C" {
#else
typedef struct BrisoltWindow BrisoltWindow;
#endif

/* A modal skinned box with the title "系统提示"; see CSkinMsgBoxCl::ShowMsgBox for the type
 * bits. Returns the identifier that ended the box (1 to 7, or 4003 for the close glyph). */
BRISOLT_C_EXPORT int ShowMsgBoxCl(const char* text, unsigned type, unsigned seconds);
BRISOLT_C_EXPORT int ShowMsgBoxClEx(const char* title, const char* text, unsigned type,
                                    const char* firstCaption, const char* secondCaption, unsigned seconds);

/* Shows the process's slide-in tip in the corner of the screen (owner may be null). */
BRISOLT_C_EXPORT void ShowMsgTipCl(BrisoltWindow* owner, const char* title, const char* text,
                                   const char* third, const char* picture);
/* Shows the process's grid tip and returns its address (a CMsgTipClDlg*), 0 on failure. */
BRISOLT_C_EXPORT intptr_t ShowMsgTipClDlg(BrisoltWindow* owner);

#ifdef __cplusplus
}
#endif

#endif
