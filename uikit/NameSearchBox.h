#pragma once
// The name search box of the right column's panels (the device panel's and the map tree's): an
// autocomplete edit drawn over pictures 434 (empty) and 433 (holding text), its text in
// (10, 8)-(160, 30) and its clear button in (170, 8)-(195, 30), which reports only while the
// box holds text.
#include <QStringList>
#include <functional>

class CEditWithButton;

namespace uikit {

// The message the clear button reports with, and the box's own number (the one its taken
// suggestions are reported with).
inline constexpr unsigned kNameSearchClearMessage = 4024;
inline constexpr int kNameSearchBoxId = 1294;

// Dresses the box and turns its word list on: the clear button empties the box, and an entry
// taken from the list runs `search` (the box then holds the entry).
void SetUpNameSearchBox(CEditWithButton& box, std::function<void()> search);

// The words the box offers become `names`: the list is emptied first, so a name that left (a
// deleted or renamed device or spot) is no longer offered.
void RefillNameSearch(CEditWithButton& box, const QStringList& names);

}  // namespace uikit
