/*
 * Shows one map at a time as a picture with its spots drawn over it, and turns mouse clicks, drops
 * and menus into changes to `model_`. `Rebuild` clears the scene and makes it again from `model_`
 * for `shownMap_`. A `SpotItem` is made for each spot of that map, and `items_` finds them by spot
 * id. Most changes go through `Changed`: it saves, rebuilds and emits `spotsChanged`. Spots loaded
 * from the spot file wait in `pending_` until their maps arrive through
 * `AddMapInfo`/`AddMapInfos`, and they are saved along with the model's spots. Pictures are read
 * on `pictureJobs_` and cached in `pictures_`; until one arrives, a placeholder is shown. The
 * `flash_` timer toggles `flashOn_`, which every item reads by reference to pulse its alarm.
 */
#include "emap/EmapComponent.h"

#include <QApplication>
#include <QBuffer>
#include <QPointer>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QGraphicsItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QTreeWidget>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "device/CDeviceList.h"
#include "emap/EmapFile.h"
#include "platform/GuiDispatcher.h"
#include "platform/WorkerJobs.h"
#include "skinlib/WindowText.h"

namespace kv::emap {

// One spot on the shown map: a round mark (a square for a link) in its kind's colour with its
// name under it; red and pulsing while it shows an alarm.
class SpotItem : public QGraphicsItem {
public:
    // The mark's half size. `PlaceBeside` also uses it as the vertical step when it places a
    // device spot.
    static constexpr double kRadius = 12;
    // The width of the name band. `PlaceBeside` also uses it as the sideways step when it places a
    // sensor spot.
    static constexpr double kLabelWidth = 140;

    // `flashOn` is bound to the component's flag, and `mark` points into the component's `marks_`.
    // Items are therefore remade by `Rebuild` whenever `marks_` is refilled. `spotId_` is fixed
    // here; everything else comes from `Update`.
    SpotItem(const Spot& spot, SpotState state, const QPixmap* mark, const bool& flashOn)
        : spotId_(spot.spotId), flashOn_(flashOn), mark_(mark) {
        Update(spot, state);
    }

    // Takes the spot's current fields and state, then repaints. `DevicesChanged` calls it to
    // refresh states without remaking the scene.
    void Update(const Spot& spot, SpotState state) {
        state_ = state;
        kind_ = spot.kind;
        name_ = QString::fromStdString(spot.name);
        // An `alarmKind` of 0 or more means an alarm is showing; a negative value means none.
        alarm_ = spot.alarmKind >= 0;
        setPos(spot.x, spot.y);
        update();
    }
    int SpotId() const { return spotId_; }
    bool Alarm() const { return alarm_; }

    // Spans x from -70 to 70 and y from -18 to 36. That covers the mark and the name band, which
    // starts at kRadius + 2 = 14 and is 16 high, so it ends at 30. Qt repaints only inside this
    // rectangle.
    QRectF boundingRect() const override {
        return QRectF(-kLabelWidth / 2, -kRadius - 6, kLabelWidth, 2 * kRadius + 30);
    }

    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        p->setRenderHint(QPainter::Antialiasing);
        QColor fill;
        switch (kind_) {
            case SpotKind::Channel:
                fill = QColor(30, 110, 220);
                break;
            case SpotKind::Sensor:
                fill = QColor(235, 150, 20);
                break;
            case SpotKind::Device:
                fill = QColor(40, 160, 70);
                break;
            case SpotKind::Link:
                fill = QColor(130, 60, 170);
                break;
        }
        // An alarm overrides the kind's colour. The wide ring is drawn only on the ticks where
        // `flashOn_` is true, so it blinks with the 500 ms timer.
        if (alarm_) {
            fill = QColor(220, 20, 20);
            // The pulse: a wide ring every other flash.
            if (flashOn_) {
                p->setPen(QPen(QColor(255, 40, 40), 4));
                p->setBrush(Qt::NoBrush);
                p->drawEllipse(QPointF(0, 0), kRadius + 5, kRadius + 5);
            }
        }
        // A device off line: grey, struck through; a deleted one: a dashed ring with a question mark.
        if (state_ == SpotState::Offline && !alarm_) fill = QColor(130, 130, 130);
        // A selected spot gets a thicker yellow outline. A spot whose device is missing gets a
        // dashed outline whatever its selection.
        p->setPen(QPen(isSelected() ? QColor(255, 230, 0) : QColor(255, 255, 255), isSelected() ? 3 : 2,
                       state_ == SpotState::Missing ? Qt::DashLine : Qt::SolidLine));
        // A missing device's spot is filled translucent white rather than with its kind or alarm
        // colour.
        p->setBrush(state_ == SpotState::Missing ? QBrush(QColor(255, 255, 255, 170)) : QBrush(fill));
        if (kind_ == SpotKind::Link)
            p->drawRect(QRectF(-kRadius, -kRadius, 2 * kRadius, 2 * kRadius));
        else
            p->drawEllipse(QPointF(0, 0), kRadius, kRadius);
        // The mark is skipped for a missing device, so the question mark drawn below stands alone.
        if (mark_ && !mark_->isNull() && state_ != SpotState::Missing)
            p->drawPixmap(QRectF(-kRadius, -kRadius, 2 * kRadius, 2 * kRadius), *mark_, mark_->rect());
        // The state symbols use a larger bold font. `save`/`restore` returns the pen, brush and
        // font before the label is drawn.
        if (state_ != SpotState::Ok) {
            p->save();
            QFont mark = p->font();
            mark.setPixelSize(15);
            mark.setBold(true);
            p->setFont(mark);
            if (state_ == SpotState::Missing) {
                // Here `fill` is the kind's colour, or red on alarm, because the grey is applied
                // only to `Offline`.
                p->setPen(QPen(fill.darker(130), 2, Qt::DashLine));
                p->setBrush(Qt::NoBrush);
                p->drawEllipse(QPointF(0, 0), kRadius, kRadius);
                p->setPen(QColor(180, 0, 0));
                p->drawText(QRectF(-kRadius, -kRadius, 2 * kRadius, 2 * kRadius), Qt::AlignCenter, "?");
            } else {
                p->setPen(QPen(QColor(200, 20, 20), 3, Qt::SolidLine, Qt::RoundCap));
                p->drawLine(QPointF(-kRadius * 0.6, -kRadius * 0.6), QPointF(kRadius * 0.6, kRadius * 0.6));
                p->drawLine(QPointF(-kRadius * 0.6, kRadius * 0.6), QPointF(kRadius * 0.6, -kRadius * 0.6));
            }
            p->restore();
        }
        // The label on a light band so that it reads on any picture.
        const QRectF label(-kLabelWidth / 2, kRadius + 2, kLabelWidth, 16);
        QFont f = p->font();
        f.setPixelSize(12);
        p->setFont(f);
        // Measures the name as it will wrap in the band. The white backing then fits the text,
        // widened 3 px each side, rather than the full 140 px.
        const QRectF text = p->boundingRect(label, Qt::AlignHCenter | Qt::AlignTop, name_);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(255, 255, 255, 200));
        p->drawRect(text.adjusted(-3, 0, 3, 0));
        // Name colour: red on alarm, near black when the device is fine, grey when it is offline
        // or missing.
        p->setPen(alarm_                    ? QColor(200, 0, 0)
                  : state_ == SpotState::Ok ? QColor(20, 20, 20)
                                            : QColor(110, 110, 110));
        p->drawText(label, Qt::AlignHCenter | Qt::AlignTop, name_);
    }

