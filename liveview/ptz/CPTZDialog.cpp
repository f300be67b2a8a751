/*
 * Builds the PTZ page and turns its button presses into commands sent through the view. The
 * constructor creates one PngButton per kPtzButtons entry, plus the speed slider, the pad picture
 * and the lens labels. OnInitDialog then loads the pictures and sizes, and Place positions
 * everything from the client width, again on every resize. A press notification goes through
 * OnPngButton to OnButtonDown, which looks the button's code up in the table and sends it at the
 * slider's speed; a release sends PTZ_STOP. held_ remembers the pressed button so hideEvent can
 * send its stop.
 */
#include "liveview/ptz/CPTZDialog.h"

#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>

#include "skinlib/BrisoltMessages.h"
#include "skinlib/CBitmapSlider.h"
#include "platform/AppPaths.h"
#include "skinlib/PngButton.h"
#include "skinlib/WindowText.h"
#include "uikit/CRHYesNoToAllDialog.h"
#include "wire/PTZCommand.h"

namespace {

// A picture of the program's (the program folder's, else the one beside the program).
QString PtzAsset(const char* relative) {
    return QString::fromStdString(kv::FindAsset(relative));
}

// One row per button: its control id, the code its press sends, and its picture name.
struct PtzButtonSpec {
    int id;
    std::uint8_t code;
    const char* images;  // the picture's name; its _over and _down looks beside it
    bool lens;           // lens pictures end in N, U and D
};

// What each button sends. The lens rows' pictures do not follow their labels: the focus row
// shows the zoom pictures, the zoom row the focus pictures, and the iris row's left button the
// closing picture; what is sent is fixed by the code.
constexpr PtzButtonSpec kPtzButtons[] = {
    {CPTZDialog::IDC_UP, PTZ_UP, "up", false},
    {CPTZDialog::IDC_DOWN, PTZ_DOWN, "down", false},
    {CPTZDialog::IDC_LEFT, PTZ_LEFT, "left", false},
    {CPTZDialog::IDC_RIGHT, PTZ_RIGHT, "right", false},
    {CPTZDialog::IDC_UP_LEFT, PTZ_UP_LEFT, "sleftup", false},
    {CPTZDialog::IDC_UP_RIGHT, PTZ_UP_RIGHT, "srightup", false},
    {CPTZDialog::IDC_DOWN_LEFT, PTZ_DOWN_LEFT, "sleftbottom", false},
    {CPTZDialog::IDC_DOWN_RIGHT, PTZ_DOWN_RIGHT, "srightbottom", false},
    {CPTZDialog::IDC_FOCUS_LEFT, PTZ_FOCUS_NEAR, "ZoomAdd", true},
    {CPTZDialog::IDC_FOCUS_RIGHT, PTZ_FOCUS_FAR, "ZoomDel", true},
    {CPTZDialog::IDC_IRIS_LEFT, PTZ_IRIS_OPEN, "IrisDel", true},
    {CPTZDialog::IDC_IRIS_RIGHT, PTZ_IRIS_CLOSE, "IrisAdd", true},
    {CPTZDialog::IDC_ZOOM_LEFT, PTZ_ZOOM_IN, "FocusAdd", true},
    {CPTZDialog::IDC_ZOOM_RIGHT, PTZ_ZOOM_OUT, "FocusDel", true},
};

// The labels of the lens rows: the text and where it is drawn.
struct LensLabel {
    const char* text;
    int x, y;
};
constexpr unsigned kIconExclamation = 0x30;
constexpr int kLabelLeft = 85;  // where the rows' label statics stand
constexpr LensLabel kLabels[] = {
    {"FOCUS", kLabelLeft - 8, 156}, {"IRIS", kLabelLeft - 6, 196}, {"ZOOM", kLabelLeft - 6, 236}};

// A missing picture yields a 24 by 24 size, so the button keeps an area that can be clicked.
QSize PictureSize(const char* path) {
    const QImage img(PtzAsset(path));
    return img.isNull() ? QSize(24, 24) : img.size();
}

}  // namespace

