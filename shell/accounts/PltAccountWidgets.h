#pragma once
// What the platform user-group and user dialogs share: the device tree with check boxes (areas
// under the root, devices under their area, checking an item checks everything below it), the
// nine rights check boxes, and the result messages of the server's answers.
#include <QByteArray>
#include <QTreeWidget>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "device/pltserver/PltRecords.h"
#include "platform/Text.h"
#include "shell/accounts/PltAccountRules.h"

class CPltLibrary;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class PltDeviceTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int kControlId = 2002;

    explicit PltDeviceTreeWidget(QWidget* parent = nullptr);

    // Empties the tree (and the area index) and adds the root "device list".
    void Reset();
    // A device record of the platform: a device item under its area (made on first use); a
    // record without a device number is left out.
    void AddDevice(const _stPltDeviceRecord& record);
    // Checks the first device item whose number is the record's (first 8 characters).
    void CheckDevice(const _stPltDeviceRecord& record);
    void UncheckAll();
    // The checked device items, as the 8-character entries of a group request.
    std::vector<kv::PltDeviceEntry> CheckedEntries() const;
    int DeviceCount() const;
    QTreeWidgetItem* Root() const { return root_; }

private:
    void OnItemChanged(QTreeWidgetItem* item, int column);
    void SetBelow(QTreeWidgetItem* item, Qt::CheckState state);

    QTreeWidgetItem* root_ = nullptr;
    std::map<std::string, QTreeWidgetItem*> areas_;
    QIcon rootIcon_, itemIcon_;
    bool cascading_ = false;
};

// The nine rights boxes (bit 0 has none) placed in a column pair at `origin`.
using PltRightBoxes = std::array<QCheckBox*, kv::kPltRightBoxes.size()>;
PltRightBoxes MakePltRightBoxes(QWidget* parent, QPoint origin);
std::uint32_t PltRightsOf(const PltRightBoxes& boxes);
void ShowPltRights(const PltRightBoxes& boxes, std::uint32_t rights);
bool PltRightChecked(const PltRightBoxes& boxes, int bit);

// The icon list of groups or users: one 32 x 32 picture (bitmap 377) per item.
QListWidget* MakePltIconList(QWidget* parent, int controlId, const QRect& place);
QIcon PltListIcon();
// A button of the dialogs' bottom row.
QPushButton* MakePltButton(QWidget* parent, int controlId, const char* text, int x);
// The forbidden characters of a name go as soon as they are typed or pasted.
void StripNameAsTyped(QLineEdit* edit);
// The four callbacks a dialog set, cleared when it goes.
void ClearPltCallbacks(CPltLibrary* platform);

// The message of a result code in a plain box without caption; nothing for success and the
// codes without a message.
void ShowPltResult(int code, QWidget* owner);

// Copies of the platform records kept as item data.
QByteArray PltToBytes(const _stPltDeviceRecord& r);
QByteArray PltToBytes(const _stPltGroupRecord& r);
QByteArray PltToBytes(const _stPltUserRecord& r);
bool PltFromBytes(const QByteArray& bytes, _stPltDeviceRecord& r);
bool PltFromBytes(const QByteArray& bytes, _stPltGroupRecord& r);
bool PltFromBytes(const QByteArray& bytes, _stPltUserRecord& r);

// Writes a text into a fixed server field: at most N bytes of whole characters, without a
// terminator when it fills the field.
template <std::size_t N>
void PltPutText(std::array<char, N>& field, const std::string& text) {
    std::array<char, N + 1> bounded{};
    kv::CopyToField(bounded.data(), bounded.size(), text);
    std::memcpy(field.data(), bounded.data(), N);
}

// The text of a fixed server field (bounded by its array).
template <std::size_t N>
std::string PltText(const std::array<char, N>& field) {
    std::size_t n = 0;
    while (n < N && field[n])
        ++n;
    return std::string(field.data(), n);
}