private:
    int spotId_;
    // Refers to `EmapComponent::flashOn_`, so `Flash` only needs to repaint the item.
    const bool& flashOn_;
    // Null when the mark folder had no readable picture for this kind; then only the disc or
    // square is drawn.
    const QPixmap* mark_;
    SpotKind kind_ = SpotKind::Channel;
    SpotState state_ = SpotState::Ok;
    QString name_;
    bool alarm_ = false;
};

namespace {

// Roles on the icon menu's rows: the device id, and the channel index. Device rows store -1 as
// their channel.
enum IconRole { kDeviceRole = Qt::UserRole + 1, kChannelRole };

// The icon menu's tree: a channel item drags out as "<device id> <channel>".
class ChannelDragTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    // Only the first selected row is dragged. Device rows (channel -1) give no data, so they
    // cannot be dragged. Device 7, channel 2 gives the text "7 2", which `dropEvent` splits back
    // into two numbers.
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override {
        if (items.isEmpty() || items.front()->data(0, kChannelRole).toInt() < 0) return nullptr;
        auto* data = new QMimeData;
        const QString text = QString("%1 %2")
                                 .arg(items.front()->data(0, kDeviceRole).toInt())
                                 .arg(items.front()->data(0, kChannelRole).toInt());
        data->setData(kChannelMimeType, text.toUtf8());
        return data;
    }
};

}  // namespace

// The scene is owned by the view. Picture reads are queued on `pictureJobs_` rather than done on
// the GUI thread.
EmapComponent::EmapComponent(const std::string& spotFile, QWidget* parent)
    : QGraphicsView(parent), spotFile_(spotFile), scene_(new QGraphicsScene(this)),
      pictureJobs_(std::make_unique<WorkerJobs>("emap-picture", 4, std::chrono::milliseconds(0))) {
    setScene(scene_);
    setAcceptDrops(true);
    // Drops land on the viewport, where channels from the icon menu are placed.
    viewport()->setAcceptDrops(true);
    // Dragging the background pans the map. `mousePressEvent` switches this off while the press is
    // on a spot.
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    // A small picture sits in the corner, where spots are placed from.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBackgroundBrush(QColor(230, 230, 220));
    // `AddEvent` starts the flash and "Clear alarm" stops it. Each tick toggles `flashOn_`.
    flash_.setInterval(500);
    connect(&flash_, &QTimer::timeout, this, &EmapComponent::Flash);
    // The device icon menu: a small panel over the map's top right corner.
    auto* menu = new QFrame(viewport());
    menu->setObjectName("emapIconMenu");
    menu->setFrameShape(QFrame::StyledPanel);
    menu->setAutoFillBackground(true);
    auto* caption = new QLabel(Tr("Devices"), menu);
    caption->setGeometry(6, 2, 150, 20);
    auto* close = new QToolButton(menu);
    close->setObjectName("emapIconMenuClose");
    close->setText(QStringLiteral("\u00D7"));
    close->setToolTip(Tr("Close"));
    close->setAutoRaise(true);
    // Closing goes through `ShowMenuIconDlg` so that `iconMenuShown_` follows the panel.
    connect(close, &QToolButton::clicked, this, [this] { ShowMenuIconDlg(false); });
    iconTree_ = new ChannelDragTree(menu);
    iconTree_->setObjectName("emapIconTree");
    iconTree_->setHeaderHidden(true);
    iconTree_->setDragEnabled(true);
    iconTree_->setDragDropMode(QAbstractItemView::DragOnly);
    iconTree_->setToolTip(Tr("Drag a channel onto the map"));
    // The channel is placed at the middle of the picture's part that is in view. When the whole
    // picture is in view, that is the picture's centre. The point is turned into screen
    // coordinates because `PlaceIconChannel` takes them, as drops do. A device row carries channel
    // -1, so nothing is placed for it.
    connect(iconTree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // The middle of the part of the picture in view.
        if (!picture_) return;
        const QRectF seen = mapToScene(viewport()->rect()).boundingRect() & picture_->boundingRect();
        PlaceIconChannel(item, viewport()->mapToGlobal(mapFromScene(seen.center())));
    });
    // Fixed layout: a 200×260 panel, the caption on the top 24 px, the tree below it, and the
    // close button in the top right corner.
    menu->resize(200, 260);
    iconTree_->setGeometry(2, 24, 196, 234);
    close->setGeometry(176, 2, 22, 20);
    menu->hide();
    iconMenu_ = menu;
    // With no spot file there is no `writer_`, and `SaveSpots` returns before using it.
    if (!spotFile_.empty()) {
        // The failure callback keeps the text in `problem_` so that it can still be read after the
        // signal has gone out.
        writer_ = std::make_unique<MapFileWriter>(spotFile_, this, [this] {
            problem_ = Tr("The map spots could not be saved") + ": " + QString::fromStdString(spotFile_);
            emit problem(problem_);
        });
        // Spots go to `pending_`, not `model_`, because no map is known yet. `AddMapInfo` later
        // hands them to the model.
        const LoadResult r = LoadSpotFile(spotFile_, pending_);
        if (r.damaged) {
            // Saving stays off when a damaged file could not be moved aside (`keptAs` is empty),
            // so `SaveSpots` never overwrites it.
            spotFileUsable_ = !r.keptAs.empty();
            problem_ = Tr("The map spots file is damaged") + ": " + QString::fromStdString(r.error) +
                       (r.keptAs.empty() ? QString() : " (" + QString::fromStdString(r.keptAs) + ")");
            // Told once the window is up: the signal has no receiver during construction.
            QTimer::singleShot(0, this, [this] { emit problem(problem_); });
        }
    }
}

