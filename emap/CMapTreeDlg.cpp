/*
 * Provides the electronic map list panel and its small dialog for a new map's name and picture.
 * CMapTreeDlg loads the map file into tree_, registers every map with the component, and mirrors
 * tree_ into tree widget items that carry each map's id. Menu commands, renames and drags change
 * tree_ first, then the widget is rebuilt or corrected, and the whole file is rewritten through
 * writer_. The root item stands for the list itself with id 0. The search box is refilled with the
 * component's spot names whenever they change.
 */
#include "emap/CMapTreeDlg.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "emap/EmapComponent.h"
#include "skinlib/CACListWnd.h"
#include "skinlib/CEditWithButton.h"
#include "skinlib/WindowText.h"
#include "uikit/NameSearchBox.h"

using namespace kv::emap;

namespace {

// Item role holding a map's id; the root item stores 0, and SelectedMap also gives 0 when no item
// is current, so 0 means the list itself.
constexpr int kMapIdRole = Qt::UserRole + 1;
// 0xCFCDCD in the blue-green-red order of the panels' colour words: the grey of the other lists.
const QColor kPanelColour(205, 205, 207);

// The tree starts a map's drag itself, so that the drop point reaches the component.
class MapTreeWidget : public QTreeWidget {
public:
    // Set by the CMapTreeDlg constructor; while it is empty, dragging an item does nothing.
    std::function<void(QTreeWidgetItem*)> onStartDrag;

protected:
    // Replaces Qt's own drag: nothing is dragged unless the callback builds a drag, and it gets
    // the current item, which may be null.
    void startDrag(Qt::DropActions) override {
        if (onStartDrag) onStartDrag(currentItem());
    }
};

}  // namespace

QString CMapPathDlg::MapPictureFilter() {
    return Tr("BMP Files") + QStringLiteral(" (*.bmp)");
}

CMapPathDlg::CMapPathDlg(QWidget* parent)
    : QDialog(parent), name_(new QLineEdit(this)), path_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("CMapPathDlg"));
    name_->setObjectName(QStringLiteral("emapMapName"));
    path_->setObjectName(QStringLiteral("emapMapPath"));
    setWindowTitle(Tr("Map Arrangement"));
    auto* form = new QFormLayout;
    form->addRow(Tr("Map Name"), name_);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(path_);
    auto* browse = new QPushButton(Tr("Browse"), this);
    browse->setObjectName(QStringLiteral("emapMapBrowse"));
    pathRow->addWidget(browse);
    form->addRow(Tr("Path"), pathRow);
    // Its buttons are "Browse" and "确定"; closing the window cancels.
    auto* ok = new QPushButton(Tr("确定"), this);
    ok->setObjectName(QStringLiteral("emapMapOk"));
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // A map needs a name and a picture: "确定" waits for both.
    const auto both = [this, ok] { ok->setEnabled(!Name().empty() && !Path().empty()); };
    connect(name_, &QLineEdit::textChanged, this, both);
    connect(path_, &QLineEdit::textChanged, this, both);
    both();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QString(), QString(), MapPictureFilter());
        // A cancelled file dialog returns an empty name, which leaves the typed path as it was.
        if (!file.isEmpty()) path_->setText(file);
    });
    resize(480, 140);
}

std::string CMapPathDlg::Name() const {
    return MapTree::TrimTyped(name_->text().toStdString());
}

std::string CMapPathDlg::Path() const {
    return path_->text().trimmed().toStdString();
}

