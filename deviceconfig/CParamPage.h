#pragma once
// One parameter page drawn from its field bindings: a line per field, save and refresh, and a
// line of its own for what the operator is told (saved, refused, failed).
#include <QByteArray>
#include <QList>
#include <QMessageBox>
#include <QWidget>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "deviceconfig/ParamBridge.h"
#include "deviceconfig/ParamFields.h"

class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QLineEdit;
class QLabel;
class QPushButton;
class QVBoxLayout;
namespace uikit {
class DayScheduleEditor;
}

namespace kv::cfg {

// A language-table key as the operator reads it.
QString Tr(const char* key);
// Shows `text` in a message box that is not modal, with its caption (a language-table key)
// and icon; `box` is made on first use and reused for every later message.
void ShowMessageBox(QMessageBox*& box, QWidget* parent, const QString& text, const char* caption,
                    QMessageBox::Icon icon);

// A block's bytes as the wire code reads and writes them.
inline std::span<const std::uint8_t> Bytes(const QByteArray& b) {
    return {reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size())};
}
inline std::span<std::uint8_t> Bytes(QByteArray& b) {
    return {reinterpret_cast<std::uint8_t*>(b.data()), static_cast<std::size_t>(b.size())};
}

class CParamPage : public QWidget {
    Q_OBJECT
public:
    CParamPage(const PageSpec& spec, QWidget* parent = nullptr);

    const PageSpec& Spec() const { return spec_; }
    virtual void Fill(const QByteArray& block, int channel);
    // The blocks of the page's show operation in the order read; a page of one block takes
    // the last one.
    virtual void FillBlocks(const QList<QByteArray>& blocks, int channel) { Fill(blocks.back(), channel); }
    const QByteArray& Block() const { return block_; }
    int Channel() const { return channel_; }
    QWidget* FieldWidget(int index) const { return widgets_[static_cast<std::size_t>(index)]; }
    int FieldIndex(const char* label) const;
    QString StatusText() const;
    QPushButton* SaveButton() const { return save_; }
    uikit::DayScheduleEditor* Schedule() const { return schedule_; }

    // The block as the operator edited it; false, with the refusal shown, for a value the
    // field cannot take. A page with controls of its own adds their part (or refuses) around it.
    virtual bool TakeBlock(QByteArray& out);
    // Whether the operator changed anything since the page was filled or saved.
    virtual bool HasUnsavedEdits() const;
    // Greys the fields the device cannot use, each with the reason.
    void SetDeviceLimits(const DeviceLimits& limits);
    // A line under the title saying what the page stands for (empty: none).
    void SetNote(const QString& text);
    QString NoteText() const;

public slots:
    // Sends the page's block; the status line and box of an earlier save are cleared.
    void Save();
    // The device's answer to the page's write, then the blocks it holds since (empty when they
    // could not be read): the page shows those and tells the outcome through SaveEnded. A write
    // that got no answer keeps the values on screen and is told so; LateAnswer may follow.
    void SaveAnswered(WriteAnswer answer, const QList<QByteArray>& held);
    // The blocks the device holds once it answered again after the page's write got no answer:
    // the page shows them and tells whether the write was carried out. Nothing when a later
    // save was sent since, or when the page shows another channel now.
    void LateAnswer(const QList<QByteArray>& held);
    // The answer to the page's write to a device whose pages the window no longer shows: the
    // outcome is told, nothing is filled.
    void SaveAnsweredElsewhere(WriteAnswer answer);
    // Tells a save's outcome: `text` in place of the page's success text or "updated fialure".
    virtual void SaveEnded(bool ok, const char* text = nullptr);
    // Whether the fill under way shows what the device holds after the page's own save.
    bool FillingAfterSave() const { return fillingAfterSave_; }
    // The page's block could not be read (the window says why).
    virtual void ReadFailed() {}
    void SetBusy(bool busy);
    void ShowStatus(const QString& text, bool failure);
    // A message the operator must not miss: a message box with its caption (language-table
    // key) and icon, not modal, and the page's status line. While told aside, toldAside in
    // place of the box.
    void Tell(const QString& text, const char* caption, QMessageBox::Icon icon, bool failure);
    // While set, messages go to the status line and toldAside, not into a box: the window that
    // shows the page is closed.
    void SetTellingAside(bool aside) { aside_ = aside; }

public:
    // The page's message box, nullptr until the first message (tests and the control socket).
    QMessageBox* MessageBox() const { return box_; }
    // A message box captioned "tips" with this text and icon (the status line tells it too).
    void ShowBox(const QString& text, QMessageBox::Icon icon, bool failure = false) {
        Tell(text, "tips", icon, failure);
    }

signals:
    void saveRequested(const QByteArray& block, int channel);
    // A message told while the page tells aside (SetTellingAside).
    void toldAside(const QString& text, bool failure);
    void refreshRequested(int channel);
    // The page shows the channel's live video in its own window (surface id), or gives it back
    // to the live grid (0). Every page with a picture (video, motion, mask) asks through this.
    void channelWindowWanted(int channel, unsigned surface);

protected:
    // Room under the fields for a page's own controls.
    QVBoxLayout* Extra() const { return extra_; }
    // The block as the page keeps it, for a page that writes parts of it on its own.
    QByteArray& KeptBlock() { return block_; }

private:
    QLabel* Heading(const char* text);
    // Up and down arrows beside a number edit, stepping it by one within [0, max].
    void AddSpin(QHBoxLayout* row, QLineEdit* edit, int max);
    // The fields' values with each choice as the operator now has it.
    std::vector<FieldValue> ChosenValues() const;
    // Shows the rows of the fields in use with the current choices only.
    void ShowFieldsInUse();
    // Shows the blocks the device holds after the page's write (nothing when they could not be
    // read) and tells the outcome: taken, carried out late, or failed. `late`: the write got no
    // answer before.
    void EndWithHeld(const QList<QByteArray>& held, bool taken, bool late);
    // Puts field i's filled value into its control.
    void PutFilled(std::size_t i);
    // The operator chose in list `choice`: the fields that choice brings into use show the
    // values of the page's copy of the block (what was typed in them before goes).
    void PutChoiceFields(std::size_t choice);

    PageSpec spec_;
    std::vector<QWidget*> widgets_;
    std::vector<QString> shown_;  // the text each line showed when filled
    std::vector<FieldValue> filled_;
    QByteArray block_;
    QByteArray sent_;
    QByteArray sentFrom_;  // the block the sent values were edited on
    int sentChannel_ = -1;
    int channel_ = -1;
    QLabel* status_ = nullptr;
    QMessageBox* box_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QVBoxLayout* extra_ = nullptr;
    QFormLayout* form_ = nullptr;
    uikit::DayScheduleEditor* schedule_ = nullptr;
    QComboBox* channelList_ = nullptr;
    std::map<QWidget*, QWidget*> rows_;  // a field's widget to its form row
    bool scheduleEdited_ = false;  // untouched, the schedule goes back as read
    bool heldRead_ = false;        // the page was just filled from the device after a write
    bool awaitingLate_ = false;    // the page's write got no answer; the device may still take it
    bool elsewhere_ = false;       // the answer is another device's than the one shown
    bool aside_ = false;
    bool fillingAfterSave_ = false;
    bool filling_ = false;  // the page puts a block's values into its controls
};

}  // namespace kv::cfg
