// The prompt after a snapshot: each button closes it with OK; "open file" first hands the
// picture's path to the desktop's file manager, whatever the desktop answers.
#include <gtest/gtest.h>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "skinlib/ShellOpen.h"
#include "uikit/CBrowseSnapFileDlg.h"

namespace {

TEST(SnapshotPromptTest, EachButtonClosesThePromptAndOpenFileShowsThePicture) {
    struct Case {
        bool openFile;
        bool desktopAnswers;
    };
    QTemporaryDir dir;
    const QString picture = dir.filePath("[MAN][Gate][01][120000].BMP");
    QFile(picture).open(QIODevice::WriteOnly);
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
        std::vector<QString> revealed;
        brisolt::SetShellHandlersForTest(nullptr, [&](const QString& path) {
            revealed.push_back(path);
            return c.desktopAnswers;
        });
        CBrowseSnapFileDlg prompt;
        prompt.SetFilePath(picture);
        QSignalSpy finished(&prompt, &QDialog::finished);
        prompt.open();
        ASSERT_TRUE(prompt.isVisible());
        (c.openFile ? prompt.OpenFileButton() : prompt.OkButton())->click();
        EXPECT_FALSE(prompt.isVisible());
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished[0][0].toInt(), QDialog::Accepted);
        EXPECT_EQ(revealed, c.openFile ? std::vector<QString>{prompt.FilePath()} : std::vector<QString>{});
        brisolt::SetShellHandlersForTest(nullptr, nullptr);
    }
}

}  // namespace
