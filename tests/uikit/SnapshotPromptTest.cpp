// The prompt after a snapshot: each button closes it with OK; "open file" first hands the
// picture's path to the desktop's file manager, whatever the desktop answers, and the window
// never waits for that answer.
#include <gtest/gtest.h>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <future>
#include <mutex>

#include "alarmui/CEventDialog.h"
#include "skinlib/ShellOpen.h"
#include "uikit/CBrowseSnapFileDlg.h"

namespace {

// Stands in for the desktop: what the file manager was asked (on which thread) and which
// folders were opened when it failed (on which thread).
class SnapshotPromptTest : public ::testing::Test {
protected:
    void SetUp() override { QFile(picture).open(QIODevice::WriteOnly); }
    void TearDown() override {
        // The pool's tasks hold this fixture's handlers.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
        brisolt::SetShellHandlersForTest(nullptr, nullptr);
    }
    void FileManager(std::function<bool(const QString&)> answer) {
        brisolt::SetShellHandlersForTest(
            [this](const QUrl& url) {
                opened.push_back(url);
                openedOnGui = openedOnGui && QThread::currentThread() == qApp->thread();
                return true;
            },
            [this, answer](const QString& path) {
                {
                    const std::lock_guard lock(mutex);
                    revealed.push_back(path);
                    askedOnGui = askedOnGui || QThread::currentThread() == qApp->thread();
                }
                return answer(path);
            });
    }
    std::vector<QString> Revealed() {
        const std::lock_guard lock(mutex);
        return revealed;
    }

    QTemporaryDir dir;
    const QString picture = dir.filePath("[MAN][Gate][01][120000].BMP");
    std::mutex mutex;
    std::vector<QString> revealed;
    bool askedOnGui = false;
    std::vector<QUrl> opened;
    bool openedOnGui = true;
};

TEST_F(SnapshotPromptTest, EachButtonClosesThePromptAndOpenFileShowsThePicture) {
    struct Case {
        bool openFile;
        bool desktopAnswers;
    };
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message()
                     << "open file " << c.openFile << ", file manager answers " << c.desktopAnswers);
        revealed.clear();
        opened.clear();
        FileManager([&](const QString&) { return c.desktopAnswers; });
        CBrowseSnapFileDlg prompt;
        prompt.SetFilePath(picture);
        QSignalSpy finished(&prompt, &QDialog::finished);
        prompt.open();
        ASSERT_TRUE(prompt.isVisible());
        (c.openFile ? prompt.OpenFileButton() : prompt.OkButton())->click();
        EXPECT_FALSE(prompt.isVisible());
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished[0][0].toInt(), QDialog::Accepted);
        // A file manager that fails leaves the picture's folder opened instead.
        const std::vector<QUrl> folder = c.openFile && !c.desktopAnswers
                                             ? std::vector<QUrl>{QUrl::fromLocalFile(dir.path())}
                                             : std::vector<QUrl>{};
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return opened == folder && QThreadPool::globalInstance()->waitForDone(0); }, 10000))
            << opened.size();
        EXPECT_EQ(Revealed(), c.openFile ? std::vector<QString>{prompt.FilePath()} : std::vector<QString>{});
        EXPECT_FALSE(askedOnGui) << "the file manager is asked off the GUI thread";
        EXPECT_TRUE(openedOnGui) << "the desktop opens folders on the GUI thread";
    }
}

// A file manager that has not answered yet: the prompt is closed and the window takes events;
// when it finally fails, the folder opens.
TEST_F(SnapshotPromptTest, ASlowFileManagerDoesNotHoldTheWindow) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> answered{false};
    FileManager([&](const QString&) {
        released.wait_for(std::chrono::seconds(5));
        answered = true;
        return false;
    });
    CBrowseSnapFileDlg prompt;
    prompt.SetFilePath(picture);
    prompt.open();
    prompt.OpenFileButton()->click();
    EXPECT_FALSE(answered) << "the click waited for the file manager";
    EXPECT_FALSE(prompt.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Revealed().empty(); }, 10000));
    EXPECT_TRUE(opened.empty()) << "nothing opens before the file manager has answered";
    release.set_value();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 10000));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(dir.path())});
    EXPECT_TRUE(openedOnGui);
}

// A machine with neither a file manager nor a folder handler: "open file" of the prompt and a
// double click on a picture row of the event list say that nothing can show the picture.
TEST_F(SnapshotPromptTest, WhenNothingCanShowThePictureTheOperatorIsTold) {
    brisolt::SetShellHandlersForTest([](const QUrl&) { return false; }, [](const QString&) { return false; });
    const QString told = QStringLiteral("no program can show the file\n") + picture;
    std::vector<QString> prompted;
    CBrowseSnapFileDlg prompt;
    prompt.SetFilePath(picture);
    prompt.SetReport([&](const QString& text) { prompted.push_back(text); });
    prompt.open();
    prompt.OpenFileButton()->click();
    EXPECT_FALSE(prompt.isVisible()) << "the prompt closes in every case";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !prompted.empty(); }, 10000)) << "nothing was told";
    EXPECT_EQ(prompted, std::vector<QString>{told});

    auto reports = std::make_shared<std::vector<std::string>>();
    EventFileLaunch launch;
    launch.report = [reports](const std::string& text) { reports->push_back(text); };
    const auto open = MakeEventFileOpener(dir.path().toStdString() + "/", [](const std::string& p) { return p; },
                                          launch);
    open({EventFileInfo::Snapshot, picture.toStdString()});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !reports->empty(); }, 10000)) << "nothing was told";
    EXPECT_EQ(*reports, std::vector<std::string>{told.toStdString()});
}

}  // namespace
