/*
 * Builds the bar's ten picture buttons from the kv::kTopToolButtons table and connects each one,
 * by its index, to one action. The same index links a button to its tooltip, images, position and
 * id. Menu buttons go through ShowMenu, which calls the replaceable tracker_ and hands the chosen
 * command to OnMenuCommand. Export and import are handled here, and every other command goes to
 * the view. Export runs on the GUI thread under a wait cursor. Import runs on the importer_ worker
 * and posts its result back to OnImportDone, with importing_ and the busy cursor set in between.
 */
#include "shell/view/CTopToolDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include "platform/AppPaths.h"
#include "platform/GuiDispatcher.h"
#include "platform/Log.h"
#include "shell/COrvikApp.h"
#include "program/SkinEngine.h"
#include "shell/accounts/NoticeBox.h"
#include "shell/config/ConfigArchive.h"
#include "shell/view/COrvikView.h"
#include "shell/view/CWebctrl_xm.h"
#include "shell/view/ConfigWindowsHost.h"
#include "shell/view/PanelRegistry.h"
#include "shell/view/ViewCommandIds.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/PngButton.h"
#include "skinlib/WindowText.h"

namespace {

// These are the notice style and the answer used for the overwrite question; any answer other than
// kIdYes cancels the export.
constexpr unsigned kYesNoExclamation = 0x34;
constexpr int kIdYes = 6;

// Builds a relative resource path with a backslash separator: base "map" with suffix "_over" gives
// "res\map_over.png".
std::string ImagePath(const char* base, const char* suffix) {
    return std::string("res\\") + base + suffix + ".png";
}

// Recursive: an item with command 0 becomes a submenu filled from its own submenu list. Any other
// item becomes an action that carries its command in data(), which TrackWithQMenu reads back. An
// item is checkable only when it starts checked.
void AddItems(QMenu& menu, const std::vector<kv::MenuItem>& items) {
    for (const kv::MenuItem& item : items) {
        const QString text = ConvertString(QString::fromStdString(item.text));
        if (item.command == 0) {
            QMenu* sub = menu.addMenu(text);
            AddItems(*sub, item.submenu);
            continue;
        }
        QAction* a = menu.addAction(text);
        a->setData(item.command);
        a->setCheckable(item.checked);
        a->setChecked(item.checked);
    }
}

}  // namespace

CTopToolDialog::CTopToolDialog(COrvikView* view) : CDialog_Ex(view, false), view_(view) {
    setObjectName("CTopToolDialog");
    // The bar's picture shows through its client area.
    Client()->setAutoFillBackground(false);
    // Buttons are created in table order, so buttons_[k] always pairs with kv::kTopToolButtons[k].
    // Each button is named ctl<id> and is a child of the client area, which owns it.
    for (std::size_t k = 0; k < kv::kTopToolButtons.size(); ++k) {
        const kv::TopToolButton& b = kv::kTopToolButtons[k];
        auto* button = new PngButton(Client());
        button->setObjectName(QStringLiteral("ctl%1").arg(b.id));
        button->resize(kButtonSize);
        buttons_[k] = button;
    }
    // actions[k] is connected to buttons_[k], so reordering either this list or the table changes
    // which button runs which action.
    const std::array<void (CTopToolDialog::*)(), 10> actions = {
        &CTopToolDialog::OnPreview, &CTopToolDialog::OnMap,   &CTopToolDialog::OnPlayback,
        &CTopToolDialog::OnConfig,  &CTopToolDialog::OnFront, &CTopToolDialog::OnUser,
        &CTopToolDialog::OnLog,     &CTopToolDialog::OnHelp,  &CTopToolDialog::OnExit,
        &CTopToolDialog::OnMinimize};
    for (std::size_t k = 0; k < actions.size(); ++k)
        connect(buttons_[k], &QAbstractButton::clicked, this, actions[k]);
    // Both slots start with the default control; SetWebControl can swap in another control that
    // has the same id.
    webControls_[0] = std::make_unique<CWebctrl_xm>(IDC_WEB_1375);
    webControls_[1] = std::make_unique<CWebctrl_xm>(IDC_WEB_1376);
    // These are the default hooks, the real QMenu and file dialogs; SetMenuTracker and
    // SetFileChooser replace them.
    tracker_ = [this](const std::vector<kv::MenuItem>& items, QPoint at) {
        return TrackWithQMenu(items, at);
    };
    chooser_ = [this](bool save) { return ChooseFile(save); };
    // Runs last because it positions, skins and gives images to buttons that must already exist.
    OnInitDialog();
}

