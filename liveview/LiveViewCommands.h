#pragma once
// The hub view's live commands that reach beyond the grid's model: layouts, pages, full screen
// and titles of the grid widget, manual snapshots and recordings of the selected window, and
// the pop-out video windows (up to 128, owned here, with the stream handed back to the grid or
// stopped when one closes). The view owns one and forwards its commands to it; the tool bars
// call it directly.
#include <QObject>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "liveview/LiveGrid.h"
#include "liveview/RecordingLossNotice.h"

class CChildWindow;
class CPreviewDialog;

namespace kv {

// A snapshot of a device channel into the snapshot folder of the current record drive. The
// folder is made and the picture written on the device's command worker (host.SnapshotFile is
// called there); the operator is told on the GUI thread where it went or why there is none,
// unless `owner` is gone by then or the device was deleted meanwhile.
void PostChannelSnapshot(ILiveViewHost& host, const QObject* owner, const DevicePoster& post, int channel);

// Starts (`on`) or stops the channel's manual recording on the device's command worker, where its
// writer opens and closes files on the record drive. On the GUI thread the operator is told of a
// refusal, then `shown` learns whether the channel records now; neither happens when `owner` is
// gone or the device was deleted meanwhile. The caller has asked the operator's right.
void PostManualRecord(ILiveViewHost& host, const QObject* owner, const DevicePoster& post, int channel,
                      bool on, std::function<void(bool recording)> shown);

// Whether the operator may take a manual snapshot (right capture) or start a manual recording
// (right local record); the check shows its refusal. The platform login asks no right here.
bool ManualRightGranted(ILiveViewHost& host, int right);

class LiveViewCommands : public QObject {
    Q_OBJECT
public:
    static constexpr int kPopoutSlots = 128;

    LiveViewCommands(CPreviewDialog& grid, ILiveViewHost& host, QObject* parent = nullptr);
    ~LiveViewCommands() override;

    CPreviewDialog& GridWindow() { return grid_; }
    LiveGrid& Grid();
    ILiveViewHost& Host() { return host_; }

    // --- Grid commands ---
    void OnLayout(int windows);
    void OnPrevPage();
    void OnNextPage();
    void EnterFullScreen();
    void ToggleChannelTitles();
    void ToggleDigitalZoom();
    void ToggleSound();
    void ToggleTalk();
    // The live commands by id (layouts, pages, zoom, sound, talk, the window menu's commands,
    // capture and record on the selected window); false for an id that is not one of them.
    bool OnCommand(int id);
    void TakeManualSnapshot();
    void StartManualRecord();
    void StopManualRecord();
    // A recording of the channel lost its record drive: a manual one (of that writer) is ended,
    // its marks go and the operator is told; a plan's one goes on, and the operator is told why
    // no drive takes its data.
    void OnRecordingLost(int deviceId, int channel, int type, const void* writer);

    // --- Pop-out windows ---
    // 1 when the channel shows in a pop-out: moved there when it plays, else started there.
    int OpenPopupVideo(CDevice* device, int deviceId, const std::string& deviceNumber, int channel,
                       const std::string& title);
    // A pop-out's close box (posted): the stream back to its grid window, or stopped.
    void OnPopupClosed(int deviceId, int channel);
    void CloseAllPopupVideos();
    // A deleted device's pop-outs close.
    void ClosePopupVideosOf(int deviceId);
    CChildWindow* Popout(int slot) const;

    // --- Outside surfaces (map panes, pop-outs, the parameter pages' pictures) ---
    // Holders of a channel's stream, by the name the hub's slots keep for them.
    static constexpr const char* kMapPane = "map pane";
    static constexpr const char* kPopout = "pop-out";
    static constexpr const char* kPagePreview = "page preview";
    // The holder takes the channel's stream onto its surface: moved there when it plays, else
    // opened there on the main stream. Until it lets go (ReleaseChannel) the stream is the
    // holder's: the stream watch and the reconnection act on its surface, the grid window
    // mirrors it. While another holder has the stream, this one shares it: its surface mirrors
    // that holder's (a stream that does not play is opened there). `shown` (on the GUI thread,
    // unless this is gone) learns whether the device did it.
    void PlayOnSurface(CDevice& device, int channel, SurfaceId surface, const char* holder,
                       std::function<void(bool shown)> shown = {});
    // The holder lets the channel go: a stream it had moves into the holder that shared it
    // first, else back to its grid window, or stops; one it shared plays on. Nothing when the
    // holder neither has nor shares the stream.
    void ReleaseChannel(int deviceId, int channel, const char* holder) { HandBack(deviceId, channel, holder); }

    // Runs work on the device's command worker (the other windows' device commands use it too).
    DevicePoster PosterFor(int deviceId);

private:
    void HandBack(int deviceId, int channel, const char* holder);
    // Starts or stops the selected window's manual recording; its mark follows the answer.
    void PostSelectedRecord(bool on);
    // Tells of a channel's lost recording in one notice with the others lost just before.
    void ShowLoss(const char* notice, const std::vector<std::string>& reasons, const std::string& label);

    CPreviewDialog& grid_;
    ILiveViewHost& host_;
    RecordingLossNotice lossNotice_;
    std::array<std::unique_ptr<CChildWindow>, kPopoutSlots> popouts_{};
};

}  // namespace kv
