/*
 * Builds a parameter page's controls from its PageSpec and moves values between a device block and
 * those controls. Fill keeps the block padded to the spec's size, decodes it with FillPage into
 * filled_ and puts each value into its control; TakeBlock reads the controls back, checks them
 * with CheckValues and encodes them with SavePage over a copy of the kept block. Save emits that
 * copy and remembers what was sent and what it was edited on. SaveAnswered, LateAnswer and
 * SaveAnsweredElsewhere then refill from what the device holds and decide, through EndWithHeld and
 * SaveEnded, what the operator is told. The filling_ flag keeps the list signals raised during a
 * fill from acting as operator picks.
 */
#include "deviceconfig/CParamPage.h"

#include <algorithm>
#include <cstring>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "skinlib/WindowText.h"
#include "uikit/DayScheduleEditor.h"

namespace kv::cfg {
namespace {

// A write the device gave no answer to: it may still carry it out.
constexpr const char* kNoAnswerInTime = "the device did not answer in time";

// Kinds shown as a check box: any nonzero filled number shows as checked, and a save writes 1 or
// 0.
bool IsCheck(FieldKind k) {
    return k == FieldKind::Check || k == FieldKind::InvertedCheck || k == FieldKind::Bit ||
           k == FieldKind::DigitFlag;
}

// A choice the operator picks from a list (a state shown as text is a read-only line).
bool IsList(const Field& f) {
    return f.kind == FieldKind::Choice && !f.asText;
}

}  // namespace

QString Tr(const char* key) {
    return ConvertString(QString::fromUtf8(key));
}

QLabel* CParamPage::Heading(const char* text) {
    auto* label = new QLabel(Tr(text), this);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

// Every field, hidden ones included, gets exactly one widget pushed in field order, so widgets_[i]
// always belongs to spec_.fields[i]; PutFilled, TakeBlock and the rest index and cast by that
// rule.
CParamPage::CParamPage(const PageSpec& spec, QWidget* parent) : QWidget(parent), spec_(spec) {
    auto* outer = new QVBoxLayout(this);
    auto* title = new QLabel(Tr(spec_.title), this);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    outer->addWidget(title);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("note"));
    note_->setWordWrap(true);
    note_->hide();
    outer->addWidget(note_);
    auto* form = form_ = new QFormLayout;
    // Edits set scheduleEdited_, which TakeBlock and HasUnsavedEdits use so that an untouched
    // schedule goes back byte for byte as read.
    const auto addSchedule = [&] {
        schedule_ = new uikit::DayScheduleEditor(this);
        schedule_->setMaximumWidth(480);
        if (spec_.scheduleHeading) form->addRow(Heading(spec_.scheduleHeading));
        form->addRow(schedule_);
        connect(schedule_, &uikit::DayScheduleEditor::Edited, this, [this] { scheduleEdited_ = true; });
    };
    // The list is disabled and only ever holds the one channel Fill was given, shown counting from
    // 1 (channel 0 shows "1").
    if (spec_.channelList) {
        channelList_ = new QComboBox(this);
        channelList_->setObjectName(QStringLiteral("channel select"));
        channelList_->setEnabled(false);
        channelList_->setMaximumWidth(320);
        form->addRow(Tr("channel select"), channelList_);
    }
    QHBoxLayout* row = nullptr;  // the row of the last field, for the fields beside it
    for (const Field& field : spec_.fields) {
        QWidget* w = nullptr;
        // The order of these tests matters: a Choice with asText is not a list, has no bar, and so
        // becomes a line edit that PutFilled fills with the entry's text.
        if (IsCheck(field.kind)) {
            w = new QCheckBox(field.text ? Tr(field.text) : QString(), this);
        } else if (IsList(field)) {
            auto* box = new QComboBox(this);
            for (const char* entry : field.entries)
                box->addItem(Tr(entry));
            box->setMaximumWidth(320);
            w = box;
        } else if (field.bar) {
            auto* bar = new QProgressBar(this);
            bar->setRange(static_cast<int>(field.min), static_cast<int>(field.max));
            bar->setMaximumWidth(320);
            w = bar;
        } else {
            auto* edit = new QLineEdit(this);
            edit->setMaximumWidth(320);
            // Passwords and keys are not shown to whoever looks over the operator's shoulder.
            if (std::strstr(field.label, "password") || std::strstr(field.label, "key "))
                edit->setEchoMode(QLineEdit::Password);
            if (field.maxChars > 0) edit->setMaxLength(field.maxChars);
            w = edit;
        }
        w->setObjectName(QString::fromUtf8(field.label));
        // Editable only when neither the field nor the whole page is read-only; SetDeviceLimits
        // may grey it later.
        w->setEnabled(!field.readOnly && !spec_.readOnly);
        widgets_.push_back(w);
        if (field.hidden) {
            // Carried through a save with the block, never shown.
            w->hide();
            continue;
        }
        // A beside field joins the previous shown field's row, before its trailing stretch; only
        // the first field of a row gets a heading, a caption and an entry in rows_. A beside field
        // with no earlier row starts one of its own.
        if (field.beside && row) {
            row->insertWidget(row->count() - 1, w);
        } else {
            if (field.heading) form->addRow(Heading(field.heading));
            auto* holder = new QWidget(this);
            row = new QHBoxLayout(holder);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(w);
            row->addStretch();
            form->addRow(Tr(CaptionOf(field)), holder);
            rows_[w] = holder;
        }
        // spinMax is read here as applying to a line edit: the widget is cast to one.
        if (field.spinMax > 0) AddSpin(row, static_cast<QLineEdit*>(w), field.spinMax);
        if (field.hint) row->insertWidget(row->count() - 1, new QLabel(Tr(field.hint), this));
        // widgets_.size() - 1 is this field's index, so with scheduleAfter 3 the editor goes right
        // after the fourth field's row. A hidden field never reaches this test.
        if (spec_.scheduleOffset >= 0 && static_cast<int>(widgets_.size()) - 1 == spec_.scheduleAfter)
            addSchedule();
    }
    // When the field at scheduleAfter is hidden or no field has that index, the loop placed no
    // editor, so it goes under all the fields.
    if (spec_.scheduleOffset >= 0 && !schedule_) addSchedule();
    outer->addLayout(form);
    // Connected only once every widget exists, because a list's fills target may be a later field.
    for (std::size_t i = 0; i < spec_.fields.size(); ++i) {
        const Field& field = spec_.fields[i];
        if (!IsList(field)) continue;
        auto* box = static_cast<QComboBox*>(widgets_[i]);
        // During a fill PutChoiceFields is skipped, since Fill puts every value itself; which rows
        // are shown is updated either way.
        connect(box, &QComboBox::currentIndexChanged, this, [this, i] {
            if (!filling_) PutChoiceFields(i);
            ShowFieldsInUse();
            // A pick offers the save; a fill's own selection does not.
            if (spec_.saveOnlyWhenChanged && !filling_) save_->show();
        });
        const int target = field.fills ? FieldIndexOf(spec_, field.fills) : -1;
        if (target < 0) continue;
        // The operator's pick only: a fill from the device's block leaves the text as read.
        auto* edit = qobject_cast<QLineEdit*>(widgets_[static_cast<std::size_t>(target)]);
        // An empty fill text, or a pick past fillTexts, leaves the line as it is: with fillTexts
        // {"80", ""}, entry 0 writes "80" and entry 1 keeps the current text.
        connect(box, &QComboBox::activated, this, [edit, texts = field.fillTexts](int index) {
            if (edit && index >= 0 && static_cast<std::size_t>(index) < texts.size() && *texts[index])
                edit->setText(QString::fromUtf8(texts[static_cast<std::size_t>(index)]));
        });
    }
    extra_ = new QVBoxLayout;
    outer->addLayout(extra_);
    auto* buttons = new QHBoxLayout;
    refresh_ = new QPushButton(Tr("refresh"), this);
    save_ = new QPushButton(Tr(spec_.saveText), this);
    save_->setObjectName(QStringLiteral("save"));
    // Shown on an editable page; on a read-only page only when disabledSave asks for it, and then
    // greyed.
    save_->setVisible(!spec_.readOnly || spec_.disabledSave);
    save_->setEnabled(!spec_.readOnly);
    buttons->addWidget(refresh_);
    buttons->addWidget(save_);
    buttons->addStretch();
    outer->addLayout(buttons);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    outer->addWidget(status_);
    outer->addStretch();
    connect(save_, &QPushButton::clicked, this, &CParamPage::Save);
    // The refresh asks for the channel the page was last filled with (-1 before any fill).
    connect(refresh_, &QPushButton::clicked, this, [this] { emit refreshRequested(channel_); });
}

// Each arrow re-reads the text, so typed values are stepped too.
void CParamPage::AddSpin(QHBoxLayout* row, QLineEdit* edit, int max) {
    // Text that is not a number restarts at 0; otherwise the result is clamped: with max 10, "10"
    // up stays 10, "0" down stays 0 and "abc" up gives 0.
    const auto step = [edit, max](int by) {
        bool ok = false;
        const int now = edit->text().toInt(&ok);
        edit->setText(QString::number(std::clamp(ok ? now + by : 0, 0, max)));
    };
    auto* up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    up->setObjectName(edit->objectName() + QStringLiteral(" up"));
    auto* down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    down->setObjectName(edit->objectName() + QStringLiteral(" down"));
    connect(up, &QToolButton::clicked, this, [step] { step(1); });
    connect(down, &QToolButton::clicked, this, [step] { step(-1); });
    // Inserted before the row's trailing stretch, so the arrows follow the edit.
    row->insertWidget(row->count() - 1, up);
    row->insertWidget(row->count() - 1, down);
}

// Exact label match, first one wins; -1 when no field has the label.
int CParamPage::FieldIndex(const char* label) const {
    for (std::size_t i = 0; i < spec_.fields.size(); ++i)
        if (qstrcmp(spec_.fields[i].label, label) == 0) return static_cast<int>(i);
    return -1;
}

QString CParamPage::StatusText() const {
    return status_->text();
}

void CParamPage::PutFilled(std::size_t i) {
    const Field& field = spec_.fields[i];
    if (IsCheck(field.kind)) {
        static_cast<QCheckBox*>(widgets_[i])->setChecked(filled_[i].number != 0);
    } else if (IsList(field)) {
        const auto it = std::find(field.codes.begin(), field.codes.end(), filled_[i].number);
        // A code the list does not know selects nothing and goes back as it came.
        static_cast<QComboBox*>(widgets_[i])
            ->setCurrentIndex(it == field.codes.end() ? -1 : int(it - field.codes.begin()));
    } else if (field.asText) {
        // A code missing from codes, or one past entries, shows as its number: code 7 with no
        // entry shows "7".
        const auto it = std::find(field.codes.begin(), field.codes.end(), filled_[i].number);
        const auto entry = static_cast<std::size_t>(it - field.codes.begin());
        shown_[i] = it != field.codes.end() && entry < field.entries.size()
                        ? Tr(field.entries[entry])
                        : QString::number(filled_[i].number);
        static_cast<QLineEdit*>(widgets_[i])->setText(shown_[i]);
    } else if (auto* bar = qobject_cast<QProgressBar*>(widgets_[i])) {
        // A number outside the field's range shows at the nearer end instead of being rejected by
        // the bar.
        bar->setValue(static_cast<int>(std::clamp<std::int64_t>(filled_[i].number, field.min, field.max)));
    } else {
        // shown_ keeps the exact text so TakeBlock can tell an untouched line and skip parsing it.
        shown_[i] = QString::fromStdString(FieldText(field, filled_[i]));
        auto* edit = static_cast<QLineEdit*>(widgets_[i]);
        // The limit is for typing: a longer text the device holds is shown whole and goes back
        // as read.
        if (field.maxChars > 0)
            edit->setMaxLength(std::max<int>(field.maxChars, static_cast<int>(shown_[i].size())));
        edit->setText(shown_[i]);
    }
}

void CParamPage::Fill(const QByteArray& block, int channel) {
    // Resizing pads with zeros or cuts to blockSize, so every offset the spec uses lies inside the
    // block: a 10-byte read for a 16-byte spec gains six zero bytes.
    block_ = block;
    block_.resize(static_cast<qsizetype>(spec_.blockSize), '\0');
    channel_ = channel;
    // Set for the whole fill so that setCurrentIndex on the lists neither puts choice fields nor
    // shows the save button.
    filling_ = true;
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(block_.constData()), spec_.blockSize);
    filled_ = FillPage(spec_, bytes);
    shown_.assign(filled_.size(), QString());
    for (std::size_t i = 0; i < filled_.size(); ++i)
        PutFilled(i);
    if (channelList_) {
        channelList_->clear();
        channelList_->addItem(QString::number(channel + 1));
        channelList_->setCurrentIndex(0);
    }
    if (schedule_) {
        // Row 0 is every day, then Sunday to Saturday.
        uikit::ScheduleBytes rows{};
        const auto* at = reinterpret_cast<const std::uint8_t*>(block_.constData()) + spec_.scheduleOffset;
        for (int row = 0; row < uikit::kScheduleRows; ++row) {
            // In the block the weekdays come first, 8 bytes each, then the every-day row: row 0
            // reads bytes 56 to 63 from scheduleOffset, row 1 bytes 0 to 7, row 7 bytes 48 to 55.
            const std::uint8_t* seg = at + (row == 0 ? 7 : row - 1) * 8;
            std::copy(seg, seg + 8, rows[static_cast<std::size_t>(row)].begin());
        }
        schedule_->SetSchedule(rows);
        scheduleEdited_ = false;
    }
    status_->clear();
    ShowFieldsInUse();
    // Hidden until the operator picks in a list; the fill's own selections do not count.
    if (spec_.saveOnlyWhenChanged) save_->hide();
    filling_ = false;
}

