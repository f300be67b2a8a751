/*
 * Hosts the map component beside a row of live video panes and drives a ten-button tool bar for
 * it. PaneSlots decides which channel sits in which pane; the host mirrors that in EmapPane
 * widgets, announces each channel that loses its pane with releaseChannel, and calls FitMapWindow
 * after every change so the map and visible panes share the client area. Layout buttons on the
 * tool bar reach the component through SetPic, and the component's panesChanged signal comes back
 * to SetPaneCount. Button geometry comes from a static table whose negative offsets count from the
 * bar's right end.
 */
#include "emap/EmapPages.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "skinlib/WindowText.h"
#include "uikit/CVideoStatic.h"

using kv::emap::PaneSlots;

EmapPane::EmapPane(QWidget* parent)
    : QFrame(parent),
      title_(new QLabel(this)),
      close_(new QToolButton(this)),
      video_(new CVideoStatic(this)) {
    setObjectName("emapPane");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(40, 42, 48));
    pal.setColor(QPalette::WindowText, QColor(230, 232, 236));
    setPalette(pal);
    title_->setPalette(pal);
    title_->setIndent(4);
    close_->setObjectName("emapPaneClose");
    close_->setText(QStringLiteral("\u00D7"));
    close_->setToolTip(Tr("Close"));
    close_->setAutoRaise(true);
    close_->setStyleSheet(
        "QToolButton { color: rgb(230, 232, 236); font-weight: bold; border: none; }"
        "QToolButton:hover { background: rgb(196, 52, 44); }");
    connect(close_, &QToolButton::clicked, this, &EmapPane::closeClicked);
    // A new pane starts free: close box hidden and the hint shown in its video surface.
    Clear();
}

void EmapPane::Clear() {
    title_->clear();
    close_->hide();
    // A free pane says how it fills.
    video_->SetStatusText(Tr("Click a camera on the map"));
}

void EmapPane::SetTitle(const QString& text) {
    close_->show();
    title_->setText(text);
}

QString EmapPane::Title() const {
    return title_->text();
}

void EmapPane::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    // A pane of width W and height H with strip height s gets a title W−s wide, a square s×s close
    // box at x = W−s, and video W wide by H−s high below the strip; the max keeps the video height
    // from going negative on a pane shorter than the strip.
    const int strip = kv::emap::kPaneTitleHeight;
    title_->setGeometry(0, 0, width() - strip, strip);
    close_->setGeometry(width() - strip, 0, strip, strip);
    video_->setGeometry(0, strip, width(), std::max(height() - strip, 0));
}

CEditEmapDialog::CEditEmapDialog(const std::string& spotFile, QWidget* parent)
    : QWidget(parent), component_(new kv::emap::EmapComponent(spotFile, this)) {
    connect(component_, &kv::emap::EmapComponent::panesChanged, this, &CEditEmapDialog::SetPaneCount);
    // Builds the panes for the component's current count, since panesChanged only reports later
    // changes.
    SetPaneCount(component_->PaneCount());
}

void CEditEmapDialog::FitMapWindow() {
    // The last argument tells the page plan whether any pane holds a channel; panes past the
    // rectangles it returns are hidden, not deleted.
    const kv::emap::PagePlacement at =
        kv::emap::PlaceMapPage(width(), height(), slots_.Count(), OpenPaneCount() > 0);
    component_->MoveWindow(QRect(at.map.x, at.map.y, at.map.w, at.map.h));
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        if (i < at.panes.size()) {
            const kv::emap::PaneRect& r = at.panes[i];
            panes_[i]->setGeometry(r.x, r.y, r.w, r.h);
            panes_[i]->show();
        } else {
            panes_[i]->hide();
        }
    }
}

EmapPane* CEditEmapDialog::Pane(int pane) const {
    // Gives null for any index outside the widgets, which callers such as SetPaneStatus rely on to
    // ignore an unknown pane.
    return pane >= 0 && pane < static_cast<int>(panes_.size()) ? panes_[static_cast<std::size_t>(pane)]
                                                               : nullptr;
}

void CEditEmapDialog::Release(const std::vector<PaneSlots::Channel>& channels) {
    for (const PaneSlots::Channel& c : channels)
        emit releaseChannel(c.deviceId, c.channel);
}

void CEditEmapDialog::SetPaneCount(int count) {
    // Counts that IsPaneCount rejects change nothing.
    if (!kv::emap::IsPaneCount(count)) return;
    // SetCount gives back the channels whose panes no longer exist; they are released only after
    // the widgets match the new count.
    const std::vector<PaneSlots::Channel> closed = slots_.SetCount(count);
    // Panes go only from the back, so the index each remaining pane captured for its close box
    // stays right.
    while (static_cast<int>(panes_.size()) > count) {
        delete panes_.back();
        panes_.pop_back();
    }
    while (static_cast<int>(panes_.size()) < count) {
        auto* pane = new EmapPane(this);
        const int index = static_cast<int>(panes_.size());
        connect(pane, &EmapPane::closeClicked, this, [this, index] { ClosePane(index); });
        // New panes stay hidden until FitMapWindow places them.
        pane->hide();
        panes_.push_back(pane);
    }
    Release(closed);
    FitMapWindow();
}