CPTZDialog::CPTZDialog(QWidget* parent) : CDialog_Ex(parent, false) {
    setObjectName("CPTZDialog");
    QWidget* client = Client();
    client->setAutoFillBackground(true);
    QPalette pal = client->palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(kBackground));
    client->setPalette(pal);
    pad_ = new QLabel(client);
    pad_->setObjectName("ctl1362");
    // buttons_ is keyed by control id; Button, CodeOf, OnInitDialog and Place all reach the
    // buttons through it.
    for (const PtzButtonSpec& spec : kPtzButtons) {
        auto* b = new PngButton(client);
        b->setObjectName(QString("ctl%1").arg(spec.id));
        b->setFocusPolicy(Qt::NoFocus);
        buttons_[spec.id] = b;
        connect(b, &PngButton::pressNotify, this,
                [this](int phase, QWidget* button) { OnPngButton(phase, button); });
    }
    slider_ = new CBitmapSlider(client);
    slider_->setObjectName("ctl1289");
    slider_->SetDlgCtrlID(IDC_SPEED);
    // The slider's release only checks for a selected channel; presses read the speed themselves
    // through Speed().
    connect(slider_, &CBitmapSlider::sliderReleasedAt, this,
            [this](int id, int pos) { OnSliderMoved(id, pos); });
    slow_ = new QLabel(client);
    fast_ = new QLabel(client);
    QFont font("Noto Sans CJK SC");
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    // Labels are named ctl1095 onward in kLabels order: FOCUS 1095, IRIS 1096, ZOOM 1097.
    int id = 1095;
    for (const LensLabel& l : kLabels) {
        auto* label = new QLabel(QString::fromUtf8(l.text), client);
        label->setObjectName(QString("ctl%1").arg(id++));
        label->setFont(font);
        // Clicks pass through the labels to whatever lies under them.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->move(l.x, l.y);
    }
    OnInitDialog();
}

CPTZDialog::~CPTZDialog() = default;

bool CPTZDialog::OnInitDialog() {
    CDialog_Ex::OnInitDialog();
    SetWndStaticText(this);
    for (const PtzButtonSpec& spec : kPtzButtons) {
        // For "up" the pictures are res/up.png, res/up_over.png and res/up_down.png. A lens entry
        // such as "ZoomAdd" gives res/ZoomAddN.png, U.png and D.png. The normal picture doubles as
        // the fourth look.
        const QString base = QString("res/") + spec.images;
        const QString normal = base + (spec.lens ? "N.png" : ".png");
        const QString over = base + (spec.lens ? "U.png" : "_over.png");
        const QString down = base + (spec.lens ? "D.png" : "_down.png");
        PngButton* b = buttons_[spec.id];
        b->SetButtonImage(normal.toUtf8().constData(), over.toUtf8().constData(), down.toUtf8().constData(),
                          normal.toUtf8().constData());
        b->resize(PictureSize(normal.toUtf8().constData()));
    }
    slider_->SetBitmapChannel(427, 428);
    slider_->SetBitmapThumb(429, 430);
    slider_->DrawFocusRect(false);
    // A position between 0 and 100 fits the uint8_t speed the press and release casts it to.
    slider_->SetRange(0, 100);
    slider_->SetPos(kInitialSpeed);
    pad_->setPixmap(QPixmap(PtzAsset("res/bmp/462.png")));
    pad_->adjustSize();
    slow_->setPixmap(QPixmap(PtzAsset("res/bmp/432.png")));
    slow_->adjustSize();
    fast_->setPixmap(QPixmap(PtzAsset("res/bmp/431.png")));
    fast_->adjustSize();
    // The pad picture goes below its siblings, so the direction buttons placed over it stay
    // visible and clickable.
    pad_->lower();
    Place(Client()->width());
    update();
    return true;
}

