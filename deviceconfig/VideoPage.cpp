/*
 * Builds the video parameter page on the generic CParamPage fields: four colour sliders with
 * edits, the encoding of one of two streams at a time, and a live preview. Fill reads both streams
 * into read_ (as the device holds them) and working_ (as edited); switching streams checks the
 * shown stream and takes it into working_, and TakeBlock writes the colours and both streams into
 * the outgoing block. Colour changes go to the device as the operator makes them, through colours_
 * and paced by pace_; the preview's window is requested while the page is shown.
 */
#include "deviceconfig/VideoPage.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <vector>

#include "media/widgets/VideoSurfaceWidget.h"
#include "wire/DeviceParams.h"

namespace kv::cfg {
namespace {

// A decimal number typed into an edit; -1 for anything else.
int Number(const QLineEdit* edit) {
    bool ok = false;
    // Callers run NumbersTakenIn first, so a parse failure is reported before any value is read.
    const int v = edit->text().trimmed().toInt(&ok);
    return ok ? v : -1;
}

bool HoldsNumber(const QLineEdit* edit) {
    bool ok = false;
    edit->text().trimmed().toInt(&ok);
    return ok;
}

// Language-table keys and object names of the colour rows, in row order; index k also indexes
// sliders_ and colourEdits_.
constexpr const char* kColourKeys[4] = {"brightness", "hue", "saturation", "constrast"};

}  // namespace

CVideoParamDialog::CVideoParamDialog(QWidget* parent) : CParamPage(*PageForType(PARAM_VIDEO), parent) {
    // A longer name is cut to what the block's field holds.
    if (auto* name = qobject_cast<QLineEdit*>(FieldWidget(FieldIndex("channel name")))) name->setMaxLength(47);
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;

    // The four colours: a slider and an edit each, written to the device as they move.
    auto* colours = new QGridLayout;
    for (int k = 0; k < 4; ++k) {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setRange(0, 255);
        slider->setTickInterval(20);
        slider->setTickPosition(QSlider::TicksBelow);
        slider->setMinimumWidth(220);
        slider->setObjectName(QStringLiteral("%1 slider").arg(QString::fromUtf8(kColourKeys[k])));
        auto* edit = new QLineEdit(this);
        edit->setMaximumWidth(56);
        edit->setObjectName(QString::fromUtf8(kColourKeys[k]));
        colours->addWidget(new QLabel(Tr(kColourKeys[k]), this), k, 0);
        colours->addWidget(slider, k, 1);
        colours->addWidget(edit, k, 2);
        sliders_[static_cast<std::size_t>(k)] = slider;
        colourEdits_[static_cast<std::size_t>(k)] = edit;
        // Slider moves and typed edits both send the colours at once; textEdited fires only for
        // operator typing, not for setText from ShowColours.
        connect(slider, &QSlider::valueChanged, this, [this, k] { OnColourSlider(k); });
        connect(edit, &QLineEdit::textEdited, this, [this, k] { OnColourEdit(k); });
    }
    left->addLayout(colours);

    // The encoding of the stream chosen in "stream type".
    auto* encoding = new QGridLayout;
    auto addRow = [&](int row, const char* key, QWidget* w, QLabel* range = nullptr) {
        encoding->addWidget(new QLabel(Tr(key), this), row, 0);
        encoding->addWidget(w, row, 1);
        if (range) encoding->addWidget(range, row, 2);
        w->setObjectName(QString::fromUtf8(key));
    };
    streamType_ = new QComboBox(this);
    streamType_->addItem(Tr("first stream"));
    streamType_->addItem(Tr("second stream"));
    encodeType_ = new QComboBox(this);
    encodeType_->addItems({QStringLiteral("MPEG4"), QStringLiteral("H264")});
    // The devices encode H264 only, and the block has no field for it: shown, not chosen.
    encodeType_->setEnabled(false);
    videoSize_ = new QComboBox(this);
    streamMode_ = new QComboBox(this);
    streamMode_->addItems({QStringLiteral("VBR"), QStringLiteral("CBR")});
    frameRate_ = new QLineEdit(this);
    quantization_ = new QLineEdit(this);
    iFrame_ = new QLineEdit(this);
    bitRate_ = new QLineEdit(this);
    frameRateRange_ = new QLabel(this);
    bitRateRange_ = new QLabel(this);
    for (QWidget* w : std::initializer_list<QWidget*>{streamType_, encodeType_, videoSize_, streamMode_, frameRate_,
                                                       quantization_, iFrame_, bitRate_})
        w->setMaximumWidth(160);
    addRow(0, "stream type", streamType_);
    addRow(1, "encode type", encodeType_);
    addRow(2, "video size", videoSize_);
    addRow(3, "stream mode", streamMode_);
    addRow(4, "frame rate", frameRate_, frameRateRange_);
    addRow(5, "quantization coefficient", quantization_);
    addRow(6, "I frame interval", iFrame_, new QLabel(QStringLiteral("(1-116)"), this));
    addRow(7, "stream", bitRate_, bitRateRange_);
    left->addLayout(encoding);
    columns->addLayout(left);

    // The preview frame: the channel's live video while the page is shown.
    auto* right = new QVBoxLayout;
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setStyleSheet(QStringLiteral("QFrame { border: 1px solid black; background: black; }"));
    frame->setFixedSize(354, 290);
    preview_ = new kv::VideoSurfaceWidget(frame);
    preview_->setObjectName(QStringLiteral("preview"));
    // The surface sits 1 pixel inside the 354 x 290 frame so the border stays visible around a 352
    // x 288 picture.
    preview_->setGeometry(1, 1, 352, 288);
    right->addWidget(frame);
    default_ = new QPushButton(Tr("default"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(default_);
    buttons->addStretch();
    right->addLayout(buttons);
    right->addStretch();
    columns->addLayout(right);
    columns->addStretch();
    Extra()->addLayout(columns);

    connect(streamType_, &QComboBox::currentIndexChanged, this, &CVideoParamDialog::OnStreamTypeChange);
    connect(videoSize_, &QComboBox::currentIndexChanged, this, &CVideoParamDialog::OnVideoSizeChange);
    connect(default_, &QPushButton::clicked, this, &CVideoParamDialog::OnDefault);
}

void CVideoParamDialog::FillBlocks(const QList<QByteArray>& blocks, int channel) {
    // hd_ is set only when a second block is given and IsHdBaseBlock accepts it.
    hd_ = blocks.size() > 1 && IsHdBaseBlock(Bytes(blocks[1]));
    // A preview running for another channel is released before Fill, while Channel() still names
    // that channel.
    if (previewOn_ && channel != Channel()) ShowPreview(false);
    Fill(blocks.front(), channel);
    // Requested again with the channel the page holds after Fill, if the page is on screen.
    ShowPreview(isVisible());
}

void CVideoParamDialog::Fill(const QByteArray& block, int channel) {
    CParamPage::Fill(block, channel);
    // filling_ keeps the slider, edit and stream-type handlers from treating values put on screen
    // as operator edits.
    filling_ = true;
    const QByteArray& kept = Block();
    for (int s = 0; s < 2; ++s)
        read_[static_cast<std::size_t>(s)] = working_[static_cast<std::size_t>(s)] = ReadStream(Bytes(kept), s);
    frameRateRange_->setText(QString::fromLatin1(FrameRateRangeText(hd_)));
    // The size list depends on hd_, so it is rebuilt on every fill.
    videoSize_->clear();
    for (const char* entry : VideoSizeEntries(hd_))
        videoSize_->addItem(QString::fromLatin1(entry));
    {
        // Blocked so OnStreamTypeChange does not run; ShowStream(0) then sets shown_.
        const QSignalBlocker block(streamType_);
        streamType_->setCurrentIndex(0);
    }
    encodeType_->setCurrentIndex(1);
    ShowStream(0);
    const Colours c = ReadColours(Bytes(kept));
    ShowColours(c);
    colours_.Reset(c);
    filling_ = false;
}

Colours CVideoParamDialog::KeptColours() const {
    return ReadColours(Bytes(Block()));
}

void CVideoParamDialog::ShowStream(int stream) {
    // filling_ is saved and restored rather than cleared, so a call from Fill keeps the outer
    // guard.
    const bool was = filling_;
    filling_ = true;
    shown_ = stream;
    const StreamValues& v = working_[static_cast<std::size_t>(stream)];
    videoSize_->setCurrentIndex(VideoSizeEntry(v.sizeCode, hd_));
    streamMode_->setCurrentIndex(StreamModeEntry(v.mode));
    // TakeStream treats an edit as typed only when its text differs from these recorded texts.
    shownTexts_ = {QString::number(v.frameRate), QString::number(v.quantization), QString::number(v.iFrameInterval),
                   QString::number(v.bitRate)};
    frameRate_->setText(shownTexts_[0]);
    quantization_->setText(shownTexts_[1]);
    iFrame_->setText(shownTexts_[2]);
    bitRate_->setText(shownTexts_[3]);
    // Called directly because setCurrentIndex emits nothing when the index does not change.
    OnVideoSizeChange(videoSize_->currentIndex());
    filling_ = was;
}

void CVideoParamDialog::ShowColours(const Colours& c) {
    const bool was = filling_;
    filling_ = true;
    for (std::size_t k = 0; k < 4; ++k) {
        sliders_[k]->setValue(c[k]);
        colourEdits_[k]->setText(QString::number(c[k]));
    }
    filling_ = was;
}

void CVideoParamDialog::OnVideoSizeChange(int index) {
    // Entry 3 is the 720P size, which has its own bit-rate range text.
    bitRateRange_->setText(QString::fromLatin1(BitRateRangeText(index == 3)));
}

void CVideoParamDialog::Refuse(QLineEdit* edit) {
    // The message comes first, then focus returns to the edit with its text selected for retyping.
    Tell(Tr("parameter error"), "tips", QMessageBox::NoIcon, true);
    edit->setFocus();
    edit->selectAll();
}

bool CVideoParamDialog::NumbersTakenIn(bool focus) {
    // In the page's order: the colours, the OSD positions, then the shown stream's encoding.
    std::vector<QLineEdit*> edits(colourEdits_.begin(), colourEdits_.end());
    for (std::size_t i = 0; i < Spec().fields.size(); ++i)
        if (Spec().fields[i].kind == FieldKind::Number)
            edits.push_back(static_cast<QLineEdit*>(FieldWidget(static_cast<int>(i))));
    edits.insert(edits.end(), {frameRate_, quantization_, iFrame_, bitRate_});
    // Only the first edit that does not hold an integer is reported.
    for (QLineEdit* edit : edits) {
        if (HoldsNumber(edit)) continue;
        Tell(Tr("Please enter an integer."), "tips", QMessageBox::Warning, true);
        if (focus) {
            edit->setFocus();
            edit->selectAll();
        }
        return false;
    }
    return true;
}

bool CVideoParamDialog::TakeStream(bool check) {
    StreamValues& v = working_[static_cast<std::size_t>(shown_)];
    const StreamValues& asRead = read_[static_cast<std::size_t>(shown_)];
    const std::array<QLineEdit*, 4> edits = {frameRate_, quantization_, iFrame_, bitRate_};
    std::array<bool, 4> typed{};
    // E.g. a frame rate shown as 25 and still reading 25 keeps working_'s value and is not
    // checked.
    for (std::size_t i = 0; i < 4; ++i)
        typed[i] = edits[i]->text() != shownTexts_[i];
    const int sizeEntry = videoSize_->currentIndex();
    const int size = VideoSizeToWrite(sizeEntry, asRead.sizeCode);
    VideoForm form;
    form.colours = {0, 0, 0, 0};
    form.hd = hd_;
    form.is720p = sizeEntry == 3;
    form.frameRate = typed[0] ? Number(frameRate_) : v.frameRate;
    form.iFrameInterval = typed[2] ? Number(iFrame_) : v.iFrameInterval;
    form.bitRate = typed[3] ? Number(bitRate_) : v.bitRate;
    form.checkFrameRate = typed[0];
    form.checkIFrameInterval = typed[2];
    // A new size may take the bit rate out of its range.
    form.checkBitRate = typed[3] || size != v.sizeCode;
    // Quantization is not part of VideoForm and is checked here against 0-255.
    const int quantization = typed[1] ? Number(quantization_) : v.quantization;
    // With check false nothing is refused and the typed numbers are taken as they stand.
    if (check) {
        switch (FirstRefusal(form)) {
            case VideoCheck::FrameRate:
                Refuse(frameRate_);
                return false;
            case VideoCheck::IFrameInterval:
                Refuse(iFrame_);
                return false;
            case VideoCheck::BitRate:
                Refuse(bitRate_);
                return false;
            default:
                break;
        }
        if (quantization < 0 || quantization > 255) {
            Refuse(quantization_);
            return false;
        }
    }
    // working_ changes only after every check passes, so a refused switch leaves the stream's
    // values as they were.
    v.frameRate = form.frameRate;
    v.quantization = quantization;
    v.iFrameInterval = form.iFrameInterval;
    v.bitRate = form.bitRate;
    v.sizeCode = size;
    v.mode = StreamModeToWrite(streamMode_->currentIndex(), asRead.mode);
    return true;
}

void CVideoParamDialog::OnStreamTypeChange(int index) {
    // Ignored while filling, when the combo reports the stream already shown, or when it is
    // cleared (-1).
    if (filling_ || index == shown_ || index < 0) return;
    if (!NumbersTakenIn(true) || !TakeStream(true)) {
        // The shown stream keeps the screen until its values are right.
        const QSignalBlocker block(streamType_);
        streamType_->setCurrentIndex(shown_);
        return;
    }
    ShowStream(index);
}

bool CVideoParamDialog::TakeBlock(QByteArray& out) {
    // A block of any other size was never filled from the device, so nothing is taken.
    if (Block().size() != static_cast<qsizetype>(kVideoBlockSize)) return false;
    if (!NumbersTakenIn(true)) return false;
    // The colour edits first (hue, saturation, brightness, contrast), then the encoding.
    VideoForm colours;
    for (std::size_t k = 0; k < 4; ++k)
        colours.colours[k] = Number(colourEdits_[k]);
    // Only the colours are checked here; the stream checks run in TakeStream.
    colours.checkFrameRate = colours.checkIFrameInterval = colours.checkBitRate = false;
    // Maps each colour refusal to the edit to focus; kHue and the others index colourEdits_.
    static const std::pair<VideoCheck, int> kEdits[] = {
        {VideoCheck::Hue, kHue}, {VideoCheck::Saturation, kSaturation}, {VideoCheck::Brightness, kBrightness},
        {VideoCheck::Contrast, kContrast}};
    const VideoCheck bad = FirstRefusal(colours);
    for (const auto& [check, k] : kEdits)
        if (bad == check) {
            Refuse(colourEdits_[static_cast<std::size_t>(k)]);
            return false;
        }
    if (!TakeStream(true)) return false;
    // The generic fields go into `out` first; the colours and both streams then overwrite their
    // parts.
    if (!CParamPage::TakeBlock(out)) return false;
    Colours fromSliders{};
    for (std::size_t k = 0; k < 4; ++k)
        fromSliders[k] = sliders_[k]->value();
    // Sliders the operator never moved give the block's colours back as they came.
    WriteColours(Bytes(out), fromSliders);
    // Set when either stream's size differs from the one read; SaveEnded reads it.
    sizeChanged_ = false;
    for (int s = 0; s < 2; ++s) {
        WriteStream(Bytes(out), s, working_[static_cast<std::size_t>(s)]);
        sizeChanged_ = sizeChanged_ || working_[static_cast<std::size_t>(s)].sizeCode !=
                                           read_[static_cast<std::size_t>(s)].sizeCode;
    }
    return true;
}

void CVideoParamDialog::SaveEnded(bool ok, const char* text) {
    // Taken before the page shows what the device holds since (the size the save changed).
    const bool reboot = ok && sizeChanged_;
    sizeChanged_ = false;
    if (reboot) {
        // The new video size takes effect once the device restarts.
        CParamPage::SaveEnded(ok, text);
        Tell(Tr("have an effect after reboot"), "tips", QMessageBox::NoIcon, false);
        return;
    }
    CParamPage::SaveEnded(ok, text);
}

void CVideoParamDialog::OnColourSlider(int k) {
    // Runs only for operator moves; ShowColours and OnColourEdit set filling_ before calling
    // setValue.
    if (filling_) return;
    const bool was = filling_;
    filling_ = true;
    colourEdits_[static_cast<std::size_t>(k)]->setText(QString::number(sliders_[static_cast<std::size_t>(k)]->value()));
    filling_ = was;
    Colours c{};
    for (std::size_t i = 0; i < 4; ++i)
        c[i] = sliders_[i]->value();
    // All four slider values are offered, not just the moved one.
    OfferColours(c);
}

void CVideoParamDialog::OnColourEdit(int k) {
    if (filling_) return;
    // The operator is typing in this edit: the message leaves the cursor where it is.
    if (!NumbersTakenIn(false)) return;
    Colours c{};
    // Any colour outside 0-255 stops the whole offer and leaves the slider where it was.
    for (std::size_t i = 0; i < 4; ++i) {
        c[i] = Number(colourEdits_[i]);
        if (c[i] < 0 || c[i] > 255) {
            Tell(Tr("parameter error"), "tips", QMessageBox::NoIcon, true);
            return;
        }
    }
    {
        const bool was = filling_;
        filling_ = true;
        // Only this edit's slider follows, with filling_ set so OnColourSlider does not offer
        // again.
        sliders_[static_cast<std::size_t>(k)]->setValue(c[static_cast<std::size_t>(k)]);
        filling_ = was;
    }
    OfferColours(c);
}

void CVideoParamDialog::OfferColours(const Colours& c) {
    // No colours are sent until a full-size block has been filled.
    if (Block().size() != static_cast<qsizetype>(kVideoBlockSize)) return;
    // A write starts only when colours_.Offer hands back colours to send.
    if (const auto next = colours_.Offer(c)) SendColours(*next);
}

void CVideoParamDialog::SendColours(const Colours& c) {
    // The write carries the whole block as last filled, with only the colours replaced.
    QByteArray copy = Block();
    WriteColours(Bytes(copy), c);
    // Times the write so ColourWriteEnded can hold its end until pace_ has passed.
    sentAt_.start();
    emit colourWriteRequested(copy, Channel());
}

void CVideoParamDialog::ColourWriteEnded(bool ok) {
    // A result arriving while no write is running is ignored.
    if (!colours_.Busy()) return;
    // Without a timed send the write counts as already paced; if pace_ were 300 ms and 120 ms were
    // spent, the end would wait 180 ms.
    const auto spent = std::chrono::milliseconds(sentAt_.isValid() ? sentAt_.elapsed() : pace_.count());
    if (spent >= pace_) {
        FinishColourWrite(ok);
        return;
    }
    // The write counts as running until its pace has passed; the page may be gone by then.
    QPointer<CVideoParamDialog> self = this;
    QTimer::singleShot(pace_ - spent, this, [self, ok] {
        if (self) self->FinishColourWrite(ok);
    });
}

void CVideoParamDialog::FinishColourWrite(bool ok) {
    const std::optional<Colours> written = colours_.InFlight();
    // Nothing to finish when colours_ has no write running.
    if (!written) return;
    // Only colours the device accepted reach the kept block, so later saves carry them.
    if (ok) WriteColours(Bytes(KeptBlock()), *written);
    // A defaults write that itself ended confirms the restore, on success only.
    if (restoring_ && *restoring_ == *written) {
        restoring_.reset();
        if (ok) Tell(Tr("restore success"), "tips", QMessageBox::NoIcon, false);
    }
    if (!ok) ShowStatus(Tr("updated fialure"), true);
    // Colours that waited behind this write are sent at once.
    if (const auto next = colours_.Finished(ok)) {
        SendColours(*next);
    } else if (restoring_ && colours_.Held() == restoring_) {
        // The defaults waited behind this write and the device holds them already.
        restoring_.reset();
        Tell(Tr("restore success"), "tips", QMessageBox::NoIcon, false);
    }
}

void CVideoParamDialog::OnDefault() {
    if (Block().size() != static_cast<qsizetype>(kVideoBlockSize)) return;
    // The defaults depend on hd_ and on the first stream's size as read.
    const Colours d = DefaultVideoColours(hd_, read_[0].sizeCode);
    ShowColours(d);
    // The kept block takes them even when the device refuses them.
    WriteColours(Bytes(KeptBlock()), d);
    // Written even when the device is thought to hold them already.
    if (!colours_.Busy()) colours_.Reset(std::nullopt);
    // Marks the defaults whose write, when it ends, confirms the restore.
    restoring_ = d;
    OfferColours(d);
}

void CVideoParamDialog::ShowPreview(bool on) {
    // Nothing changes when the preview is already as asked or the page has no channel yet.
    if (on == previewOn_ || Channel() < 0) return;
    previewOn_ = on;
    // The preview's surface id is sent when on, 0 when off.
    emit channelWindowWanted(Channel(), on ? preview_->Id() : 0);
}

void CVideoParamDialog::showEvent(QShowEvent* e) {
    CParamPage::showEvent(e);
    // The preview starts only once a full block has been filled; FillBlocks starts it otherwise.
    if (Block().size() == static_cast<qsizetype>(kVideoBlockSize)) ShowPreview(true);
}

void CVideoParamDialog::hideEvent(QHideEvent* e) {
    CParamPage::hideEvent(e);
    // Hiding always releases the channel's window.
    ShowPreview(false);
}

}  // namespace kv::cfg