EmapComponent::~EmapComponent() = default;

// The icon menu is kept 8 px from the top right corner. `max` pins it to the left edge in a narrow
// view: with a 150 px viewport, 150 − 200 − 8 = −58 becomes 0.
void EmapComponent::MoveWindow(const QRect& rect) {
    setGeometry(rect);
    iconMenu_->move(std::max(viewport()->width() - iconMenu_->width() - 8, 0), 8);
}

// The file names are appended to `folder` as given, so the folder string must end with its
// separator. A kind whose picture is missing or unreadable gets no mark.
void EmapComponent::SetMarkFolder(const std::string& folder) {
    const std::pair<SpotKind, const char*> files[] = {{SpotKind::Channel, "spot_channel.png"},
                                                      {SpotKind::Device, "spot_device.png"},
                                                      {SpotKind::Sensor, "spot_sensor.png"},
                                                      {SpotKind::Link, "spot_link.png"}};
    marks_.clear();
    for (const auto& [kind, file] : files)
        if (QPixmap mark(QString::fromStdString(folder + file)); !mark.isNull()) marks_[kind] = mark;
    // Rebuilds because the items held pointers into the `marks_` map that was just cleared.
    Rebuild();
}

void EmapComponent::SetParam(CDeviceList* devices) {
    devices_ = devices;
    DevicesChanged();
}

// The menu is refilled only while it is shown; `ShowMenuIconDlg` fills it when it opens.
void EmapComponent::DevicesChanged() {
    if (iconMenu_->isVisible()) FillIconMenu();
    // Only the spots of the shown map are drawn; states are read as they are drawn.
    for (auto& [id, item] : items_)
        if (const Spot* s = model_.FindSpotById(id)) item->Update(*s, StateOf(*s));
}

bool EmapComponent::IconMenuShown() const {
    return iconMenu_->isVisible();
}

// The menu is filled afresh each time it is shown, so it reflects the devices at that moment.
void EmapComponent::ShowMenuIconDlg(bool show) {
    iconMenuShown_ = show;
    if (show) FillIconMenu();
    iconMenu_->move(std::max(viewport()->width() - iconMenu_->width() - 8, 0), 8);
    iconMenu_->setVisible(show);
}

// The icon menu's picture of a spot kind: the spot's disc with its mark, as the map draws it.
QIcon EmapComponent::MenuIcon(SpotKind kind, bool online) const {
    // Offline is grey, a device is green and anything else is blue — the same colours `SpotItem`
    // uses. The mark is drawn 1 px inside the 16 px disc.
    QPixmap icon(18, 18);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(!online                    ? QColor(130, 130, 130)
               : kind == SpotKind::Device ? QColor(40, 160, 70)
                                          : QColor(30, 110, 220));
    p.drawEllipse(QRectF(1, 1, 16, 16));
    if (auto mark = marks_.find(kind); mark != marks_.end())
        p.drawPixmap(QRectF(2, 2, 14, 14), mark->second, mark->second.rect());
    return QIcon(icon);
}

// Clears and refills the menu. Devices are read by index from 0 until `GetAtGuarded` returns an
// empty guard. Device rows can be clicked but not selected or dragged; channel rows can be
// dragged.
void EmapComponent::FillIconMenu() {
    iconTree_->clear();
    if (!devices_) return;
    for (int i = 0;; ++i) {
        const CDevice::CallbackGuard d = devices_->GetAtGuarded(i);
        if (!d) break;
        const bool online = d->GetStatus() == DEVICE_STATUS_ONLINE;
        auto* device = new QTreeWidgetItem(iconTree_);
        device->setText(0, QString::fromStdString(d->Stored().GetName()) +
                               (online ? QString() : " (" + Tr("offline") + ")"));
        device->setData(0, kDeviceRole, d->GetDeviceId());
        device->setData(0, kChannelRole, -1);
        device->setIcon(0, MenuIcon(SpotKind::Device, online));
        device->setFlags(Qt::ItemIsEnabled);
        if (!online) device->setForeground(0, QColor(130, 130, 130));
        for (int ch = 0; ch < d->Stored().GetChannelCount(); ++ch) {
            auto* channel = new QTreeWidgetItem(device);
            const char* name = d->Stored().GetChannelName(ch);
            // A channel without a name is listed by its 1-based number: channel 0 shows as
            // "Channel 1".
            channel->setText(
                0, name && *name ? QString::fromUtf8(name) : Tr("Channel") + " " + QString::number(ch + 1));
            channel->setData(0, kDeviceRole, d->GetDeviceId());
            channel->setData(0, kChannelRole, ch);
            channel->setIcon(0, MenuIcon(SpotKind::Channel, online));
            channel->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        }
        device->setExpanded(true);
    }
}

