/*
 * Implements the widgets shared by the platform group and user dialogs. The device tree stores
 * each device's full record as encoded bytes in the item's user-role data and decodes it again to
 * compare or export the number's first 8 characters. Areas are indexed by address text, so devices
 * with the same address share one area item. The code's own check changes run with signals
 * blocked; other item changes reach OnItemChanged, which copies the item's state down its subtree.
 * The rights helpers pair box i with kPltRightBoxes[i].bit, and the byte helpers turn the three
 * record types into item data and back.
 */
#include "shell/accounts/PltAccountWidgets.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "device/pltserver/CPltLibrary.h"
#include "platform/AppPaths.h"
#include "shell/accounts/NoticeBox.h"
#include "skinlib/SkinSupport.h"
#include "skinlib/WindowText.h"

namespace {

// Also the tree's base colour, so the picture's background matches the tree.
const QColor kMask(205, 205, 207);
constexpr int kImageWidth = 18;
constexpr int kRootImage = 2;
constexpr int kItemImage = 4;
constexpr int kPltRecordRole = Qt::UserRole;

// One 18 x 16 image of bitmap 132, its mask colour made transparent.
QIcon TreeImage(int index) {
    // A null cell gives an empty icon, so items simply show no picture when the bitmap is missing.
    const QImage cell = brisolt::ImageListCell(QImage(QString::fromStdString(kv::FindAsset("res/bmp/132.png"))),
                                               index, kImageWidth, kMask);
    if (cell.isNull()) return {};
    return QIcon(QPixmap::fromImage(cell));
}

_stPltDeviceRecord RecordOf(const QTreeWidgetItem* item) {
    _stPltDeviceRecord r;
    PltFromBytes(item->data(0, kPltRecordRole).toByteArray(), r);
    return r;
}

template <class Record, class Encode>
QByteArray Encoded(const Record& r, Encode encode) {
    // A zeroed buffer of the record's fixed size, filled by the encoder and then copied into the
    // QByteArray.
    std::array<std::uint8_t, Record::kSize> bytes{};
    encode(r, bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

template <class Record, class Decode>
bool Decoded(const QByteArray& bytes, Record& r, Decode decode) {
    // The bytes are viewed in place as a span; the decoder's bool is returned.
    return decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            static_cast<std::size_t>(bytes.size())),
                  r);
}

std::string Number8(const _stPltDeviceRecord& r) {
    // PltText stops at the first zero or at the array's end, and the substr keeps at most 8
    // characters, the width of a group entry.
    return PltText(r.deviceNumber).substr(0, 8);
}

}  // namespace

PltDeviceTreeWidget::PltDeviceTreeWidget(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("ctl%1").arg(kControlId));
    setHeaderHidden(true);
    setIconSize(QSize(kImageWidth, 16));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, kMask);
    setPalette(pal);
    rootIcon_ = TreeImage(kRootImage);
    itemIcon_ = TreeImage(kItemImage);
    connect(this, &QTreeWidget::itemChanged, this, &PltDeviceTreeWidget::OnItemChanged);
    // Reset also creates root_, so it is never null after construction; the other members
    // dereference it without a check.
    Reset();
}

void PltDeviceTreeWidget::Reset() {
    // The blocker keeps clearing the tree and adding the root from reaching OnItemChanged.
    const QSignalBlocker quiet(this);
    clear();
    // Clearing the tree deleted every area item, so the index would otherwise hold dangling
    // pointers.
    areas_.clear();
    root_ = new QTreeWidgetItem(this, QStringList(ConvertString(QStringLiteral("device list"))));
    root_->setIcon(0, rootIcon_);
    root_->setFlags(root_->flags() | Qt::ItemIsUserCheckable);
    root_->setCheckState(0, Qt::Unchecked);
    root_->setExpanded(true);
}