void CPTZDialog::Place(int w) {
    // c is the x of the pad's middle column. With a client 200 wide, c = 87, so up and down stand
    // at x 87, left at 57 and right at 122.
    const int c = (w - 25) / 2;
    const std::pair<int, QPoint> at[] = {
        {IDC_UP, {c, 30}},
        {IDC_DOWN, {c, 93}},
        {IDC_LEFT, {c - 30, 57}},
        {IDC_RIGHT, {c + 35, 57}},
        {IDC_UP_LEFT, {c - 12, 47}},
        {IDC_UP_RIGHT, {c + 20, 47}},
        {IDC_DOWN_LEFT, {c - 12, 78}},
        {IDC_DOWN_RIGHT, {c + 20, 78}},
        {IDC_FOCUS_LEFT, {35, 148}},
        {IDC_FOCUS_RIGHT, {130, 148}},
        {IDC_IRIS_LEFT, {35, 188}},
        {IDC_IRIS_RIGHT, {130, 188}},
        {IDC_ZOOM_LEFT, {35, 226}},
        {IDC_ZOOM_RIGHT, {130, 226}},
    };
    for (const auto& [id, p] : at)
        buttons_[id]->move(p);
    // Centres the pad picture horizontally: with a width of 200 it stands at x 33.
    pad_->move((w - 133) / 2, 2);
    // The slider is centred, with the slow picture 15 px left of it and the fast picture 5 px past
    // its right end.
    const int sx = (w - slider_->width()) / 2;
    slider_->move(sx, 135);
    slow_->move(sx - 15, 134);
    fast_->move(sx + slider_->width() + 5, 134);
}

void CPTZDialog::resizeEvent(QResizeEvent* e) {
    CDialog_Ex::resizeEvent(e);
    Place(Client()->width());
}

PngButton* CPTZDialog::Button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

int CPTZDialog::Speed() const {
    return slider_->GetPos();
}

// A linear scan over the fourteen table entries. Any widget not in buttons_ gives -1.
int CPTZDialog::CodeOf(QWidget* button) const {
    for (const PtzButtonSpec& spec : kPtzButtons)
        if (Button(spec.id) == button) return spec.code;
    return -1;
}

int CPTZDialog::OnPngButton(int state, QWidget* button) {
    // Any state other than kPngButtonDown counts as a release.
    if (state == brisolt::kPngButtonDown)
        OnButtonDown(button);
    else
        OnButtonUp(button);
    return 0;
}

void CPTZDialog::OnButtonDown(QWidget* button) {
    // Without a view, or for a widget outside the table, no press is recorded and held_ keeps its
    // value.
    if (!view_) return;
    const int code = CodeOf(button);
    if (code < 0) return;
    held_ = button;
    const auto speed = static_cast<std::uint8_t>(Speed());
    // Nothing moves (nothing sent, or the device's answer is 0): the button drops its pressed
    // look once its press is handled (its release still sends the stop).
    QPointer<PngButton> b = qobject_cast<PngButton*>(button);
    // The QPointer skips a button destroyed before the answer arrives. The queued invoke makes
    // setDown run from the button's event loop after the current handling, not inside it.
    const auto release = [b] {
        if (b)
            QMetaObject::invokeMethod(
                b, [b] { b->setDown(false); }, Qt::QueuedConnection);
    };
    const auto answer = [release](int answered) {
        if (answered == 0) release();
    };
    if (kv::SendPTZCommand(*view_, static_cast<std::uint8_t>(code), speed, speed, answer) == 0) release();
}

void CPTZDialog::OnButtonUp(QWidget* button) {
    // Such a release sends nothing and leaves held_ as it was.
    if (!view_ || CodeOf(button) < 0) return;
    held_ = nullptr;
    const auto speed = static_cast<std::uint8_t>(Speed());
    // The stop carries the slider's speed at release time, not the one used at the press.
    kv::SendPTZCommand(*view_, PTZ_STOP, speed, speed);
}

int CPTZDialog::OnSliderMoved(int id, int /*pos*/) {
    // pos is unused. This handler only reports a missing channel selection; the next press reads
    // the speed itself.
    if (id != IDC_SPEED || !view_) return 0;
    _stVideoWindowInfo slot;
    if (!kv::SelectedChannel(*view_, slot)) {
        CRHYesNoToAllDialog box(false, this);
        box.ShowMessage(ConvertString(kv::kSelectDeviceText).c_str(), ConvertString("tips").c_str(),
                        kIconExclamation);
    }
    return 0;
}

void CPTZDialog::hideEvent(QHideEvent* e) {
    // A button held while the page goes away would never see its release: its stop goes now.
    if (held_) OnButtonUp(held_);
    CDialog_Ex::hideEvent(e);
}