// Works only while editing, with a device list, on a channel row whose device still exists. A
// point outside the viewport or off the picture produces a notice instead of a spot.
void EmapComponent::PlaceIconChannel(QTreeWidgetItem* item, QPoint screen) {
    if (!item || !devices_ || mode_ != kEdit) return;
    const int channel = item->data(0, kChannelRole).toInt();
    const CDevice::CallbackGuard d = devices_->FindDeviceGuarded(item->data(0, kDeviceRole).toInt());
    if (!d || channel < 0) return;
    const char* name = d->Stored().GetChannelName(channel);
    // A channel with no name is passed as an empty string.
    if (!SetDeviceInfo(screen, d->Stored().GetName(), name ? name : "", d->DevNumIdCopy(), d->GetDeviceId(),
                       channel)) {
        notice_ = Tr("Place the channel on the map's picture");
        emit notice(notice_);
    }
}

// Links, and every spot when there is no device list, count as `Ok`. A device is found by its
// `devNumId` when the spot has one, otherwise by its id. It is `Ok` only when it is both online
// and logged in.
SpotState EmapComponent::StateOf(const Spot& spot) const {
    if (spot.kind == SpotKind::Link || !devices_) return SpotState::Ok;
    const CDevice::CallbackGuard d = spot.devNumId.empty()
                                         ? devices_->FindDeviceGuarded(spot.deviceId)
                                         : devices_->FindByDevNumIdGuarded(spot.devNumId.c_str());
    if (!d) return SpotState::Missing;
    return d->GetStatus() == DEVICE_STATUS_ONLINE && d->IsLoggedIn() ? SpotState::Ok : SpotState::Offline;
}

// Returns true once the operator has been told. Callers then skip opening the video.
bool EmapComponent::TellUnavailable(const Spot& spot) {
    const SpotState state = StateOf(spot);
    if (state == SpotState::Ok) return false;
    notice_ = (state == SpotState::Missing ? Tr("The device of this spot was deleted")
                                           : Tr("The device of this spot is offline")) +
              ": " + QString::fromStdString(spot.name);
    emit notice(notice_);
    return true;
}

// Does nothing without a file, or when a damaged file could not be moved aside.
void EmapComponent::SaveSpots() {
    if (spotFile_.empty() || !spotFileUsable_) return;
    // Spots still waiting for their maps are kept in the file too.
    std::vector<Spot> all = model_.Spots();
    all.insert(all.end(), pending_.begin(), pending_.end());
    writer_->Write(SpotFileText(all));
}

// Order: the file is written before the scene is remade, and listeners hear of the change last.
void EmapComponent::Changed() {
    SaveSpots();
    Rebuild();
    emit spotsChanged();
}

// Fails when there is no picture, when the point is outside the viewport, or when it falls on the
// background beyond the picture. `at` is in scene coordinates, which are the picture's pixels.
bool EmapComponent::MapPointAt(QPoint screen, QPointF& at) const {
    if (!picture_) return false;
    const QPoint inView = viewport()->mapFromGlobal(screen);
    if (!viewport()->rect().contains(inView)) return false;
    at = mapToScene(inView);
    return picture_->boundingRect().contains(at);
}

bool EmapComponent::SetDeviceInfo(QPoint screen, const std::string& deviceName,
                                  const std::string& channelName, const std::string& devNumId, int deviceId,
                                  int channel) {
    QPointF at;
    if (!MapPointAt(screen, at)) return false;
    // A negative id from the model means nothing was placed, so nothing is saved.
    if (model_.PlaceChannel(shownMap_, at.x(), at.y(), deviceName, channelName, devNumId, deviceId, channel) <
        0)
        return false;
    Changed();
    return true;
}

// Only channel spots have sensors. Without the `sensorCounts_` callback, a count of 0 is passed to
// `SensorChoices`.
std::vector<int> EmapComponent::SensorsOffered(int channelSpotId) const {
    const Spot* spot = model_.FindSpotById(channelSpotId);
    if (!spot || spot->kind != SpotKind::Channel) return {};
    return SensorChoices(sensorCounts_ ? sensorCounts_(spot->devNumId, spot->deviceId) : 0, spot->channel);
}

