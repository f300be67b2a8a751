#pragma once
// The map tree panel of the e-map pages: the maps of "emap.xml" under one root item. The
// operator adds maps and sub-maps (a name and a picture), renames and deletes them, drags a map
// onto the map view to place a link to it, and searches the map's spots by name. Every change
// goes to the map component and is saved at once.
#include <QDialog>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "emap/EmapFile.h"
#include "emap/MapFileWriter.h"
#include "emap/MapTree.h"

class CEditWithButton;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv::emap {
class EmapComponent;
}

// "Map Arrangement": a map's name and its picture file.
class CMapPathDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMapPathDlg(QWidget* parent = nullptr);
    // The file filter of "Browse": the map pictures are bitmaps.
    static QString MapPictureFilter();
    std::string Name() const;
    std::string Path() const;
    QLineEdit* NameEdit() const { return name_; }
    QLineEdit* PathEdit() const { return path_; }

private:
    QLineEdit* name_;
    QLineEdit* path_;
};

class CMapTreeDlg : public QWidget {
    Q_OBJECT
public:
    enum Command { kAddMap = 9112, kAddChildMap = 9113, kDelMap = 9114, kRename = 9115 };
    // An entry of the tree's context menu: its source text, its command, whether it is offered.
    struct MenuEntry {
        const char* text;
        int command;
        bool enabled;
    };
    // The context menu of the root item or of a map, in its order.
    static std::vector<MenuEntry> MenuFor(bool root);

    // `mapFile`: the path of "emap.xml"; the maps go to the component at once.
    CMapTreeDlg(const std::string& mapFile, kv::emap::EmapComponent& component, QWidget* parent = nullptr);

    const kv::emap::MapTree& Maps() const { return tree_; }
    QTreeWidget* Tree() const { return view_; }
    CEditWithButton* SearchEdit() const { return search_; }
    // What loading the file found (a damaged file was moved aside: the operator is told).
    const kv::emap::LoadResult& Loaded() const { return loaded_; }
    // The commands of the context menu on the selected item (the root item is map 0).
    // "Add Map" and "AddChild Map" ask for the name and picture through `ask` (false: cancelled).
    using AskMap = std::function<bool(std::string& name, std::string& path)>;
    void SetAsk(AskMap ask) { ask_ = std::move(ask); }
    bool RunCommand(int command);
    void Select(int mapId);
    int SelectedMap() const;
    // Places a link to the map at a screen point of the map view; saves when one was placed.
    int DropMap(int mapId, QPoint screen);
    // The search box's word list from the component's spots.
    void RefillSpotList();
    // The names the search box offers, in its list's order.
    QStringList SearchTexts() const;
    // Why the last save failed; empty when it did not.
    const QString& SaveProblem() const { return saveProblem_; }
    // Waits until the saves asked for so far are written (they run on a thread of their own).
    bool SettleSaves() { return writer_.Settle(); }

signals:
    // The operator is told (a damaged file at opening, a save that failed).
    void problem(const QString& text);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void Rebuild();
    void Save();
    void AddItems(QTreeWidgetItem* parent, const std::vector<kv::emap::MapNode>& nodes);
    void StartDrag(QTreeWidgetItem* item);
    void ShowMenu(QPoint at);

    std::string mapFile_;
    kv::emap::EmapComponent& component_;
    kv::emap::MapTree tree_;
    kv::emap::LoadResult loaded_;
    QString groupName_;
    QString saveProblem_;
    QTreeWidget* view_;
    QTreeWidgetItem* root_ = nullptr;
    QWidget* separator_;
    CEditWithButton* search_;
    AskMap ask_;
    bool renaming_ = false;
    kv::emap::MapFileWriter writer_;
};