std::vector<FieldValue> CParamPage::ChosenValues() const {
    // Starts from filled_, resized to one value per field so a page not yet filled still yields
    // values; a list with nothing selected keeps its filled value.
    std::vector<FieldValue> values = filled_;
    values.resize(spec_.fields.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Field& field = spec_.fields[i];
        if (!IsList(field)) continue;
        const int index = static_cast<QComboBox*>(widgets_[i])->currentIndex();
        if (index >= 0) values[i].number = field.codes[static_cast<std::size_t>(index)];
    }
    return values;
}

void CParamPage::PutChoiceFields(std::size_t choice) {
    // Before the first fill filled_ is empty and there is nothing to put back.
    if (filled_.size() != spec_.fields.size()) return;
    const std::vector<FieldValue> values = ChosenValues();
    for (std::size_t i = 0; i < spec_.fields.size(); ++i) {
        const Field& field = spec_.fields[i];
        // Only fields whose when names this list, and that apply under the new choice, are
        // refilled.
        if (field.when && qstrcmp(field.when, spec_.fields[choice].label) == 0 &&
            FieldApplies(spec_, i, values))
            PutFilled(i);
    }
}

void CParamPage::ShowFieldsInUse() {
    const std::vector<FieldValue> values = ChosenValues();
    for (std::size_t i = 0; i < spec_.fields.size(); ++i) {
        const Field& field = spec_.fields[i];
        // Hidden fields stay hidden, and fields without a when are always shown.
        if (!field.when || field.hidden) continue;
        const bool applies = FieldApplies(spec_, i, values);
        widgets_[i]->setVisible(applies);
        // A field that owns a form row hides the whole row with its caption; a beside field hides
        // only itself.
        if (const auto it = rows_.find(widgets_[i]); it != rows_.end()) form_->setRowVisible(it->second, applies);
    }
}