void PltDeviceTreeWidget::AddDevice(const _stPltDeviceRecord& record) {
    if (record.deviceNumber[0] == '\0') return;
    const std::string key = PltText(record.address);
    // operator[] inserts a null pointer for a new address, and the reference lets the new item be
    // stored in place. The area's label takes the name of the first device with that address;
    // later devices with the same address do not rename it.
    QTreeWidgetItem*& area = areas_[key];
    const QSignalBlocker quiet(this);
    if (!area) {
        area = new QTreeWidgetItem(
            root_, QStringList(QString::fromStdString(PltText(record.deviceName) + "(" + key + ")")));
        area->setIcon(0, itemIcon_);
        area->setFlags(area->flags() | Qt::ItemIsUserCheckable);
        area->setCheckState(0, Qt::Unchecked);
    }
    auto* device =
        new QTreeWidgetItem(area, QStringList(QString::fromStdString(PltText(record.channelName) + "-" +
                                                                     PltText(record.deviceNumber))));
    device->setIcon(0, itemIcon_);
    device->setFlags(device->flags() | Qt::ItemIsUserCheckable);
    device->setCheckState(0, Qt::Unchecked);
    // The record stored here is what CheckDevice and CheckedEntries read back.
    device->setData(0, kPltRecordRole, PltToBytes(record));
    area->setExpanded(true);
    root_->setExpanded(true);
}

void PltDeviceTreeWidget::CheckDevice(const _stPltDeviceRecord& record) {
    // Only the first 8 characters are compared, and the search stops at the first match. Parent
    // items are not updated, so a checked device leaves its area unchecked.
    const std::string number = PltText(record.deviceNumber).substr(0, 8);
    const QSignalBlocker quiet(this);
    for (int a = 0; a < root_->childCount(); ++a) {
        QTreeWidgetItem* area = root_->child(a);
        for (int d = 0; d < area->childCount(); ++d) {
            if (Number8(RecordOf(area->child(d))) == number) {
                area->child(d)->setCheckState(0, Qt::Checked);
                return;
            }
        }
    }
}

void PltDeviceTreeWidget::UncheckAll() {
    const QSignalBlocker quiet(this);
    // With signals blocked the cascade does not run, so SetBelow clears every area and device
    // directly.
    root_->setCheckState(0, Qt::Unchecked);
    SetBelow(root_, Qt::Unchecked);
}

// Only device items are read. A checked area counts only through its devices, which the cascade
// checked.
std::vector<kv::PltDeviceEntry> PltDeviceTreeWidget::CheckedEntries() const {
    std::vector<kv::PltDeviceEntry> entries;
    for (int a = 0; a < root_->childCount(); ++a) {
        const QTreeWidgetItem* area = root_->child(a);
        for (int d = 0; d < area->childCount(); ++d)
            if (area->child(d)->checkState(0) == Qt::Checked)
                entries.push_back(kv::MakeDeviceEntry(Number8(RecordOf(area->child(d)))));
    }
    return entries;
}

// Counts device items only; area items are not counted.
int PltDeviceTreeWidget::DeviceCount() const {
    int n = 0;
    for (int a = 0; a < root_->childCount(); ++a)
        n += root_->child(a)->childCount();
    return n;
}

// Checking or clearing an item does the same to everything below it.
void PltDeviceTreeWidget::OnItemChanged(QTreeWidgetItem* item, int) {
    // SetBelow's setCheckState calls emit itemChanged for every child. The flag makes those nested
    // calls return, so the cascade runs once, from the item that changed.
    if (cascading_) return;
    cascading_ = true;
    SetBelow(item, item->checkState(0));
    cascading_ = false;
}

void PltDeviceTreeWidget::SetBelow(QTreeWidgetItem* item, Qt::CheckState state) {
    for (int i = 0; i < item->childCount(); ++i) {
        item->child(i)->setCheckState(0, state);
        SetBelow(item->child(i), state);
    }
}

PltRightBoxes MakePltRightBoxes(QWidget* parent, QPoint origin) {
    PltRightBoxes boxes{};
    for (std::size_t i = 0; i < kv::kPltRightBoxes.size(); ++i) {
        const kv::PltRightBox& r = kv::kPltRightBoxes[i];
        auto* box = new QCheckBox(QString::fromUtf8(r.label), parent);
        box->setObjectName(QStringLiteral("ctl%1").arg(r.controlId));
        // Two columns 150 apart and rows 26 apart: box 5 lands at origin + (150, 52).
        box->setGeometry(origin.x() + static_cast<int>(i % 2) * 150,
                         origin.y() + static_cast<int>(i / 2) * 26, 145, 22);
        boxes[i] = box;
    }
    return boxes;
}

