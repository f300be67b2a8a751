#pragma once
// The motion detection page: on/off, sensitivity, clearing time, the weekly schedule and, in
// the extended block, up to four detection areas drawn over the channel's live picture.
#include <QByteArray>
#include <array>

#include "deviceconfig/CParamPage.h"
#include "deviceconfig/RegionGeometry.h"
#include "deviceconfig/VideoDrawWindow.h"

class QCheckBox;
class QSpinBox;

namespace kv::cfg {

// The area editor: the live picture with the areas framed in red; the mouse draws them.
class RegionEditor : public VideoDrawWindow {
    Q_OBJECT
public:
    explicit RegionEditor(QWidget* parent = nullptr);

    RegionEditorModel& Model() { return model_; }
    const RegionEditorModel& Model() const { return model_; }
    // Whether the areas are drawn over the picture and the mouse edits them.
    void SetDrawing(bool on);
    bool Drawing() const { return drawing_; }
    void SetEditable(bool on) { editable_ = on; }
    // The owner changed the areas.
    void AreasChanged();

signals:
    // The operator changed the areas with the mouse.
    void edited();

protected:
    void PaintDrawing(QPainter& p, const QSize& size) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    bool Handles(const QMouseEvent* e) const;
    void MouseChanged();

    RegionEditorModel model_;
    bool drawing_ = false;
    bool editable_ = true;
};

class CMotionPage : public CParamPage {
    Q_OBJECT
public:
    // The extended block (type 29) with areas, or the plain one (type 5).
    CMotionPage(const PageSpec& spec, QWidget* parent = nullptr);

    void Fill(const QByteArray& block, int channel) override;
    bool TakeBlock(QByteArray& out) override;
    bool HasUnsavedEdits() const override;
    bool Extended() const { return extended_; }
    RegionEditor* Editor() const { return editor_; }
    QSpinBox* Sensitivity() const { return sensitivity_; }
    QPushButton* ClearButton() const { return clear_; }
    QPushButton* AllButton() const { return all_; }
    QCheckBox* DayFlag(int row) const { return flags_.at(static_cast<std::size_t>(row)); }
    // Leaving the page: the areas are no longer drawn and the live video goes back to the grid.
    void StopRegionDrawing();

protected:
    void hideEvent(QHideEvent* e) override;

private:
    int SensitivityOffset() const { return extended_ ? 14 : 8; }

    bool extended_ = false;
    QSpinBox* sensitivity_ = nullptr;
    int sensitivityShown_ = 1;
    QString clearShown_;  // the clearing time as filled: a value left as read goes back unchecked
    // Row 0 every day, then Sunday to Saturday: the rows' flag bytes (extended block only).
    std::array<QCheckBox*, 8> flags_{};
    std::array<bool, 8> flagsShown_{};
    RegionEditor* editor_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* all_ = nullptr;
    bool areasEdited_ = false;
    int videoChannel_ = -1;  // the channel whose video the editor shows
};

}  // namespace kv::cfg