CMapTreeDlg::CMapTreeDlg(const std::string& mapFile, EmapComponent& component, QWidget* parent)
    : QWidget(parent),
      mapFile_(mapFile),
      component_(component),
      view_(new MapTreeWidget),
      separator_(new QWidget(this)),
      search_(new CEditWithButton(this)),
      writer_(mapFile, this, [this] {
          // Runs when the writer reports a failed save; the message carries the file's path and is
          // also kept in saveProblem_.
          saveProblem_ = Tr("The map list could not be saved") + ": " + QString::fromStdString(mapFile_);
          emit problem(saveProblem_);
      }) {
    // Parented here so Qt deletes the tree with the panel.
    view_->setParent(this);
    view_->setObjectName(QStringLiteral("emapTree"));
    search_->setObjectName(QStringLiteral("emapSearch"));
    view_->setHeaderHidden(true);
    view_->setDragEnabled(true);
    // Labels are edited through "Rename" only: a click selects.
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->setStyleSheet(QStringLiteral("QTreeWidget { background: rgb(205, 205, 207); }"));
    // The box offers the spots' names from its own word list while the operator types.
    uikit::SetUpNameSearchBox(*search_, [this] { component_.FindSpot(search_->text().toStdString()); });
    separator_->setObjectName(QStringLiteral("emapSeparator"));
    separator_->setFixedHeight(1);
    separator_->setAutoFillBackground(true);
    QPalette line = separator_->palette();
    line.setColor(QPalette::Window, QColor(128, 128, 130));
    separator_->setPalette(line);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(separator_);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(4, 5, 4, 4);
    body->addWidget(search_, 0, Qt::AlignLeft);
    body->addWidget(view_);
    layout->addLayout(body);

    groupName_ = Tr("Map list");
    std::vector<MapNode> roots;
    // loaded_ keeps the damaged flag, error, kept-as path and the bytes read, which decide below
    // what is reported and whether the file is rewritten.
    loaded_ = LoadMapFile(mapFile_, roots);
    tree_.Load(std::move(roots), component_.WaitingMapIds());
    std::vector<MapInfo> maps;
    for (const MapNode* n : tree_.All())
        maps.push_back(MapInfo{n->mapId, n->path, n->name});
    // Every listed map is registered with the component before the first Rebuild, so selecting an
    // item can show its map.
    component_.AddMapInfos(maps);
    Rebuild();
    if (loaded_.damaged) {
        const QString text =
            Tr("The map list file is damaged") + ": " + QString::fromStdString(loaded_.error) +
            (loaded_.keptAs.empty()
                 ? QString()
                 : "\n" + Tr("It is kept as") + " " + QString::fromStdString(loaded_.keptAs));
        // Queued, so the signal is emitted from the event loop after the constructor returned and
        // its creator could connect to it.
        QMetaObject::invokeMethod(
            this, [this, text] { emit problem(text); }, Qt::QueuedConnection);
    }
    // The file is written when its text changes (ids mended, a language's list name, a missing
    // one created with an empty list); a damaged file that could not be moved aside is left.
    if ((!loaded_.damaged || !loaded_.keptAs.empty()) &&
        MapFileText(tree_.Roots(), groupName_.toStdString()) != loaded_.bytes)
        Save();

    // The cast holds because view_ was created as a MapTreeWidget.
    static_cast<MapTreeWidget*>(view_)->onStartDrag = [this](QTreeWidgetItem* item) { StartDrag(item); };
    connect(view_, &QTreeWidget::customContextMenuRequested, this, &CMapTreeDlg::ShowMenu);
    connect(view_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The root item and a cleared selection show nothing.
        if (item && item != root_) component_.ShowMap(item->data(0, kMapIdRole).toInt());
    });
    connect(view_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        // Only a rename started from the menu is taken, once: the flag is cleared at the first
        // change it lets through.
        if (!renaming_ || item == root_) return;
        renaming_ = false;
        const int id = item->data(0, kMapIdRole).toInt();
        // Only a name tree_ accepts is passed to the component and saved; either way the label is
        // reset to the stored name, so a refused name turns back into the old one, with signals
        // blocked so this does not re-enter.
        if (tree_.Rename(id, item->text(0).toStdString())) {
            const MapNode* n = tree_.Find(id);
            component_.RenameMapInfo(id, n->path, n->name);
            Save();
        }
        QSignalBlocker block(view_);
        item->setText(0, QString::fromStdString(tree_.Find(id)->name));
    });
    connect(&component_, &EmapComponent::spotsChanged, this, &CMapTreeDlg::RefillSpotList);
    connect(search_, &QLineEdit::returnPressed, this,
            [this] { component_.FindSpot(search_->text().toStdString()); });
    RefillSpotList();
}

void CMapTreeDlg::AddItems(QTreeWidgetItem* parent, const std::vector<MapNode>& nodes) {
    for (const MapNode& n : nodes) {
        // Recurses through each node's children; every map item is editable (for Rename) and
        // draggable.
        auto* item = new QTreeWidgetItem(parent, {QString::fromStdString(n.name)});
        item->setData(0, kMapIdRole, n.mapId);
        item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
        item->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
        AddItems(item, n.children);
    }
}

void CMapTreeDlg::Rebuild() {
    // The current map's id is remembered and restored after the clear; signals are blocked so
    // rebuilding does not show maps on the way.
    const int selected = SelectedMap();
    QSignalBlocker block(view_);
    view_->clear();
    root_ = new QTreeWidgetItem(view_, {groupName_});
    root_->setData(0, kMapIdRole, 0);
    root_->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    // The root cannot be dragged; StartDrag refuses it as well.
    root_->setFlags(root_->flags() & ~Qt::ItemIsDragEnabled);
    AddItems(root_, tree_.Roots());
    view_->expandAll();
    Select(selected);
}

void CMapTreeDlg::Save() {
    // The whole file text is regenerated from tree_ on each save.
    writer_.Write(MapFileText(tree_.Roots(), groupName_.toStdString()));
}

void CMapTreeDlg::Select(int mapId) {
    QTreeWidgetItemIterator it(view_);
    // The first item in the walk with the id becomes current; when none has it, the current item
    // is not changed here.
    for (; *it; ++it)
        if ((*it)->data(0, kMapIdRole).toInt() == mapId) {
            view_->setCurrentItem(*it);
            return;
        }
}