bool CParamPage::TakeBlock(QByteArray& out) {
    // Starts from the filled values, so skipped fields go back exactly as read.
    std::vector<FieldValue> values = filled_;
    const std::vector<FieldValue> chosen = ChosenValues();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Field& field = spec_.fields[i];
        // A field the current choices put out of use, or one only shown, is neither checked
        // nor written.
        if (field.readOnly || spec_.readOnly || !FieldApplies(spec_, i, chosen)) continue;
        if (IsCheck(field.kind)) {
            values[i].number = static_cast<QCheckBox*>(widgets_[i])->isChecked() ? 1 : 0;
        } else if (IsList(field)) {
            const int index = static_cast<QComboBox*>(widgets_[i])->currentIndex();
            if (index >= 0) values[i].number = field.codes[static_cast<std::size_t>(index)];
        } else {
            const QString text = static_cast<QLineEdit*>(widgets_[i])->text();
            // Unchanged text is not parsed again: the filled value goes back as read.
            if (text == shown_[i]) continue;
            if (!ParseFieldText(field, text.toStdString(), values[i])) {
                ShowStatus(Tr("invalid value") + QStringLiteral(": ") + Tr(CaptionOf(field)), true);
                widgets_[i]->setFocus();
                return false;
            }
        }
    }
    // Checked against filled_ as well as the new values, so a rule can depend on what the device
    // held.
    const FieldProblem problem = CheckValues(spec_, values, filled_);
    // An alone problem shows its text by itself in a box; otherwise the status line names the
    // field's caption after the text.
    if (problem.field >= 0 && problem.alone) {
        ShowBox(Tr(problem.text), QMessageBox::NoIcon, true);
        widgets_[static_cast<std::size_t>(problem.field)]->setFocus();
        return false;
    }
    if (problem.field >= 0) {
        ShowStatus(Tr(problem.text) + QStringLiteral(": ") +
                       Tr(CaptionOf(spec_.fields[static_cast<std::size_t>(problem.field)])),
                   true);
        widgets_[static_cast<std::size_t>(problem.field)]->setFocus();
        return false;
    }
    // The kept block is the base, so bytes no field covers go back unchanged.
    out = block_;
    if (schedule_ && scheduleEdited_) {
        const uikit::ScheduleBytes rows = schedule_->Schedule();
        auto* at = reinterpret_cast<std::uint8_t*>(out.data()) + spec_.scheduleOffset;
        for (int row = 0; row < uikit::kScheduleRows; ++row) {
            const auto& seg = rows[static_cast<std::size_t>(row)];
            std::copy(seg.begin(), seg.end(), at + (row == 0 ? 7 : row - 1) * 8);
        }
    }
    int bad = -1;
    // SavePage reports the first field it could not write through bad; that field's refusal goes
    // in a box with its own icon, otherwise the status line names it.
    if (!SavePage(spec_, values, std::span(reinterpret_cast<std::uint8_t*>(out.data()), spec_.blockSize),
                  &bad)) {
        const Field& field = spec_.fields[static_cast<std::size_t>(bad)];
        if (field.refusal)
            ShowBox(Tr(field.refusal), static_cast<QMessageBox::Icon>(field.refusalIcon), true);
        else
            ShowStatus(Tr("invalid value") + QStringLiteral(": ") + Tr(CaptionOf(field)), true);
        widgets_[static_cast<std::size_t>(bad)]->setFocus();
        return false;
    }
    return true;
}