// Bit 0 is never set here. For example, only boxes 0 and 7 checked (bits 1 and 10) gives 0x402.
std::uint32_t PltRightsOf(const PltRightBoxes& boxes) {
    std::uint32_t rights = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i]->isChecked()) rights |= 1u << kv::kPltRightBoxes[i].bit;
    return rights;
}

void ShowPltRights(const PltRightBoxes& boxes, std::uint32_t rights) {
    // Bits of `rights` that have no box are ignored.
    for (std::size_t i = 0; i < boxes.size(); ++i)
        boxes[i]->setChecked((rights >> kv::kPltRightBoxes[i].bit) & 1u);
}

bool PltRightChecked(const PltRightBoxes& boxes, int bit) {
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (kv::kPltRightBoxes[i].bit == bit) return boxes[i]->isChecked();
    // A bit without a box (0, 4, 7, 12 and up) reads as unchecked.
    return false;
}

QListWidget* MakePltIconList(QWidget* parent, int controlId, const QRect& place) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QStringLiteral("ctl%1").arg(controlId));
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(32, 32));
    list->setMovement(QListView::Static);
    list->setResizeMode(QListView::Adjust);
    list->setGeometry(place);
    return list;
}

QIcon PltListIcon() {
    return QIcon(QPixmap(QString::fromStdString(kv::FindAsset("res/bmp/377.png"))));
}

QPushButton* MakePltButton(QWidget* parent, int controlId, const char* text, int x) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QStringLiteral("ctl%1").arg(controlId));
    // Every button shares the same row and size; only x differs. Auto-default is off so a focused
    // button does not become the Enter default.
    button->setGeometry(x, 400, 78, 28);
    button->setAutoDefault(false);
    return button;
}

void StripNameAsTyped(QLineEdit* edit) {
    // textEdited fires only on user edits, not on setText, so replacing the text here does not
    // call the lambda again.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        // The text goes through UTF-8, and every stripped character is ASCII, so multibyte
        // characters pass through intact.
        const QString clean = QString::fromStdString(kv::StripNameCharacters(text.toStdString()));
        if (clean != text) edit->setText(clean);
    });
}

void ClearPltCallbacks(CPltLibrary* platform) {
    if (!platform) return;
    platform->SetGroupCallback(nullptr, nullptr);
    platform->SetUserCallback(nullptr, nullptr);
    platform->SetDeviceRecordCallback(nullptr, nullptr);
    platform->SetListDoneCallback(nullptr, nullptr);
}

void ShowPltResult(int code, QWidget* owner) {
    const auto message = kv::PltResultText(code);
    if (!message) return;
    // Only messages flagged for translation go through ConvertString; the box gets an empty
    // caption.
    const std::string text = message->translated ? ConvertString(message->text) : std::string(message->text);
    kv::ShowTranslatedNotice({text, ""}, owner);
}

QByteArray PltToBytes(const _stPltDeviceRecord& r) {
    return Encoded(r, kv::EncodePltDeviceRecord);
}

QByteArray PltToBytes(const _stPltGroupRecord& r) {
    return Encoded(r, kv::EncodePltGroupRecord);
}

QByteArray PltToBytes(const _stPltUserRecord& r) {
    return Encoded(r, kv::EncodePltUserRecord);
}

bool PltFromBytes(const QByteArray& bytes, _stPltDeviceRecord& r) {
    return Decoded(bytes, r, kv::DecodePltDeviceRecord);
}

bool PltFromBytes(const QByteArray& bytes, _stPltGroupRecord& r) {
    return Decoded(bytes, r, kv::DecodePltGroupRecord);
}

bool PltFromBytes(const QByteArray& bytes, _stPltUserRecord& r) {
    return Decoded(bytes, r, kv::DecodePltUserRecord);
}
