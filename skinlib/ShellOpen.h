#pragma once
// Links and "show this file in its folder" without a shell: only http and https addresses and
// existing folders are opened (the desktop's handler gets the address as one argument); a file
// is revealed through the desktop's file-manager interface on the session bus, or its folder
// is opened when no file manager answers. Anything else is refused and logged. The file manager
// is asked off the calling thread: RevealFile returns at once, true when the file was handed on.
#include <QString>
#include <QUrl>
#include <functional>

namespace brisolt {

// What OpenLink would hand to the desktop: a valid http(s) URL or a local folder's URL;
// an empty URL when the link is refused.
QUrl SafeLinkUrl(const QString& link);

bool OpenLink(const QString& link);
// Asynchronous; `failed` runs on the GUI thread when neither a file manager nor the desktop's
// folder handler took the file (a machine without a file manager), so the caller can say so.
bool RevealFile(const QString& path, std::function<void()> failed = {});
// The same for callers off the GUI thread, waiting for the answer: false when the file is not
// there or nothing could show it. The folder is opened on the GUI thread, waited for at most
// a few seconds.
bool RevealFileAndWait(const QString& path);

// Tests replace the desktop with their own handlers (null restores the desktop); `reveal` runs
// on a pool thread, `open` on the GUI thread.
void SetShellHandlersForTest(std::function<bool(const QUrl&)> open,
                             std::function<bool(const QString&)> reveal);

}  // namespace brisolt
