#pragma once
// The electronic map component: a QGraphicsView over the component's model. It shows one map's
// picture (PNG, JPEG or BMP) with its spots, pans and zooms, places spots while editing and
// opens a spot's live video while displaying. The program drives it through the calls below
// (the map host, the tool bar and the map tree panel) and hears from it through two signals.
// It keeps its spots in "emapspot.xml" of the program folder, saved after every change.
#include <QGraphicsView>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "alarm/IEmapEvents.h"
#include "emap/EmapModel.h"
#include "emap/MapFileWriter.h"

class CDeviceList;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv {
class WorkerJobs;
}

namespace kv::emap {

class SpotItem;

// How a spot's device stands in the program's device list.
enum class SpotState { Ok = 0, Offline = 1, Missing = 2 };

class EmapComponent : public QGraphicsView, public IEmapEvents {
    Q_OBJECT
public:
    enum Mode { kDisplay = 0, kEdit = 1 };
    static constexpr double kZoomStep = 1.25;

    // `spotFile`: where the spots are kept (empty: nowhere).
    explicit EmapComponent(const std::string& spotFile, QWidget* parent = nullptr);
    ~EmapComponent() override;

    // --- The call table ---
    void MoveWindow(const QRect& rect);
    // The program's devices: the icon menu lists them and the spots show how their devices stand.
    void SetParam(CDeviceList* devices);
    // The device icon menu: the devices and their channels, to drag onto the map (or place at
    // the middle of the view with a double click) while editing.
    void ShowMenuIconDlg(bool show);
    // Places a channel on the shown map at a screen point; false when the point is not on the
    // map or no map is shown.
    bool SetDeviceInfo(QPoint screen, const std::string& deviceName, const std::string& channelName,
                       const std::string& devNumId, int deviceId, int channel);
    void ShowDiminish();
    void ShowMagnify();
    void ShowActual();
    void SetEMapType(int type);
    void SetPic(int panes);
    void AddMapInfo(int mapId, const std::string& path, const std::string& name);
    // The maps of a loaded list at once: their spots are adopted in one pass.
    void AddMapInfos(const std::vector<MapInfo>& maps);
    // The maps that spots read from the file still wait for.
    std::set<int> WaitingMapIds() const;
    void DelMapInfo(int mapId, const std::string& path, const std::string& name);
    void RenameMapInfo(int mapId, const std::string& path, const std::string& name);
    // A link to the map at a screen point on the shown map: its logic id, or -1.
    int OpenSelectMap(QPoint screen, int mapId, const std::string& path, const std::string& name);
    std::vector<const Spot*> GetSpotPtrList() const;
    // Beside a channel spot, while editing: its whole device's spot (kind Device) or the spot of
    // the device's sensor `sensor` (kind Sensor; -1: the channel's own number), to be dragged into
    // place. The spot's id (an existing one moves there), or -1 when the spot is no channel of the
    // shown map.
    int PlaceBeside(int channelSpotId, SpotKind kind, int sensor = -1);
    // How many alarm inputs a device reports (0: not known); the spot menu offers one sensor each.
    void SetSensorCounts(std::function<int(const std::string& devNumId, int deviceId)> counts) {
        sensorCounts_ = std::move(counts);
    }
    // The sensors a channel spot's menu offers (0-based).
    std::vector<int> SensorsOffered(int channelSpotId) const;
    // Where the spots placed beside a channel's take their device's name from (the program's
    // device list, by number text or id; empty: not known).
    void SetDeviceNames(std::function<std::string(const std::string& devNumId, int deviceId)> names) {
        deviceNames_ = std::move(names);
    }
    // Shows the map of the spot the text names and selects the spot.
    bool FindSpot(const std::string& text);
    // IEmapEvents.
    void AddEvent(const std::string& deviceName, const std::string& devNumId, int deviceId, int channel,
                  int kind) override;

    // The spot marks ("spot_channel.png", "spot_device.png", "spot_sensor.png", "spot_link.png")
    // are read from this folder; a missing one leaves its spots a plain disc.
    void SetMarkFolder(const std::string& folder);
    // A device came, went, or went on or off line: the icon menu and the spots follow.
    void DevicesChanged();

    // --- What the panels and tests see ---
    bool IconMenuShown() const;
    QTreeWidget* IconMenuTree() const { return iconTree_; }
    SpotState StateOf(const Spot& spot) const;
    // The last thing told to the operator about a spot (a click on one whose device is gone).
    const QString& LastNotice() const { return notice_; }
    void ShowMap(int mapId);
    int ShownMap() const { return shownMap_; }
    int Mode() const { return mode_; }
    int PaneCount() const { return panes_; }
    double Zoom() const { return zoom_; }
    const EmapModel& Model() const { return model_; }
    // The spot's place in the view's coordinates (its centre); null point when not shown.
    QPoint SpotPoint(int spotId) const;
    // For the control socket: the view's screen rectangle, the shown map, the mode and the panes,
    // then one line per spot of the shown map with its screen point and alarm.
    std::string Describe() const;
    // A left click on the spot's place, as the operator's mouse gives it; false when not shown.
    bool ClickSpot(int spotId);
    // The channel spot's video in a window of its own (its menu's "Open in a window" while
    // displaying); false when the spot is no channel spot or is not shown.
    bool OpenSpotWindow(int spotId);
    // Waits until the spot saves asked for so far are written (they run on a thread of their own).
    bool SettleSaves() { return !writer_ || writer_->Settle(); }
    // Why the last save of the spots failed, or the spot file was set aside; empty when fine.
    const QString& Problem() const { return problem_; }