kv::SurfaceId CEditEmapDialog::OpenPane(int deviceId, int channel, const QString& title, bool* already) {
    const PaneSlots::Opened opened = slots_.Open(deviceId, channel);
    if (already) *already = opened.already;
    // A channel pushed out of its pane is announced before the new one takes it.
    if (opened.evicted) Release({*opened.evicted});
    EmapPane* pane = Pane(opened.pane);
    pane->SetTitle(title);
    // Only a newly placed channel loses the status text; one that was already showing keeps
    // whatever status it has.
    if (!opened.already) pane->Video()->SetStatusText({});
    FitMapWindow();
    return pane->Video()->Id();
}

void CEditEmapDialog::ClosePane(int pane) {
    const std::optional<PaneSlots::Channel> closed = slots_.Close(pane);
    if (!closed) return;
    // The widget is cleared before the release goes out, then the page is refitted.
    if (EmapPane* p = Pane(pane)) p->Clear();
    Release({*closed});
    FitMapWindow();
}

void CEditEmapDialog::CloseAllPanes() {
    // CloseAll reports every channel that was showing; all widgets are reset whether or not they
    // held one.
    const std::vector<PaneSlots::Channel> closed = slots_.CloseAll();
    for (EmapPane* p : panes_)
        p->Clear();
    Release(closed);
    FitMapWindow();
}

void CEditEmapDialog::ForgetPanesOf(int deviceId) {
    // No releaseChannel goes out here, unlike the other close paths.
    for (int pane : slots_.Forget(deviceId))
        Pane(pane)->Clear();
    FitMapWindow();
}

std::string CEditEmapDialog::DescribePanes() const {
    std::string out;
    for (int i = 0; i < slots_.Count(); ++i) {
        const auto c = slots_.At(i);
        // Free panes give no line.
        if (!c) continue;
        const CVideoStatic* video = panes_[static_cast<std::size_t>(i)]->Video();
        // The picture's top-left is given in screen coordinates, followed by its size in pixels.
        const QPoint at = video->mapToGlobal(QPoint(0, 0));
        out += "pane " + std::to_string(i) + " device " + std::to_string(c->deviceId) + " channel " +
               std::to_string(c->channel) + " at " + std::to_string(at.x()) + "," + std::to_string(at.y()) +
               "," + std::to_string(video->width()) + "," + std::to_string(video->height()) + " status " +
               video->StatusText().toStdString() + "\n";
    }
    return out;
}

void CEditEmapDialog::SetPaneStatus(int deviceId, int channel, const QString& text) {
    // When Find gives an index outside the panes, Pane gives null and nothing changes.
    if (EmapPane* p = Pane(slots_.Find(deviceId, channel))) p->Video()->SetStatusText(text);
}

void CEditEmapDialog::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    FitMapWindow();
}

bool CEditEmapDialog::SetDeviceInfo(QPoint screen, const std::string& deviceName,
                                    const std::string& channelName, const std::string& devNumId, int deviceId,
                                    int channel) {
    return component_->SetDeviceInfo(screen, deviceName, channelName, devNumId, deviceId, channel);
}

int CEmapToolDialog::PanesOf(int id) {
    static const std::pair<int, int> kPanes[] = {{1098, 1}, {1099, 4}, {1038, 6}, {1039, 8}, {1042, 16}};
    // Linear search of the layout table; any id not listed gives 0, which OnButton takes as not a
    // layout button.
    for (const auto& [button, panes] : kPanes)
        if (button == id) return panes;
    return 0;
}

const std::array<CEmapToolDialog::ButtonSpec, 10>& CEmapToolDialog::Buttons() {
    // Ids, tips, picture names and left offsets; on a 1600-pixel bar the spec with offset −200
    // lands at 1600 − 200 = 1400, while offset 60 stays at 60.
    static const std::array<ButtonSpec, 10> kButtons{{
        {1342, "Display map", "preview", 60},
        {1343, "Edit map", "edit", 98},
        {1346, "Diminish", "Diminish", 136},
        {1339, "Magnify", "Magnify", 174},
        {1340, "Autical size", "Autual", 212},
        {1098, "single", "onescreen", -200},
        {1099, "four screen", "fourscreen", -165},
        {1038, "six screen", "sixscreen", -130},
        {1039, "eight screen", "eightscreen", -95},
        {1042, "sixteen screen", "sixteenscreen", -60},
    }};
    return kButtons;
}