// Works only for a channel spot on the shown map with its picture present. Returns the new spot's
// id, or -1.
int EmapComponent::PlaceBeside(int channelSpotId, SpotKind kind, int sensor) {
    const Spot* spot = model_.FindSpotById(channelSpotId);
    if (!spot || !picture_ || spot->kind != SpotKind::Channel || spot->mapId != shownMap_) return -1;
    // Without the device list, the channel spot's name "<device> <channel>" gives the device's.
    std::string device = deviceNames_ ? deviceNames_(spot->devNumId, spot->deviceId) : std::string();
    // With the name "Gate 3 Cam", `rfind` finds the last space and the device becomes "Gate 3". A
    // name without a space is taken whole, since `substr(0, npos)` keeps everything.
    if (device.empty()) device = spot->name.substr(0, spot->name.rfind(' '));
    // Above the channel for the device, to its right for the sensor, clear of its label; on the
    // other side where the picture ends.
    const QRectF bounds = picture_->boundingRect();
    // Steps by `step` when the result stays within [low, high], otherwise steps the other way. A
    // sensor at x 900 on a picture ending at 1000: 900 + 140 = 1040 is too far, so it goes to 760.
    // A device at y 40: 40 − 60 = −20 is above the top, so it goes to 100.
    const auto away = [](double at, double step, double low, double high) {
        return at + step <= high && at + step >= low ? at + step : at - step;
    };
    const double x = kind == SpotKind::Sensor
                         ? away(spot->x, SpotItem::kLabelWidth, bounds.left(), bounds.right())
                         : spot->x;
    const double y = kind == SpotKind::Device
                         ? away(spot->y, -5 * SpotItem::kRadius, bounds.top(), bounds.bottom())
                         : spot->y;
    const std::string devNumId = spot->devNumId;
    // A sensor spot stores its sensor index in the channel field when one was chosen, otherwise
    // the channel spot's channel.
    const int deviceId = spot->deviceId, channel = sensor >= 0 ? sensor : spot->channel;
    int id = -1;
    if (kind == SpotKind::Device)
        id = model_.PlaceDevice(shownMap_, x, y, device, devNumId, deviceId);
    else if (kind == SpotKind::Sensor)
        id = model_.PlaceSensor(shownMap_, x, y, device, devNumId, deviceId, channel);
    // The file is saved and the scene rebuilt only for a positive id.
    if (id > 0) Changed();
    return id;
}

void EmapComponent::ApplyZoom() {
    // The zoom is applied as a whole new transform, not as a step on the current one.
    setTransform(QTransform::fromScale(zoom_, zoom_));
}

void EmapComponent::ShowDiminish() {
    // Zoom stays between 1/16 and 16 times the picture's size.
    zoom_ = std::max(zoom_ / kZoomStep, 1.0 / 16);
    ApplyZoom();
}

void EmapComponent::ShowMagnify() {
    zoom_ = std::min(zoom_ * kZoomStep, 16.0);
    ApplyZoom();
}

void EmapComponent::ShowActual() {
    zoom_ = 1.0;
    ApplyZoom();
}

void EmapComponent::SetEMapType(int type) {
    // Any value other than `kEdit` means display mode. The icon menu is shown exactly while
    // editing.
    mode_ = type == kEdit ? kEdit : kDisplay;
    // The icon menu is where channels come from while editing.
    ShowMenuIconDlg(mode_ == kEdit);
    Rebuild();
}

void EmapComponent::SetPic(int panes) {
    // A pane count that `IsPaneCount` rejects is ignored without a signal.
    if (!IsPaneCount(panes)) return;
    panes_ = panes;
    emit panesChanged(panes);
}

void EmapComponent::AddMapInfo(int mapId, const std::string& path, const std::string& name) {
    model_.AddMap(mapId, path, name);
    // `pending_` is handed over so that spots waiting for the new map can move into the model.
    model_.AdoptSpots(pending_);
    // A `shownMap_` of 0 means no map is shown, so the first map to arrive is shown.
    if (shownMap_ == 0) ShowMap(mapId);
    emit spotsChanged();
}

void EmapComponent::AddMapInfos(const std::vector<MapInfo>& maps) {
    for (const MapInfo& m : maps)
        model_.AddMap(m.mapId, m.path, m.name);
    model_.AdoptSpots(pending_);
    // The first map of the list is shown only if none is shown yet.
    if (shownMap_ == 0 && !maps.empty()) ShowMap(maps.front().mapId);
    emit spotsChanged();
}

// Collects the maps that waiting spots sit on, plus the maps their links point to.
std::set<int> EmapComponent::WaitingMapIds() const {
    std::set<int> ids;
    for (const Spot& s : pending_) {
        ids.insert(s.mapId);
        if (s.kind == SpotKind::Link) ids.insert(s.targetMapId);
    }
    return ids;
}

// The path and name are not used. If the deleted map was shown, the view moves to the first map
// the model lists, or to 0 when none remain. `Changed` saves the spots that were left.
void EmapComponent::DelMapInfo(int mapId, const std::string&, const std::string&) {
    model_.DelMap(mapId);
    // Spots of the map that were still waiting go with it.
    std::erase_if(pending_, [mapId](const Spot& s) { return s.mapId == mapId; });
    if (shownMap_ == mapId) {
        shownMap_ = 0;
        if (!model_.Maps().empty()) shownMap_ = model_.Maps().begin()->first;
    }
    Changed();
}

void EmapComponent::RenameMapInfo(int mapId, const std::string& path, const std::string& name) {
    model_.RenameMap(mapId, path, name);
    Changed();
}

// Places, on the shown map at a screen point, a link to `mapId`. Returns the link's id, or -1 when
// the point is off the picture or the model refuses. Saves only on success.
int EmapComponent::OpenSelectMap(QPoint screen, int mapId, const std::string&, const std::string&) {
    QPointF at;
    if (!MapPointAt(screen, at)) return -1;
    const int logic = model_.PlaceLink(shownMap_, at.x(), at.y(), mapId);
    if (logic >= 0) Changed();
    return logic;
}

// The pointers refer to the spots held by `model_`.
std::vector<const Spot*> EmapComponent::GetSpotPtrList() const {
    std::vector<const Spot*> out;
    for (const Spot& s : model_.Spots())
        out.push_back(&s);
    return out;
}

// Switches to the spot's map when needed, then selects it alone and centres the view on it.
// Returns true whenever the model found a spot.
bool EmapComponent::FindSpot(const std::string& text) {
    const Spot* s = model_.FindSpot(text);
    if (!s) return false;
    const int id = s->spotId;
    if (s->mapId != shownMap_) ShowMap(s->mapId);
    scene_->clearSelection();
    if (SpotItem* item = items_.count(id) ? items_[id] : nullptr) {
        item->setSelected(true);
        centerOn(item);
    }
    return true;
}