    // A map picture as read off the GUI thread: the image, or why there is none.
    struct PictureFile {
        QImage image;
        std::string error;
    };
    // Reads a picture named by the map file. A FIFO, a device or a folder is refused at once
    // (opened without waiting); a regular file larger than kMaxPictureBytes is too.
    static PictureFile ReadPictureFile(const std::string& path);
    static constexpr qint64 kMaxPictureBytes = 64ll * 1024 * 1024;
    using PictureReader = std::function<PictureFile(const std::string& path)>;
    // Tests stand in for the disk, and shorten the wait after which a picture that has not come
    // is told (the map keeps its placeholder meanwhile and takes the picture when it comes).
    void SetPictureReader(PictureReader reader) { pictureReader_ = std::move(reader); }
    void SetPictureWait(int ms) { pictureWaitMs_ = ms; }
    static constexpr int kPictureWaitMs = 5000;
    bool PictureLoading() const { return !loading_.empty(); }

signals:
    // A spot's live video is asked for (the host finds the device by its number text, or by its
    // id when the spot has no number text).
    void openVideo(const QString& devNumId, int deviceId, int channel, const QString& title);
    // The same in a window of its own, outside the page.
    void openVideoWindow(const QString& devNumId, int deviceId, int channel, const QString& title);
    // Spots were placed, moved, renamed or removed (the map tree refills its search list).
    void spotsChanged();
    // The operator chose the number of video panes of the page.
    void panesChanged(int panes);
    // A save failed or the spot file was damaged: the operator is told.
    void problem(const QString& text);
    // A map picture was read (or could not be): the map shows it now.
    void pictureShown(const QString& path);
    // A spot's video cannot open (its device is off line or deleted): the operator is told.
    void notice(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    void Rebuild();
    QPixmap Picture(const std::string& path);
    void SaveSpots();
    void ApplyZoom();
    SpotItem* ItemAt(QPoint viewPoint) const;
    // The scene point under a screen point, when it lies on the shown map's picture.
    bool MapPointAt(QPoint screen, QPointF& at) const;
    void Changed();
    void Flash();
    void FillIconMenu();
    QIcon MenuIcon(SpotKind kind, bool online) const;
    void PlaceIconChannel(QTreeWidgetItem* item, QPoint screen);
    // Tells the operator why the spot opens no video; false when it can open.
    bool TellUnavailable(const Spot& spot);

    std::string spotFile_;
    EmapModel model_;
    std::vector<Spot> pending_;  // read from the file, waiting for their maps
    bool spotFileUsable_ = true;
    QString problem_;
    QGraphicsScene* scene_;
    QGraphicsPixmapItem* picture_ = nullptr;
    std::map<int, SpotItem*> items_;
    std::map<std::string, QPixmap> pictures_;
    std::set<std::string> loading_;
    PictureReader pictureReader_ = &EmapComponent::ReadPictureFile;
    int pictureWaitMs_ = kPictureWaitMs;
    // Picture reads; one stuck on a stalled mount is not waited for when the map goes.
    std::unique_ptr<WorkerJobs> pictureJobs_;
    void PictureRead(const std::string& path, PictureFile file);
    std::map<SpotKind, QPixmap> marks_;
    int shownMap_ = 0;
    int mode_ = kDisplay;
    int panes_ = 1;
    double zoom_ = 1.0;
    bool iconMenuShown_ = false;
    CDeviceList* devices_ = nullptr;
    QWidget* iconMenu_ = nullptr;
    QTreeWidget* iconTree_ = nullptr;
    QString notice_;
    bool flashOn_ = false;
    QTimer flash_;
    int pressedSpot_ = 0;
    QPoint pressedAt_;
    std::unique_ptr<MapFileWriter> writer_;
    std::function<std::string(const std::string&, int)> deviceNames_;
    std::function<int(const std::string&, int)> sensorCounts_;
};

// The drag of a map out of the map tree carries its MapID under this type.
inline constexpr char kMapMimeType[] = "application/x-kelvane-map-id";
// The drag of a channel out of the icon menu carries "<device id> <channel>" under this type.
inline constexpr char kChannelMimeType[] = "application/x-kelvane-emap-channel";

}  // namespace kv::emap