int CMapTreeDlg::SelectedMap() const {
    QTreeWidgetItem* item = view_->currentItem();
    return item ? item->data(0, kMapIdRole).toInt() : 0;
}

bool CMapTreeDlg::RunCommand(int command) {
    const int selected = SelectedMap();
    switch (command) {
        case kAddMap:
        case kAddChildMap: {
            // "Add Map" belongs to the root item, "AddChild Map" to a map.
            if ((command == kAddMap) != (selected == 0)) return false;
            std::string name, path;
            // ask_ fills in the name and path; without it, or when it declines, nothing is added.
            if (!ask_ || !ask_(name, path)) return false;
            // Ids that spots of a map no longer listed refer to are not given to a new map.
            tree_.Reserve(component_.WaitingMapIds());
            // A negative id means no id could be given: nothing changes and a problem is reported.
            const int id = tree_.Add(selected, name, path);
            if (id < 0) {
                emit problem(Tr("No more maps can be added"));
                return false;
            }
            component_.AddMapInfo(id, path, name);
            Rebuild();
            // Called outside Rebuild's signal blocker, so making the new map current also shows
            // it.
            Select(id);
            Save();
            return true;
        }
        case kDelMap: {
            if (selected == 0) return false;
            // Every node Remove took out of the tree is taken back from the component.
            for (const MapNode& n : tree_.Remove(selected))
                component_.DelMapInfo(n.mapId, n.path, n.name);
            Rebuild();
            Save();
            return true;
        }
        case kRename: {
            QTreeWidgetItem* item = view_->currentItem();
            if (!item || item == root_) return false;
            renaming_ = true;
            // editItem works despite NoEditTriggers because map items are flagged editable; the
            // open editor, when found, is limited to kMaxTypedName characters.
            view_->editItem(item);
            if (auto* edit = view_->findChild<QLineEdit*>()) edit->setMaxLength(kMaxTypedName);
            return true;
        }
        default:
            return false;
    }
}

std::vector<CMapTreeDlg::MenuEntry> CMapTreeDlg::MenuFor(bool root) {
    // The root item is the list itself: it keeps its label and is never deleted.
    return {{"Rename", kRename, !root},
            root ? MenuEntry{"Add Map", kAddMap, true} : MenuEntry{"AddChild Map", kAddChildMap, true},
            {"Del Map", kDelMap, !root}};
}

void CMapTreeDlg::ShowMenu(QPoint at) {
    // A right-click on an item selects it first; on empty space the menu is for the item already
    // current, and with none no menu shows.
    if (QTreeWidgetItem* hit = view_->itemAt(at)) view_->setCurrentItem(hit);
    if (!view_->currentItem()) return;
    QMenu menu(this);
    for (const MenuEntry& e : MenuFor(SelectedMap() == 0)) {
        QAction* action = menu.addAction(Tr(e.text));
        action->setData(e.command);
        action->setEnabled(e.enabled);
    }
    // The chosen command comes back through the action's data, and RunCommand checks it again
    // against the selection.
    if (QAction* chosen = menu.exec(view_->viewport()->mapToGlobal(at))) RunCommand(chosen->data().toInt());
}

int CMapTreeDlg::DropMap(int mapId, QPoint screen) {
    const MapNode* n = tree_.Find(mapId);
    if (!n) return -1;
    // A result of -1 means no map took the drop; otherwise the logic number is linked to the map
    // and saved.
    const int logic = component_.OpenSelectMap(screen, mapId, n->path, n->name);
    if (logic == -1) return -1;
    tree_.SetLink(mapId, logic);
    Save();
    return logic;
}

void CMapTreeDlg::StartDrag(QTreeWidgetItem* item) {
    if (!item || item == root_) return;
    const int id = item->data(0, kMapIdRole).toInt();
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    // The payload is the map's id as decimal text.
    mime->setData(kMapMimeType, QByteArray::number(id));
    drag->setMimeData(mime);
    drag->setPixmap(item->icon(0).pixmap(18, 16));
    // Only a drop accepted as a copy goes on to DropMap, at the cursor's position when the drag
    // ended.
    if (drag->exec(Qt::CopyAction) == Qt::CopyAction) DropMap(id, QCursor::pos());
}

void CMapTreeDlg::RefillSpotList() {
    QStringList texts;
    for (const Spot* s : component_.GetSpotPtrList())
        texts << QString::fromStdString(s->name);
    // These names become the search box's word list.
    uikit::RefillNameSearch(*search_, texts);
}

QStringList CMapTreeDlg::SearchTexts() const {
    return search_->ListWnd()->SearchStrings();
}

void CMapTreeDlg::paintEvent(QPaintEvent*) {
    // Fills the whole panel with the grey of the other lists on every paint.
    QPainter(this).fillRect(rect(), kPanelColour);
}