// The first argument is not used. An empty result from the model means no spot matched, and
// nothing changes. The flash timer is started once and keeps running until "Clear alarm".
void EmapComponent::AddEvent(const std::string&, const std::string& devNumId, int deviceId, int channel,
                             int kind) {
    if (model_.AddEvent(devNumId, deviceId, channel, kind).empty()) return;
    if (!flash_.isActive()) flash_.start();
    Rebuild();
}

// Only alarmed items repaint; they read the toggled `flashOn_` through their reference.
void EmapComponent::Flash() {
    flashOn_ = !flashOn_;
    for (auto& [id, item] : items_)
        if (item->Alarm()) item->update();
}

// An unknown map id leaves the view as it is.
void EmapComponent::ShowMap(int mapId) {
    if (!model_.Map(mapId)) return;
    shownMap_ = mapId;
    Rebuild();
}

namespace {

// The map's stand-in while its picture is read, or when it cannot be: still a map to place
// spots on, saying why.
QPixmap Placeholder(const QString& why, const std::string& path) {
    // An 800×600 light image with the reason and the path in its middle, so spots can still be
    // placed at those coordinates.
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(QColor(245, 245, 240));
    QPainter p(&image);
    p.setPen(QColor(150, 40, 40));
    p.drawText(image.rect(), Qt::AlignCenter, why + "\n" + QString::fromStdString(path));
    p.end();
    return QPixmap::fromImage(image);
}

}  // namespace

// Returns the image, or an error text explaining why it is missing. Only regular files up to
// `kMaxPictureBytes` are read.
EmapComponent::PictureFile EmapComponent::ReadPictureFile(const std::string& path) {
    PictureFile out;
    // Without waiting: a FIFO with no writer would block the open for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        out.error = std::strerror(errno);
        return out;
    }
    struct stat st {};
    // A directory, device or FIFO passes the open but is rejected here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.error = "not a picture file";
        return out;
    }
    if (st.st_size > kMaxPictureBytes) {
        ::close(fd);
        out.error = "the file is too large";
        return out;
    }
    QByteArray bytes;
    // The buffer is sized from `fstat`. A file that shrinks while being read is cut down to the
    // bytes actually read.
    bytes.resize(static_cast<qsizetype>(st.st_size));
    qsizetype got = 0;
    // A read interrupted by a signal (`EINTR`) is retried. End of file or any other error stops
    // the loop with what was read so far.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, static_cast<std::size_t>(bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    ::close(fd);
    bytes.truncate(got);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the picture, so the map is laid out as photographed.
    reader.setAutoTransform(true);
    out.image = reader.read();
    // A decode failure carries the reader's message, which `PictureRead` shows.
    if (out.image.isNull()) out.error = reader.errorString().toStdString();
    return out;
}

// Returns a cached picture at once. Otherwise it queues one read per path and returns a
// placeholder; `PictureRead` later fills the cache and rebuilds.
QPixmap EmapComponent::Picture(const std::string& path) {
    // Read once per picture: spots change far more often than pictures.
    if (auto it = pictures_.find(path); it != pictures_.end()) return it->second;
    // `insert().second` is true only for the first request of a path, so repeated `Rebuild` calls
    // queue no second job.
    if (loading_.insert(path).second) {
        // Off the GUI thread: a picture on a stalled mount must not take the window with it.
        // What the job reads comes back queued, to a component that may be gone by then.
        QPointer<EmapComponent> self(this);
        // `pictureReader_` is copied into the job, so the job does not touch the component on the
        // worker thread.
        pictureJobs_->Post([self, path, reader = pictureReader_] {
            PictureFile file = reader(path);
            PostToGui([self, path, file = std::move(file)]() mutable {
                if (self) self->PictureRead(path, std::move(file));
            });
        });
        // Has `this` as its context, so it is dropped if the component is destroyed. It warns only
        // if the read has still not come back after `pictureWaitMs_`.
        QTimer::singleShot(pictureWaitMs_, this, [this, path] {
            if (!loading_.count(path)) return;
            problem_ = Tr("The map picture does not answer") + ": " + QString::fromStdString(path);
            emit problem(problem_);
        });
    }
    return Placeholder(Tr("The map picture is being read"), path);
}

// A failed read is cached as a placeholder, so that path is not read again by this component. The
// scene is rebuilt only if the shown map still uses this picture.
void EmapComponent::PictureRead(const std::string& path, PictureFile file) {
    loading_.erase(path);
    if (file.image.isNull()) {
        pictures_[path] = Placeholder(Tr("The map picture cannot be read"), path);
        problem_ = Tr("The map picture cannot be read") + ": " + QString::fromStdString(path) + " (" +
                   QString::fromStdString(file.error) + ")";
        emit problem(problem_);
    } else {
        pictures_[path] = QPixmap::fromImage(file.image);
    }
    if (const MapInfo* map = model_.Map(shownMap_); map && map->path == path) Rebuild();
    emit pictureShown(QString::fromStdString(path));
}

