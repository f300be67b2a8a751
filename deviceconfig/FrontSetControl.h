#pragma once
// The "front set" window driven as the operator drives it, for headless runs and end-to-end
// tests through the program's control socket.
#include <QPoint>
#include <string>

class QWidget;

namespace kv::cfg {

class CFrontSetDialog;

// One command on the window (none: it is not there), answered with lines ending in "OK" or an
// "ERR" line:
//   page [#N ]TEXT      chooses the tree's (N-th) item of that text, as a click does
//   state               "page TITLE", "host TEXT", "status TEXT", "progress V/MAX" when shown,
//                       "question TEXT" while the window asks whether to drop unsaved edits
//   answer drop|keep    answers that question
//   set LABEL<TAB>VALUE a field of the shown page: text, check (0/1) or choice (entry index)
//   get LABEL           the field's value as `set` takes it
//   file PATH           the basic page's upgrade file
//   click save|upgrade|test|clear|all   a button of the shown page (from the event loop)
//   draw X0 Y0 X1 Y1    a left-button drag in the page's drawing window (areas, masks)
//   dblclick X Y        a double click there
//   window              the drawing window's width, height and pictures painted so far
//   area N / enable 0|1 the mask page's chosen area (1-4) and its "Enable" box
std::string FrontSetControl(CFrontSetDialog* window, const std::string& command);

// A left-button drag as the mouse makes it: press, `steps` moves on the way, release.
void DragWithMouse(QWidget* w, QPoint from, QPoint to, int steps = 8);

}  // namespace kv::cfg
