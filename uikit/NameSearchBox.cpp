#include "uikit/NameSearchBox.h"

#include "skinlib/BrisoltMessages.h"
#include "skinlib/CEditWithButton.h"

namespace uikit {

namespace {

// The pictures' size, kept when they are missing so the places inside stay where they are.
constexpr QSize kBoxSize(205, 38);
// Right and bottom edges outside, as the places are written.
const QRect kTextArea(QPoint(10, 8), QPoint(159, 29));
const QRect kButtonArea(QPoint(170, 8), QPoint(194, 29));

}  // namespace

void SetUpNameSearchBox(CEditWithButton& box, std::function<void()> search) {
    box.resize(kBoxSize);
    box.SetBitmaps(434, 433);
    box.SetEditArea(kTextArea);
    box.SetButtonArea(kButtonArea);
    box.SetButtonClickedMessageId(kNameSearchClearMessage);
    box.setFixedSize(box.size());
    QObject::connect(&box, &CEditWithButton::buttonClicked, &box, [&box](unsigned message) {
        if (message == kNameSearchClearMessage) box.clear();
    });
    box.SetDlgCtrlID(kNameSearchBoxId);
    QObject::connect(&box, &CEditWithButton::suggestionTaken, &box,
                     [search = std::move(search)](int code, int) {
                         if (code == brisolt::kSuggestionTakenCode) search();
                     });
    box.Init();
}

void RefillNameSearch(CEditWithButton& box, const QStringList& names) {
    box.RemoveSearchAll();
    box.AddSearchStringsEx(names);
}

}  // namespace uikit
