// SetWndStaticText on a widget tree, through libBrisolt.so as the programs use it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <memory>

#include "skinlib/CLanguageCfg.h"
#include "skinlib/WindowText.h"
#include "support/TestUtil.h"

namespace {

// A control of our own that declares its caption as a "text" property, like the skinned ones.
class CaptionWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    using QWidget::QWidget;
    // SetWndStaticText is expected to reach this caption through the declared text property, not
    // through a Qt control type.
    QString text() const { return text_; }
    void setText(const QString& t) { text_ = t; }

private:
    QString text_;
};

// One program folder for the whole run: the library keeps the folder it found first.
class BrisoltWindowTextTest : public ::testing::Test {
protected:
    // Set before any test, so the folder the library finds first is this one.
    static void SetUpTestSuite() {
        dir_ = new kvtest::TempDir;
        setenv("KELVANE_HOME", dir_->str().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void LoadFrench(const std::string& file) {
        // Both files are written before a new CLanguageCfg loads them, so each test's table
        // replaces the one before.
        kvtest::WriteFile(dir_->path() / "Orvik.ini", "[LanguageType]\nLanguage=2\n");
        kvtest::WriteFile(dir_->path() / "elt_French.ini", file);
        table_ = std::make_unique<CLanguageCfg>();
        table_->Load();
    }

    // Static, so one folder outlives every test of the suite.
    static kvtest::TempDir* dir_;
    std::unique_ptr<CLanguageCfg> table_;
};
kvtest::TempDir* BrisoltWindowTextTest::dir_ = nullptr;

TEST_F(BrisoltWindowTextTest, TranslatesTheWindowAndItsDirectChildren) {
    LoadFrench("tips=Astuce\ncancel=Annuler\nwarning=Avertissement\nYes=Oui\nOK=D'accord\n");
    QDialog dialog;
    dialog.setWindowTitle("tips");
    auto* layout = new QVBoxLayout(&dialog);
    auto* button = new QPushButton("cancel");
    auto* label = new QLabel("warning");
    auto* check = new QCheckBox("Yes");
    auto* untranslated = new QLabel("no entry for this");
    auto* group = new QGroupBox("warning");
    auto* inner = new QPushButton("OK", group);
    auto* caption = new CaptionWidget;
    caption->setText("cancel");
    for (QWidget* w :
         {static_cast<QWidget*>(button), static_cast<QWidget*>(label), static_cast<QWidget*>(check),
          static_cast<QWidget*>(untranslated), static_cast<QWidget*>(group), static_cast<QWidget*>(caption)})
        layout->addWidget(w);
    // A QDialog with a parent is a window of its own and keeps its title here.
    QDialog childWindow(&dialog);
    childWindow.setWindowTitle("tips");

    SetWndStaticText(&dialog);

    EXPECT_EQ(dialog.windowTitle(), "Astuce");
    EXPECT_EQ(button->text(), "Annuler");
    EXPECT_EQ(label->text(), "Avertissement");
    EXPECT_EQ(check->text(), "Oui");
    EXPECT_EQ(untranslated->text(), "no entry for this");
    EXPECT_EQ(group->title(), "Avertissement");
    EXPECT_EQ(caption->text(), "Annuler");
    // Grandchildren and separate windows translate themselves.
    EXPECT_EQ(inner->text(), "OK");
    EXPECT_EQ(childWindow.windowTitle(), "tips");
}

// The test expects a line without '=' to become the text of the empty key, which only empty labels
// and buttons take.
TEST_F(BrisoltWindowTextTest, EmptyKeyFillsEmptyControlsButNeverOperatorInputOrTheWindowTitle) {
    LoadFrench("stray header line\ntips=Astuce\n");
    QWidget window;
    auto* emptyLabel = new QLabel(&window);
    auto* emptyButton = new QPushButton(&window);
    auto* name = new QLineEdit(&window);
    auto* typed = new QLineEdit(&window);
    typed->setText("tips");
    auto* notes = new QTextEdit(&window);
    auto* picture = new QLabel(&window);
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::red);
    picture->setPixmap(pixmap);

    SetWndStaticText(&window);

    // The window title stays empty though the empty key has a text.
    EXPECT_EQ(window.windowTitle(), "");
    EXPECT_EQ(emptyLabel->text(), "stray header line");
    EXPECT_EQ(emptyButton->text(), "stray header line");
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(typed->text(), "tips");
    EXPECT_EQ(notes->toPlainText(), "");
    // A label showing a picture counts as not empty and keeps its picture with no text.
    EXPECT_FALSE(picture->pixmap().isNull());
    EXPECT_EQ(picture->text(), "");
}

TEST_F(BrisoltWindowTextTest, ChildWidgetTranslatesItsOwnTextAndQStringConvertStringKeepsUtf8) {
    LoadFrench("close=Fermer\nélève=Schüler ✓\n");
    QWidget parent;
    auto* button = new QPushButton("close", &parent);
    // Called on a child rather than a window, it translates that widget itself.
    SetWndStaticText(button);
    EXPECT_EQ(button->text(), "Fermer");
    EXPECT_EQ(ConvertString(QStringLiteral("élève")), QStringLiteral("Schüler ✓"));
    EXPECT_EQ(ConvertString(QString()), QString());
    // A null widget is accepted and changes nothing.
    SetWndStaticText(nullptr);
}

TEST_F(BrisoltWindowTextTest, WithoutAnActiveTableNothingChanges) {
    // Destroying the table leaves no active table, so not even empty controls are filled.
    table_.reset();
    QWidget window;
    window.setWindowTitle("tips");
    auto* empty = new QLabel(&window);
    SetWndStaticText(&window);
    EXPECT_EQ(window.windowTitle(), "tips");
    EXPECT_EQ(empty->text(), "");
}

}  // namespace

#include "WindowTextTest.moc"