CTopToolDialog::~CTopToolDialog() {
    // Waits up to five seconds for a running import to stop before the members it uses are
    // destroyed.
    importer_.Stop(std::chrono::seconds(5));
    // If the import was still marked running, OnImportDone never ran, so its busy cursor is popped
    // here to keep the override-cursor stack balanced.
    if (importing_) QApplication::restoreOverrideCursor();
}

// The base's own set-up is not run: the bar draws its picture over the whole client area.
bool CTopToolDialog::OnInitDialog() {
    SetWndStaticText(this);
    for (std::size_t k = 0; k < buttons_.size(); ++k)
        buttons_[k]->setToolTip(ConvertString(QString::fromUtf8(kv::kTopToolButtons[k].tip)));
    // Every button but the minimise button goes to the skin engine.
    for (std::size_t k = 0; k + 1 < buttons_.size(); ++k)
        SkinEngine::Attach(buttons_[k]);
    // These are the first positions, used before any arrangement by height.
    const auto initial = kv::InitialButtonColumn();
    for (std::size_t k = 0; k < buttons_.size(); ++k) {
        buttons_[k]->move(initial[k].x, initial[k].y);
        const char* base = kv::kTopToolButtons[k].imageBase;
        const std::string normal = ImagePath(base, ""), over = ImagePath(base, "_over");
        // The normal image fills three of the four image slots, and the _over image fills the
        // second.
        buttons_[k]->SetButtonImage(normal.c_str(), normal.c_str(), over.c_str(), normal.c_str());
    }
    // This is a null image when the asset is missing; paintEvent then fills dark grey instead.
    background_ = QImage(QString::fromStdString(kv::FindAsset("res/Topbottom.png")));
    // Until this is set, resizeEvent leaves the buttons where the constructor put them.
    arranged_ = true;
    return true;
}

void CTopToolDialog::ArrangeButtons() {
    // One position per button, computed from the client area's current height.
    const auto pos = kv::ArrangeButtonColumn(Client()->height());
    for (std::size_t k = 0; k < buttons_.size(); ++k)
        buttons_[k]->move(pos[k].x, pos[k].y);
}

void CTopToolDialog::resizeEvent(QResizeEvent* e) {
    CDialog_Ex::resizeEvent(e);
    if (arranged_) ArrangeButtons();
}

// Paints on the dialog itself, stretching the picture over its whole rect; the client area has no
// background fill, so the picture shows through.
void CTopToolDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!background_.isNull())
        p.drawImage(rect(), background_);
    else
        p.fillRect(rect(), QColor(40, 40, 40));
}

// Enter or Escape leave the full-screen view.
void CTopToolDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        view_->Panels().SetFullScreen(false);
        view_->RedrawView();
        e->accept();
        return;
    }
    CDialog_Ex::keyPressEvent(e);
}

// Linear search of the table; returns nullptr for an id that is not in it, such as the web control
// ids.
PngButton* CTopToolDialog::Button(int id) const {
    for (std::size_t k = 0; k < buttons_.size(); ++k)
        if (kv::kTopToolButtons[k].id == id) return buttons_[k];
    return nullptr;
}

// --- Buttons ---

void CTopToolDialog::OnPreview() {
    view_->OnCommand(kv::ID_CLOSE_FRONT_SET);
}

void CTopToolDialog::OnMap() {
    // A refused right has already been told to the operator by the check, so this only returns.
    if (!view_->CheckPermission(RIGHT_EMAP)) return;
    // Captures the view rather than this, so the deferred call does not go through the tool bar.
    const auto showMap = [view = view_] {
        view->Panels().SetPageId(kv::kPageEmapEditor);
        view->RedrawView();
    };
    // A true result means showMap was handed over with the question and is not called here.
    if (!view_->ConfigWindows().AskBeforeLeavingPages(showMap)) showMap();
}

void CTopToolDialog::OnPlayback() {
    ShowMenu(kv::PlaybackMenu(), Button(IDC_PLAYBACK), QPoint(37, 10));
}

