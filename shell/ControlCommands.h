#pragma once
// What the control socket does to the windows in headless runs and end-to-end tests, on the
// GUI thread: list the shown windows, type into a control and click a control by its object
// name (real key and mouse events, so the input filters and the controls' own handling run),
// and take a picture of the screen.
#include <QPoint>
#include <QString>
#include <optional>
#include <string>

namespace kv {

// One line per shown top-level window: "<objectName>\t<class>\t<title>\t<x>,<y>,<w>,<h>",
// the active modal window marked with a trailing "\tmodal".
std::string DescribeWindows();
// False when no shown window holds a control of that name. The input is sent from the event
// loop after the call returns, so that a dialog it opens does not hold the caller.
bool TypeInto(const QString& objectName, const QString& text);
// A click in the middle of the control, or at the point `at` of it.
bool ClickOn(const QString& objectName, std::optional<QPoint> at = std::nullopt);
// Clicks the first shown, enabled button whose text (without its '&') is `text`, the modal
// window's first: the buttons of the toolkit's own dialogs (a file dialog's "Choose") have no
// object names.
bool ClickButtonText(const QString& text);
// Takes a shown slider's thumb with the mouse, carries it to `value` and lets it go there (the
// slider tells its release as the operator's would). False when there is no such shown, enabled
// slider or the value is out of its range.
bool SlideTo(const QString& objectName, int value);
// What a shown control holds: a slider "<min>-<max> <value>", a check box 0/1, a combo box its
// entry's index, a line edit or label its text (on one line), a progress bar its value; nothing
// for another control or none.
std::optional<std::string> ShownValue(const QString& objectName);
// Sets a line edit's text, picks a combo box's entry by its index (as the operator's choice:
// the box reports it activated), ticks a check box ("1") or clears it, or sets a time edit
// ("HH:mm:ss") or date and time edit ("yyyy-MM-dd HH:mm:ss"). False when there is no such shown
// control.
bool SetText(const QString& objectName, const QString& text);
// The rows of a shown list or tree (depth first), one line each: "<depth>\t<check: 0/1/->\t"
// then the columns' texts separated by tabs.
std::string DescribeRows(const QString& objectName);
// Checks or unchecks a row (top-level rows by index) of a shown list; selects a row by index, or
// the first item whose first column is `text`.
bool CheckRow(const QString& objectName, int row, bool on);
bool SelectRow(const QString& objectName, int row);
// A double click on a top-level row of a shown tree: it becomes the current row and the tree
// tells its double click, as a mouse's would.
bool ActivateRow(const QString& objectName, int row);
bool SelectItem(const QString& objectName, const QString& text);
// Drags the first item whose first column is `itemText` out of a shown tree and lets it go at
// the screen point, with real mouse events (press, a pause past the drag guard, moves, release).
bool DragItemTo(const QString& treeName, const QString& itemText, int screenX, int screenY);
// "1" when the shown control is enabled, "0" when not, empty when there is none.
std::string EnabledState(const QString& objectName);
// Closes a shown top-level window by its object name (a dialog is rejected).
bool CloseWindow(const QString& objectName);
// The primary screen as the display shows it (an X server), or the shown windows drawn at their
// places (offscreen). False when the file cannot be written.
bool SaveScreenshot(const QString& path);

}  // namespace kv