bool CParamPage::HasUnsavedEdits() const {
    // A page never filled has nothing to compare against.
    if (block_.isEmpty()) return false;
    if (schedule_ && scheduleEdited_) return true;
    const std::vector<FieldValue> chosen = ChosenValues();
    for (std::size_t i = 0; i < filled_.size(); ++i) {
        const Field& field = spec_.fields[i];
        // Disabled fields, including those greyed by SetDeviceLimits, and fields out of use under
        // the current choices never count as edits.
        if (!widgets_[i]->isEnabled() || !FieldApplies(spec_, i, chosen)) continue;
        if (IsCheck(field.kind)) {
            if (static_cast<QCheckBox*>(widgets_[i])->isChecked() != (filled_[i].number != 0)) return true;
        } else if (IsList(field)) {
            if (chosen[i].number != filled_[i].number) return true;
        } else if (static_cast<QLineEdit*>(widgets_[i])->text() != shown_[i]) {
            return true;
        }
    }
    return false;
}

void CParamPage::SetDeviceLimits(const DeviceLimits& limits) {
    for (std::size_t i = 0; i < spec_.fields.size(); ++i) {
        const Field& field = spec_.fields[i];
        if (field.readOnly || spec_.readOnly) continue;
        // A null reason means the device can use the field.
        const char* why = FieldUnavailable(field, limits);
        widgets_[i]->setEnabled(why == nullptr);
        const QString reason = why ? Tr(why) : QString();
        widgets_[i]->setToolTip(reason);
        if (auto* box = qobject_cast<QCheckBox*>(widgets_[i])) {
            const QString own = field.text ? Tr(field.text) : QString();
            // The reason is added to a check box's own text: "audio" with reason "not supported"
            // reads "audio (not supported)"; with no own text the reason stands alone.
            box->setText(reason.isEmpty() ? own : own.isEmpty() ? reason : own + QStringLiteral(" (") + reason + ')');
        }
    }
}

