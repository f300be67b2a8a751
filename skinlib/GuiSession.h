#pragma once
// The library's exported functions may be called by programs that have no Qt application of
// their own (a C program showing a box). Widgets live on one thread only: a call from any
// other thread is refused and logged, never shown.
class QWidget;

namespace brisolt {

// True when the calling thread may make windows; creates the application object on first use
// when the caller has none. `what` names the call for the log.
bool EnsureGuiThread(const char* what);

// The offscreen (or minimal) platform: nothing is drawn anywhere.
bool HeadlessPlatform();

// Brings a top-level window to the front where a window system can (the offscreen platform
// cannot and says so on every call).
void RaiseTopLevel(QWidget* window);

}  // namespace brisolt
