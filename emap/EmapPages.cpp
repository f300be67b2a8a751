#include "emap/EmapPages.h"

#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>

#include "skinlib/WindowText.h"

CEditEmapDialog::CEditEmapDialog(const std::string& spotFile, QWidget* parent)
    : QWidget(parent), component_(new kv::emap::EmapComponent(spotFile, this)) {
    FitMapWindow();
}

void CEditEmapDialog::FitMapWindow() {
    component_->MoveWindow(rect());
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
    for (const auto& [button, panes] : kPanes)
        if (button == id) return panes;
    return 0;
}

const std::array<CEmapToolDialog::ButtonSpec, 10>& CEmapToolDialog::Buttons() {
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
    background_.load(QString::fromStdString(resFolder + "toolbottom.png"));
    const auto& specs = Buttons();
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const ButtonSpec& b = specs[i];
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("emapTool%1").arg(b.id));
        button->setToolTip(Tr(b.tip));
        const QString normal = QString::fromStdString(resFolder + b.image + ".png");
        if (QFile::exists(normal)) {
            QIcon icon(normal);
            icon.addFile(QString::fromStdString(resFolder + b.image + "over.png"), {}, QIcon::Active);
            icon.addFile(QString::fromStdString(resFolder + b.image + "down.png"), {}, QIcon::Selected);
            button->setIcon(icon);
            button->setAutoRaise(true);
        } else {
            // Without its pictures the button shows its tip as text; a layout button its number
            // of panes, which fits its place at the bar's end.
            button->setText(b.left >= 0 ? Tr(b.tip) : QString::number(PanesOf(b.id)));
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        }
        const int id = b.id;
        connect(button, &QToolButton::clicked, this, [this, id] { OnButton(id); });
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
    const int barWidth = width() > 0 ? width() : BarWidth(1920);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        QToolButton* b = buttons_[i];
        b->adjustSize();
        // A text button is wider than its 35-pixel place: the layout buttons keep their right end.
        const int w = b->icon().isNull() ? std::max(b->width(), 34) : 34;
        int left = LeftOf(specs[i], barWidth);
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
    if (!background_.isNull())
        p.drawPixmap(rect(), background_);
    else
        p.fillRect(rect(), QColor(64, 64, 64));
}

void CEmapToolDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        if (leaveFullScreen_) leaveFullScreen_();
        return;
    }
    QWidget::keyPressEvent(e);
}

void CEmapToolDialog::OnButton(int id) {
    kv::emap::EmapComponent& c = host_.Component();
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