void CTopToolDialog::OnConfig() {
    if (!view_->CheckPermission(RIGHT_LOCAL_SETTINGS)) return;
    // Configuration is refused while polling runs, and this check comes before the login type is
    // read.
    if (view_->Hub().PollingRunning()) {
        kv::ShowNotice({"please stop poll", "tips"}, this);
        return;
    }
    // Login type 1 gets no menu; the local settings open directly.
    if (view_->App().GetLoginType() == 1) {
        view_->OnCommand(kv::ID_LOCAL_SETTINGS);
        return;
    }
    // Without right 10 the check shows its refusal first; the menu still opens.
    const bool userManager = view_->CheckPermission(RIGHT_USER_MANAGER);
    // The menu's content depends on whether the user-manager right was granted.
    ShowMenu(kv::ConfigMenu(userManager), Button(IDC_CONFIG), QPoint(0, 37));
}

void CTopToolDialog::OnFront() {
    if (view_->CheckPermission(RIGHT_FRONT_SETTINGS)) view_->OnCommand(kv::ID_REMOTE_CONFIG);
}

void CTopToolDialog::OnUser() {
    if (view_->CheckPermission(RIGHT_USER_MANAGER)) view_->OnCommand(kv::ID_USER_MANAGER);
}

void CTopToolDialog::OnLog() {
    view_->OnCommand(kv::ID_LOG);
}

void CTopToolDialog::OnHelp() {
    const CLanguageCfg* language = CLanguageCfg::GetActive();
    // Uses language type 0 when no language config is active.
    ShowMenu(kv::HelpMenu(language ? language->GetLanguageType() : 0), Button(IDC_HELP), QPoint(37, 10));
}

void CTopToolDialog::OnExit() {
    // Acts on the top-level window that holds the bar, not on the bar itself.
    if (QWidget* main = window()) main->close();
}

void CTopToolDialog::OnMinimize() {
    if (QWidget* main = window()) main->showMinimized();
}

void CTopToolDialog::ShowMenu(const std::vector<kv::MenuItem>& items, PngButton* button, QPoint offset) {
    // The menu opens at the button's global top-left plus the offset: a button at (10, 100) with
    // offset (37, 10) opens the menu at (47, 110).
    const QPoint at = button->mapToGlobal(QPoint(0, 0)) + offset;
    // 0 means the menu was dismissed, and nothing is dispatched.
    if (const int command = tracker_(items, at)) OnMenuCommand(command);
}

int CTopToolDialog::TrackWithQMenu(const std::vector<kv::MenuItem>& items, QPoint at) {
    // The menu lives on the stack with this as parent; exec blocks in a nested event loop until an
    // action is triggered or the menu closes.
    QMenu menu(this);
    AddItems(menu, items);
    const QAction* chosen = menu.exec(at);
    // A dismissed menu returns nullptr, which becomes 0.
    return chosen ? chosen->data().toInt() : 0;
}

void CTopToolDialog::OnMenuCommand(int command) {
    // Export and import are the only commands the bar handles itself; every other command goes to
    // the view unchanged.
    switch (command) {
        case kv::ID_EXPORT_CONFIG:
            OnExportConfig();
            return;
        case kv::ID_IMPORT_CONFIG:
            OnImportConfig();
            return;
        default:
            view_->OnCommand(command);
            return;
    }
}

// --- Configuration export and import ---

