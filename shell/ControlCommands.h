#pragma once
// What the control socket does to the windows in headless runs and end-to-end tests, on the
// GUI thread: list the shown windows, type into a control and click a control by its object
// name (real key and mouse events, so the input filters and the controls' own handling run),
// and take a picture of the screen.
#include <QString>
#include <string>

namespace kv {

// One line per shown top-level window: "<objectName>\t<class>\t<title>\t<x>,<y>,<w>,<h>",
// the active modal window marked with a trailing "\tmodal".
std::string DescribeWindows();
// False when no shown window holds a control of that name. The input is sent from the event
// loop after the call returns, so that a dialog it opens does not hold the caller.
bool TypeInto(const QString& objectName, const QString& text);
bool ClickOn(const QString& objectName);
// Closes a shown top-level window by its object name (a dialog is rejected).
bool CloseWindow(const QString& objectName);
// The primary screen as the display shows it (an X server), or the shown windows drawn at their
// places (offscreen). False when the file cannot be written.
bool SaveScreenshot(const QString& path);

}  // namespace kv