// `clear` deletes every item, so `items_` and `picture_` are reset before anything can use them.
// The picture sits at z −1, under the spots, and sets the scene's size. Spots can be dragged only
// in edit mode.
void EmapComponent::Rebuild() {
    scene_->clear();
    items_.clear();
    picture_ = nullptr;
    const MapInfo* map = model_.Map(shownMap_);
    if (!map) {
        scene_->setSceneRect(QRectF());
        return;
    }
    picture_ = scene_->addPixmap(Picture(map->path));
    picture_->setZValue(-1);
    scene_->setSceneRect(picture_->boundingRect());
    for (const Spot* s : model_.SpotsOf(shownMap_)) {
        auto mark = marks_.find(s->kind);
        auto* item = new SpotItem(*s, StateOf(*s), mark == marks_.end() ? nullptr : &mark->second, flashOn_);
        item->setFlag(QGraphicsItem::ItemIsSelectable, true);
        item->setFlag(QGraphicsItem::ItemIsMovable, mode_ == kEdit);
        item->setToolTip(QString::fromStdString(s->name));
        scene_->addItem(item);
        items_[s->spotId] = item;
    }
    viewport()->update();
}

// Viewport coordinates of the spot's centre, or (0, 0) when the spot is not shown.
QPoint EmapComponent::SpotPoint(int spotId) const {
    auto it = items_.find(spotId);
    if (it == items_.end()) return {};
    return mapFromScene(it->second->pos());
}

// A text dump: a "view" line with the viewport's screen rectangle, a "map … mode … panes" line,
// the last notice if any, then a "spot" line for each spot of the shown map with its screen
// position.
std::string EmapComponent::Describe() const {
    const QPoint at = viewport()->mapToGlobal(QPoint(0, 0));
    std::string out = "view " + std::to_string(at.x()) + "," + std::to_string(at.y()) + "," +
                      std::to_string(viewport()->width()) + "," + std::to_string(viewport()->height()) + "\n";
    out += "map " + std::to_string(shownMap_) + " mode " + std::to_string(mode_) + " panes " +
           std::to_string(panes_) + "\n";
    if (!notice_.isEmpty()) out += "notice " + notice_.toStdString() + "\n";
    for (const Spot* s : model_.SpotsOf(shownMap_)) {
        const QPoint p = viewport()->mapToGlobal(SpotPoint(s->spotId));
        out += "spot " + std::to_string(s->spotId) + " kind " + std::to_string(static_cast<int>(s->kind)) +
               " device " + s->devNumId + " channel " + std::to_string(s->channel) + " at " +
               std::to_string(p.x()) + "," + std::to_string(p.y()) + " alarm " +
               std::to_string(s->alarmKind) + " state " + std::to_string(static_cast<int>(StateOf(*s))) +
               " name " + s->name + "\n";
    }
    return out;
}

// Sends a left press and release at the spot's centre. This goes through `mousePressEvent` and
// `mouseReleaseEvent` as a real click would.
bool EmapComponent::ClickSpot(int spotId) {
    if (!items_.count(spotId)) return false;
    const QPointF local = SpotPoint(spotId);
    const QPointF global = viewport()->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport(), &press);
    QApplication::sendEvent(viewport(), &release);
    return true;
}

// Only a channel spot on the shown map qualifies. When its device is unavailable, the operator is
// told instead and true is still returned.
bool EmapComponent::OpenSpotWindow(int spotId) {
    const Spot* spot = model_.FindSpotById(spotId);
    if (!items_.count(spotId) || !spot || spot->kind != SpotKind::Channel) return false;
    if (TellUnavailable(*spot)) return true;
    emit openVideoWindow(QString::fromStdString(spot->devNumId), spot->deviceId, spot->channel,
                         QString::fromStdString(spot->name));
    return true;
}

// Scans the items under the point topmost first. The picture is not a `SpotItem`, so it is passed
// over.
SpotItem* EmapComponent::ItemAt(QPoint viewPoint) const {
    for (QGraphicsItem* i : items(viewPoint))
        if (auto* spot = dynamic_cast<SpotItem*>(i)) return spot;
    return nullptr;
}

void EmapComponent::mousePressEvent(QMouseEvent* e) {
    SpotItem* item = ItemAt(e->position().toPoint());
    // 0 means the press was not on a spot.
    pressedSpot_ = item ? item->SpotId() : 0;
    pressedAt_ = e->position().toPoint();
    // On a spot the view does not pan: an edited spot moves, a displayed one is clicked.
    setDragMode(item ? QGraphicsView::NoDrag : QGraphicsView::ScrollHandDrag);
    QGraphicsView::mousePressEvent(e);
}

void EmapComponent::mouseReleaseEvent(QMouseEvent* e) {
    // The base handler runs first, so an item being moved has its final position before it is
    // read.
    QGraphicsView::mouseReleaseEvent(e);
    const int id = pressedSpot_;
    pressedSpot_ = 0;
    setDragMode(QGraphicsView::ScrollHandDrag);
    // Only a left-button release that started on a spot goes on.
    if (id == 0 || e->button() != Qt::LeftButton) return;
    const Spot* spot = model_.FindSpotById(id);
    if (!spot) return;
    if (mode_ == kEdit) {
        auto it = items_.find(id);
        if (it == items_.end()) return;
        const QPointF at = it->second->pos();
        // A moved spot is saved without `Changed`: the item is already where it was dropped, so
        // the scene is not rebuilt.
        if (at.x() != spot->x || at.y() != spot->y) {
            model_.MoveSpot(id, at.x(), at.y());
            SaveSpots();
        }
        return;
    }
    // A press that travelled more than 6 px is a pan, not a click: a move of (4, 3) is 7 and is
    // ignored.
    if ((e->position().toPoint() - pressedAt_).manhattanLength() > 6) return;
    if (spot->kind == SpotKind::Link) {
        ShowMap(spot->targetMapId);
    } else if (spot->kind == SpotKind::Channel) {
        if (TellUnavailable(*spot)) return;
        emit openVideo(QString::fromStdString(spot->devNumId), spot->deviceId, spot->channel,
                       QString::fromStdString(spot->name));
    }
}