CEmapToolDialog::CEmapToolDialog(CEditEmapDialog& host, const std::string& resFolder, QWidget* parent)
    : QWidget(parent), host_(host) {
    setFocusPolicy(Qt::StrongFocus);
    // Tip texts in blue (0xFF0000 in the blue-green-red order of the bar's colour word).
    setStyleSheet(QStringLiteral("QToolTip { color: rgb(0, 0, 255); }"));
    background_.load(QString::fromStdString(resFolder + "toolbottom.png"));
    const auto& specs = Buttons();
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const ButtonSpec& b = specs[i];
        auto* button = new QToolButton(this);
        // Each button's object name carries its id, so it can be found by name.
        button->setObjectName(QStringLiteral("emapTool%1").arg(b.id));
        button->setToolTip(Tr(b.tip));
        const QString normal = QString::fromStdString(resFolder + b.image + ".png");
        if (QFile::exists(normal)) {
            QIcon icon(normal);
            // The "over" picture is the Active-mode icon, used while the pointer is over the
            // button.
            icon.addFile(QString::fromStdString(resFolder + b.image + "over.png"), {}, QIcon::Active);
            button->setIcon(icon);
            // While pressed the button shows its "down" picture.
            const QIcon down(QString::fromStdString(resFolder + b.image + "down.png"));
            // The lambdas are owned by the button, so the copied icons live as long as it does.
            connect(button, &QToolButton::pressed, button, [button, down] { button->setIcon(down); });
            connect(button, &QToolButton::released, button, [button, icon] { button->setIcon(icon); });
            // The picture is the whole button.
            button->setIconSize(QSize(34, 30));
            button->setAutoRaise(true);
            button->setStyleSheet("QToolButton { border: none; padding: 0; }");
        } else {
            // Without its pictures the button shows its tip as text; a layout button its number
            // of panes, which fits its place at the bar's end.
            button->setText(b.left >= 0 ? Tr(b.tip) : QString::number(PanesOf(b.id)));
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        }
        const int id = b.id;
        connect(button, &QToolButton::clicked, this, [this, id] { OnButton(id); });
        // Buttons are stored in the table's order, which Button and Place use to pair widget and
        // spec by index.
        buttons_[i] = button;
    }
    Place();
}

QToolButton* CEmapToolDialog::Button(int id) const {
    const auto& specs = Buttons();
    for (std::size_t i = 0; i < specs.size(); ++i)
        if (specs[i].id == id) return buttons_[i];
    return nullptr;
}

void CEmapToolDialog::Place() {
    const auto& specs = Buttons();
    // Before the bar has a width it is laid out as if on a 1920-pixel screen, a 1600-pixel bar.
    const int barWidth = width() > 0 ? width() : BarWidth(1920);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        QToolButton* b = buttons_[i];
        b->adjustSize();
        // A text button is wider than its 35-pixel place: the layout buttons keep their right end.
        const int w = b->icon().isNull() ? std::max(b->width(), 34) : 34;
        int left = LeftOf(specs[i], barWidth);
        // A left-anchored text button is pushed to 4 pixels past its left neighbour: a neighbour
        // at x 60 and 80 wide puts the next at 144 or more even when its spec says 98.
        if (b->icon().isNull() && specs[i].left >= 0 && i > 0) {
            const QToolButton* prev = buttons_[i - 1];
            left = std::max(left, prev->x() + prev->width() + 4);
        }
        b->setGeometry(left, 2, w, 30);
    }
}

void CEmapToolDialog::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Place();
}

void CEmapToolDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The background picture is stretched over the whole bar; without it the bar is plain grey.
    if (!background_.isNull())
        p.drawPixmap(rect(), background_);
    else
        p.fillRect(rect(), QColor(64, 64, 64));
}

void CEmapToolDialog::keyPressEvent(QKeyEvent* e) {
    // These three keys are consumed even when no leave callback is set; other keys go to the base
    // class.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        if (leaveFullScreen_) leaveFullScreen_();
        return;
    }
    QWidget::keyPressEvent(e);
}

void CEmapToolDialog::OnButton(int id) {
    kv::emap::EmapComponent& c = host_.Component();
    // A layout button sets the pane count first; its id then falls through to the default branch.
    if (const int panes = PanesOf(id)) c.SetPic(panes);
    switch (id) {
        case 1342:
            c.SetEMapType(kv::emap::EmapComponent::kDisplay);
            break;
        case 1343:
            c.SetEMapType(kv::emap::EmapComponent::kEdit);
            break;
        case 1346:
            c.ShowDiminish();
            break;
        case 1339:
            c.ShowMagnify();
            break;
        case 1340:
            c.ShowActual();
            break;
        default:
            break;
    }
}