void CParamPage::SetNote(const QString& text) {
    note_->setText(text);
    note_->setVisible(!text.isEmpty());
}

QString CParamPage::NoteText() const {
    return note_->text();
}

void CParamPage::Save() {
    QByteArray out;
    if (!TakeBlock(out)) return;
    // Kept for EndWithHeld, which compares the read-back against the sent bytes and the block they
    // were edited on, and for LateAnswer's channel check.
    sent_ = out;
    sentFrom_ = block_;
    sentChannel_ = channel_;
    // This save's outcome is told on its own: an earlier one's text and late answer are done.
    awaitingLate_ = false;
    status_->clear();
    if (box_) box_->hide();
    // Values that passed the checks have been applied, whatever the device answers: the
    // outcome is told, and another pick offers the button again.
    if (spec_.saveOnlyWhenChanged) save_->hide();
    emit saveRequested(out, channel_);
}

void CParamPage::SaveAnswered(WriteAnswer answer, const QList<QByteArray>& held) {
    if (answer == WriteAnswer::NoAnswer) {
        // The device may still carry the write out: the values stay as sent until it answers.
        awaitingLate_ = true;
        SaveEnded(false, kNoAnswerInTime);
        return;
    }
    EndWithHeld(held, answer == WriteAnswer::Taken, false);
}