void EmapComponent::mouseDoubleClickEvent(QMouseEvent* e) {
    // While editing, a link is followed with a double click (a single one moves it).
    if (SpotItem* item = ItemAt(e->position().toPoint()); item && mode_ == kEdit) {
        const Spot* s = model_.FindSpotById(item->SpotId());
        if (s && s->kind == SpotKind::Link) {
            ShowMap(s->targetMapId);
            return;
        }
    }
    QGraphicsView::mouseDoubleClickEvent(e);
}

void EmapComponent::contextMenuEvent(QContextMenuEvent* e) {
    SpotItem* item = ItemAt(e->pos());
    if (!item) {
        // With the pointer on no spot: display mode offers "Clear alarm" when the model has spots,
        // and edit mode offers to toggle the device list.
        if (mode_ == kDisplay && !model_.Spots().empty()) {
            QMenu menu(this);
            QAction* clear = menu.addAction(Tr("Clear alarm"));
            if (menu.exec(e->globalPos()) == clear) {
                model_.ClearEvents();
                flash_.stop();
                Rebuild();
            }
        } else if (mode_ == kEdit) {
            QMenu menu(this);
            QAction* devices = menu.addAction(Tr("Device list"));
            devices->setCheckable(true);
            devices->setChecked(IconMenuShown());
            if (menu.exec(e->globalPos()) == devices) ShowMenuIconDlg(!IconMenuShown());
        }
        return;
    }
    if (mode_ != kEdit) {
        // While displaying, a channel spot's video also opens in a window of its own.
        const Spot* shown = model_.FindSpotById(item->SpotId());
        if (!shown || shown->kind != SpotKind::Channel) return;
        QMenu menu(this);
        QAction* window = menu.addAction(Tr("Open in a window"));
        if (menu.exec(e->globalPos()) == window) OpenSpotWindow(item->SpotId());
        return;
    }
    // Edit mode on a spot: every spot can be deleted. A channel spot can also get a device spot
    // and sensor spots placed beside it.
    const int id = item->SpotId();
    QMenu menu(this);
    QAction* remove = menu.addAction(Tr("Delete"));
    QAction* device = nullptr;
    std::vector<std::pair<QAction*, int>> sensors;  // action, sensor
    const Spot* spot = model_.FindSpotById(id);
    if (spot && spot->kind == SpotKind::Channel) {
        device = menu.addAction(Tr("Place device"));
        const std::vector<int> offered = SensorsOffered(id);
        // A single sensor gets a plain entry. Otherwise each offered sensor gets an entry,
        // numbered from 1, in a submenu, which stays empty when none is offered.
        if (offered.size() == 1) {
            sensors.emplace_back(menu.addAction(Tr("Place sensor")), offered[0]);
        } else {
            // One entry per alarm input the device reports.
            QMenu* sub = menu.addMenu(Tr("Place sensor"));
            for (int s : offered)
                sensors.emplace_back(sub->addAction(Tr("sensor") + QString::number(s + 1)), s);
        }
    }
    QAction* chosen = menu.exec(e->globalPos());
    if (!chosen) return;
    if (chosen == remove) {
        if (model_.RemoveSpot(id)) Changed();
    } else if (chosen == device) {
        PlaceBeside(id, SpotKind::Device);
    }
    // Stays null except for channel spots. Since `chosen` is never null here, it cannot match by
    // mistake.
    for (const auto& [action, s] : sensors)
        if (chosen == action) PlaceBeside(id, SpotKind::Sensor, s);
}

// A map from the tree may be dropped in either mode, a channel only while editing. Both need a
// picture to land on.
void EmapComponent::dragEnterEvent(QDragEnterEvent* e) {
    if (picture_ && (e->mimeData()->hasFormat(kMapMimeType) ||
                     (mode_ == kEdit && e->mimeData()->hasFormat(kChannelMimeType))))
        e->acceptProposedAction();
    else
        e->ignore();
}

void EmapComponent::dragMoveEvent(QDragMoveEvent* e) {
    if (picture_ && (e->mimeData()->hasFormat(kMapMimeType) ||
                     (mode_ == kEdit && e->mimeData()->hasFormat(kChannelMimeType))))
        e->acceptProposedAction();
    else
        e->ignore();
}

// The map tree places the link itself once the drop is done (OpenSelectMap at the drop point).
// A channel from the icon menu is placed here, at the drop point.
void EmapComponent::dropEvent(QDropEvent* e) {
    // A map drop is only accepted here. The tree then places the link through `OpenSelectMap`.
    if (e->mimeData()->hasFormat(kMapMimeType)) e->acceptProposedAction();
    if (!e->mimeData()->hasFormat(kChannelMimeType)) return;
    // Expects "<device id> <channel>", e.g. "7 2". Anything not in two words is ignored.
    const QStringList words = QString::fromUtf8(e->mimeData()->data(kChannelMimeType)).split(' ');
    if (words.size() != 2) return;
    // A temporary row carries the two numbers, so the drop and a double click share
    // `PlaceIconChannel`.
    QTreeWidgetItem item;
    item.setData(0, kDeviceRole, words[0].toInt());
    item.setData(0, kChannelRole, words[1].toInt());
    PlaceIconChannel(&item, viewport()->mapToGlobal(e->position().toPoint()));
    e->acceptProposedAction();
}

// When there is no picture, a hint is drawn. `resetTransform` puts it in the viewport's middle
// whatever the zoom or scroll.
void EmapComponent::drawBackground(QPainter* painter, const QRectF& rect) {
    QGraphicsView::drawBackground(painter, rect);
    if (picture_) return;
    painter->save();
    painter->resetTransform();
    painter->setPen(QColor(90, 90, 90));
    painter->drawText(viewport()->rect(), Qt::AlignCenter,
                      Tr("No map: add one with a right click on the map list"));
    painter->restore();
}

}  // namespace kv::emap
