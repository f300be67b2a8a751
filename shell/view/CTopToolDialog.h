#pragma once
// The top tool bar: the navigation column along the left edge of the main window. Ten picture
// buttons switch to the live preview and the electronic map, open the playback, configuration
// and help menus, the front settings, the user manager and the log, and minimise or close the
// program. The help menu also carries the language choice, the manual, the configuration export
// and import (handled here) and the about box.
#include <QImage>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "platform/WorkerThread.h"
#include "shell/view/TopToolMenus.h"
#include "uikit/CDialog_Ex.h"

class COrvikView;
namespace kv {
struct ImportResult;
}
class CWebctrl_xm;
class PngButton;

class CTopToolDialog : public CDialog_Ex {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 297;
    enum : int {
        IDC_PREVIEW = 1121,
        IDC_MAP = 1125,
        IDC_PLAYBACK = 1122,
        IDC_CONFIG = 1124,
        IDC_FRONT = 1353,
        IDC_USER = 1354,
        IDC_LOG = 1126,
        IDC_HELP = 1123,
        IDC_EXIT = 1038,
        IDC_MIN = 463,
        IDC_WEB_1375 = 1375,
        IDC_WEB_1376 = 1376,
    };
    static constexpr QSize kButtonSize{52, 56};

    explicit CTopToolDialog(COrvikView* view);
    ~CTopToolDialog() override;

    bool OnInitDialog() override;
    // Centres the column on the bar's height.
    void ArrangeButtons();
    PngButton* Button(int id) const;

    // The menus: shown at a screen point, the command chosen (0 for none). Tests replace it.
    using MenuTracker = std::function<int(const std::vector<kv::MenuItem>& items, QPoint at)>;
    void SetMenuTracker(MenuTracker tracker) { tracker_ = std::move(tracker); }
    // The file dialogs of the export and import: the path chosen, empty when cancelled.
    using FileChooser = std::function<QString(bool save)>;
    void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

    // The buttons' actions.
    void OnPreview();
    void OnMap();
    void OnPlayback();
    void OnConfig();
    void OnFront();
    void OnUser();
    void OnLog();
    void OnHelp();
    void OnExit();
    void OnMinimize();
    // A command chosen in one of the bar's menus.
    void OnMenuCommand(int command);
    bool MayMoveConfiguration();
    void OnExportConfig();
    // The archive is read and written on a worker of its own; the notices come back on the GUI
    // thread. While it runs the cursor shows it, and a second import is refused with a notice.
    void OnImportConfig();
    bool ImportRunning() const { return importing_; }

    CWebctrl_xm* WebControl(int id) const;
    void SetWebControl(std::unique_ptr<CWebctrl_xm> control);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    PngButton* ButtonAt(int k) const { return buttons_[k]; }
    void ShowMenu(const std::vector<kv::MenuItem>& items, PngButton* button, QPoint offset);
    int TrackWithQMenu(const std::vector<kv::MenuItem>& items, QPoint at);
    QString ChooseFile(bool save);
    void OnImportDone(const std::string& archive, const kv::ImportResult& result);

    COrvikView* view_;
    std::array<PngButton*, 10> buttons_{};
    std::array<std::unique_ptr<CWebctrl_xm>, 2> webControls_;
    QImage background_;
    MenuTracker tracker_;
    FileChooser chooser_;
    bool arranged_ = false;
    bool importing_ = false;
    // Last: stopped (it stops between pieces) before the members above go.
    kv::WorkerThread importer_{"config import"};
};