void CParamPage::LateAnswer(const QList<QByteArray>& held) {
    // A late answer counts only while this page's write is still unanswered, carries blocks, and
    // the page still shows the channel that was written.
    if (!awaitingLate_ || held.isEmpty() || channel_ != sentChannel_) return;
    awaitingLate_ = false;
    EndWithHeld(held, false, true);
}

void CParamPage::SaveAnsweredElsewhere(WriteAnswer answer) {
    awaitingLate_ = false;
    // Set around SaveEnded so a success does not refill this page with bytes sent to another
    // device.
    elsewhere_ = true;
    SaveEnded(answer == WriteAnswer::Taken, answer == WriteAnswer::NoAnswer ? kNoAnswerInTime : nullptr);
    elsewhere_ = false;
}

void CParamPage::EndWithHeld(const QList<QByteArray>& held, bool taken, bool late) {
    // The page shows what the device holds now, whatever the write's answer said.
    heldRead_ = !held.isEmpty();
    // FillingAfterSave lets the fill under way be told apart from a refresh.
    fillingAfterSave_ = true;
    if (heldRead_) FillBlocks(held, channel_);
    fillingAfterSave_ = false;
    // A write the device did not confirm was carried out when every byte it changed reads back
    // as sent (a "no" may be the library's wait ending); after no answer at all, also a write
    // that changed nothing.
    bool holds = !taken && heldRead_ && sent_.size() == sentFrom_.size() && block_.size() == sent_.size() &&
                 (late || sent_ != sentFrom_);
    // Example: sentFrom_ {1,2,3}, sent_ {1,5,3}, read back {1,5,9}: the one changed byte reads 5
    // as sent, so the write holds; byte 2 was not changed by the save, so its 9 does not count.
    for (qsizetype i = 0; holds && i < sent_.size(); ++i)
        holds = sent_[i] == sentFrom_[i] || block_[i] == sent_[i];
    // A taken write gets a null text here and so tells the page's success text.
    SaveEnded(taken || holds, holds ? "the device answered late and holds the values shown" : nullptr);
    heldRead_ = false;
}

void CParamPage::SaveEnded(bool ok, const char* text) {
    // What the device took is what the page now holds; a later save compares against it.
    if (ok && !heldRead_ && !elsewhere_ && sent_.size() == block_.size()) {
        fillingAfterSave_ = true;
        Fill(sent_, channel_);
        fillingAfterSave_ = false;
    }
    // Every failed write is told: the operator would otherwise take it for saved.
    Tell(Tr(text ? text : ok ? spec_.successText : "updated fialure"), "tips", QMessageBox::NoIcon, !ok);
}

void ShowMessageBox(QMessageBox*& box, QWidget* parent, const QString& text, const char* caption,
                    QMessageBox::Icon icon) {
    // Not modal: the window stays usable while the box is up; a newer message replaces the
    // text of the one shown.
    if (!box) {
        box = new QMessageBox(parent);
        box->setObjectName(QStringLiteral("message"));
        box->setWindowModality(Qt::NonModal);
        box->setStandardButtons(QMessageBox::Ok);
        box->button(QMessageBox::Ok)->setText(Tr("OK"));
    }
    box->setWindowTitle(Tr(caption));
    box->setIcon(icon);
    box->setText(text);
    box->show();
    box->raise();
}

void CParamPage::Tell(const QString& text, const char* caption, QMessageBox::Icon icon, bool failure) {
    // The status line always carries the message; the box or toldAside comes on top of it.
    ShowStatus(text, failure);
    if (aside_)
        emit toldAside(text, failure);
    else
        ShowMessageBox(box_, this, text, caption, icon);
}

void CParamPage::SetBusy(bool busy) {
    // A read-only page keeps its save button greyed when no longer busy.
    save_->setEnabled(!busy && !spec_.readOnly);
    refresh_->setEnabled(!busy);
}

void CParamPage::ShowStatus(const QString& text, bool failure) {
    status_->setStyleSheet(failure ? QStringLiteral("color: #b00000") : QStringLiteral("color: #006000"));
    status_->setText(text);
}

}  // namespace kv::cfg