QString CTopToolDialog::ChooseFile(bool save) {
    // The overwrite question is asked for the archive's own name (below), not for the name typed.
    if (save)
        return QFileDialog::getSaveFileName(this, QString(), QString(),
                                            ConvertString(QStringLiteral("All files")) + " (*)", nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    // Only .zip files are listed when opening. An empty string means the dialog was cancelled, and
    // both callers then do nothing.
    return QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Zip Files (*.zip)"));
}

// The archive carries the device list with its passwords and the local settings, and an import
// replaces both: either way round, both rights are asked.
bool CTopToolDialog::MayMoveConfiguration() {
    // && stops at the first refused right, so at most one refusal is shown.
    return view_->CheckPermission(RIGHT_DEVICE) && view_->CheckPermission(RIGHT_LOCAL_SETTINGS);
}

void CTopToolDialog::OnExportConfig() {
    if (!MayMoveConfiguration()) return;
    const QString chosen = chooser_(true);
    if (chosen.isEmpty()) return;
    // The typed name becomes the archive's own path; the existence check and the overwrite
    // question use that path.
    const std::string archive = kv::ConfigArchivePath(chosen.toStdString());
    if (QFileInfo::exists(QString::fromStdString(archive)) &&
        kv::ShowNotice({"The file already exists. Do you want to replace it?", "tips", kYesNoExclamation},
                       this) != kIdYes)
        return;
    // The export runs synchronously on the GUI thread. There is no return between the cursor push
    // and the pop, so they always pair.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const kv::HubProfile& s = view_->Hub().Profile();
    const kv::ExportResult r =
        kv::ExportConfig(s.programFolder, kv::ConfigMemberNames(s.loginType, s.userId), archive);
    QApplication::restoreOverrideCursor();
    if (r.Succeeded()) {
        // The group file keeps the devices' passwords as they are typed; the archive (private to
        // its owner, like the file) carries them so, and the operator is told.
        if (r.holdsPasswords)
            view_->ShowTip("tips", ConvertString("Export config file success") + "\n" +
                                       ConvertString(kv::kArchiveHoldsPasswords));
        else
            view_->ShowTip("tips", "Export config file success");
        return;
    }
    // %zu matches the std::size_t that failed.size() returns.
    kv::LogLine("configuration export to %s failed (%zu file(s) not added)", archive.c_str(), r.failed.size());
    // The archive, and each file that could not go in, on lines of their own.
    std::string text = ConvertString("Export config file failed") + "\n" + archive;
    // Two failed files give four lines in all: the heading, the archive path, then each name.
    for (const std::string& name : r.failed)
        text += "\n" + name;
    view_->ShowTip("warning", text);
}

void CTopToolDialog::OnImportConfig() {
    if (!MayMoveConfiguration()) return;
    // Only one import runs at a time. importing_ is set after Start succeeds and cleared in
    // OnImportDone.
    if (importing_) {
        view_->ShowTip("warning", "The configuration import is still running");
        return;
    }
    const QString chosen = chooser_(false);
    if (chosen.isEmpty()) return;
    const kv::HubProfile& s = view_->Hub().Profile();
    kv::ImportOptions options;
    options.names = kv::ConfigMemberNames(s.loginType, s.userId);
    // archive, folder and options are copied into the worker's lambda, so the worker reads none of
    // the GUI thread's objects.
    const std::string archive = chosen.toStdString();
    const std::string folder = s.programFolder;
    // The last import's worker handed over its result as its last act: it is ending, if not gone.
    importer_.Stop(std::chrono::seconds(1));
    // When Start fails, no flag or cursor has been set yet, so nothing needs undoing.
    const bool started = importer_.Start([this, archive, folder, options](kv::WorkerThread& self) mutable {
        // The import polls this to stop between pieces when importer_.Stop is called.
        options.stopRequested = [&self] { return self.StopRequested(); };
        const kv::ImportResult r = kv::ImportConfig(archive, folder, options);
        // The result is copied into the posted call, so OnImportDone runs on the GUI thread, where
        // it may touch widgets and importing_.
        kv::PostToGui(this, [this, archive, r] { OnImportDone(archive, r); });
    });
    if (!started) {
        kv::LogLine("configuration import from %s could not start", archive.c_str());
        view_->ShowTip("warning", "Unable to unzip file");
        return;
    }
    // The busy cursor pushed here is popped once, either in OnImportDone or, if that never ran, in
    // the destructor.
    importing_ = true;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    view_->ShowTip("tips", "Importing the configuration, please wait");
}

void CTopToolDialog::OnImportDone(const std::string& archive, const kv::ImportResult& r) {
    // The flag and cursor are reset for every status, before any notice is shown.
    importing_ = false;
    QApplication::restoreOverrideCursor();
    // Each listed status shows one notice and returns; a status not listed here shows nothing.
    switch (r.status) {
        case kv::ImportStatus::NotZip:
            view_->ShowTip("warning", kv::kImportNotZip);
            return;
        case kv::ImportStatus::Failed:
            kv::LogLine("configuration import from %s refused: %s", archive.c_str(), r.reason.c_str());
            view_->ShowTip("warning", ConvertString("Unable to unzip file") + "\n" + ConvertString(r.reason));
            return;
        case kv::ImportStatus::Imported:
            view_->ShowTip("warning", "Import success,Please restart the software");
            return;
    }
}

// Returns nullptr when no slot holds a control with that id.
CWebctrl_xm* CTopToolDialog::WebControl(int id) const {
    for (const auto& c : webControls_)
        if (c && c->Id() == id) return c.get();
    return nullptr;
}

void CTopToolDialog::SetWebControl(std::unique_ptr<CWebctrl_xm> control) {
    // A null control is ignored. A control whose id matches no slot is not stored and is destroyed
    // when the parameter goes out of scope.
    if (!control) return;
    for (auto& c : webControls_) {
        if (c && c->Id() == control->Id()) {
            c = std::move(control);
            return;
        }
    }
}
