#pragma once
// The video parameter page: the channel's picture colours (written to the device as the
// operator moves them), its name and OSD items, the encoding of its two streams, and a preview
// of its live video. The name and OSD lines come from the page's field bindings; the rest is
// the page's own.
#include <QByteArray>
#include <QElapsedTimer>
#include <chrono>
#include <array>
#include <optional>

#include "deviceconfig/CParamPage.h"
#include "deviceconfig/LatestValueWriter.h"
#include "deviceconfig/VideoParamRules.h"
#include "media/MediaTypes.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace kv {
class VideoSurfaceWidget;
}

namespace kv::cfg {

class CVideoParamDialog : public CParamPage {
    Q_OBJECT
public:
    explicit CVideoParamDialog(QWidget* parent = nullptr);

    // blocks: the video block, then the device's basic block (its version says high-definition).
    void FillBlocks(const QList<QByteArray>& blocks, int channel) override;
    void Fill(const QByteArray& block, int channel) override;
    bool TakeBlock(QByteArray& out) override;
    void SaveEnded(bool ok, const char* text = nullptr) override;

    bool HighDefinition() const { return hd_; }
    QSlider* ColourSlider(int k) const { return sliders_[static_cast<std::size_t>(k)]; }
    QLineEdit* ColourEdit(int k) const { return colourEdits_[static_cast<std::size_t>(k)]; }
    QComboBox* StreamType() const { return streamType_; }
    QComboBox* VideoSize() const { return videoSize_; }
    QComboBox* StreamMode() const { return streamMode_; }
    QComboBox* EncodeType() const { return encodeType_; }
    QLineEdit* FrameRate() const { return frameRate_; }
    QLineEdit* Quantization() const { return quantization_; }
    QLineEdit* IFrameInterval() const { return iFrame_; }
    QLineEdit* BitRate() const { return bitRate_; }
    QLabel* FrameRateRange() const { return frameRateRange_; }
    QLabel* BitRateRange() const { return bitRateRange_; }
    QPushButton* DefaultButton() const { return default_; }
    kv::VideoSurfaceWidget* Preview() const { return preview_; }
    // The colours the device is known to hold (the kept block's first four bytes).
    Colours KeptColours() const;
    bool ColourWriteBusy() const { return colours_.Busy(); }
    // Colour writes start at most this often (a device answers faster than a slider moves);
    // values moved meanwhile wait, the latest going next.
    void SetColourWritePace(std::chrono::milliseconds pace) { pace_ = pace; }

public slots:
    // The answer to the last colourWriteRequested.
    void ColourWriteEnded(bool ok);

signals:
    // Writes the block with new colours; ColourWriteEnded must follow. One is in flight at most.
    void colourWriteRequested(const QByteArray& block, int channel);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void OnColourSlider(int k);
    void OnColourEdit(int k);
    void OnStreamTypeChange(int index);
    void OnVideoSizeChange(int index);
    void OnDefault();
    void OfferColours(const Colours& c);
    void SendColours(const Colours& c);
    void FinishColourWrite(bool ok);
    void ShowColours(const Colours& c);
    void ShowStream(int stream);
    // The shown encoding edits into the working record of the shown stream; false (with the
    // refusal shown) for a value out of its range that the operator typed.
    bool TakeStream(bool check);
    void Refuse(QLineEdit* edit);
    // Whether every number edit of the page holds a whole number; else the first that does not
    // is told ("Please enter an integer.") and, with `focus`, focused with its text selected.
    bool NumbersTakenIn(bool focus);
    void ShowPreview(bool on);

    std::array<QSlider*, 4> sliders_{};
    std::array<QLineEdit*, 4> colourEdits_{};
    QComboBox* streamType_ = nullptr;
    QComboBox* encodeType_ = nullptr;
    QComboBox* videoSize_ = nullptr;
    QComboBox* streamMode_ = nullptr;
    QLineEdit* frameRate_ = nullptr;
    QLineEdit* quantization_ = nullptr;
    QLineEdit* iFrame_ = nullptr;
    QLineEdit* bitRate_ = nullptr;
    QLabel* frameRateRange_ = nullptr;
    QLabel* bitRateRange_ = nullptr;
    QPushButton* default_ = nullptr;
    kv::VideoSurfaceWidget* preview_ = nullptr;

    bool hd_ = false;
    bool filling_ = false;  // the page puts values into its controls: no handler runs
    std::optional<Colours> restoring_;  // the default colours, until their write has ended
    std::array<StreamValues, 2> read_{};     // as the block came
    std::array<StreamValues, 2> working_{};  // with the operator's edits
    int shown_ = 0;                          // the stream on screen
    std::array<QString, 4> shownTexts_;      // the encoding edits' texts as put there
    bool sizeChanged_ = false;
    bool previewOn_ = false;
    LatestValueWriter<Colours> colours_;
    std::chrono::milliseconds pace_{100};
    QElapsedTimer sentAt_;
};

}  // namespace kv::cfg
