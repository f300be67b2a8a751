#pragma once
// A combo box that keeps a most-recently-used list of its texts: each new text goes to the
// top, an older copy (in any case) is removed, and the list is cut to a maximum. The list and
// the current text are saved to and read from the application's profile under a section and
// a key prefix (entries "<prefix>0", "<prefix>1", ...; the current text under its own key,
// else the prefix, else "Last"). It draws its own frame, drop button and list items.
#include <QComboBox>
#include <QRect>
#include <QString>
#include <QStringList>

#include "skinlib/BrisoltExport.h"

class BRISOLT_EXPORT CBitComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CBitComboBox(bool allowSort = false, QWidget* parent = nullptr);
    ~CBitComboBox() override;

    // The application's profile: an INI file, by default "<program>.ini" in the program folder.
    static void SetProfilePath(const QString& path);
    static QString ProfilePath();

    int AddString(const char* text);
    QString LoadHistory(const char* section, const char* keyPrefix, bool saveCurrent = true,
                        const char* currentKey = nullptr);
    // Appends the names of a recent-file list; selects the first when asked; the edit's text.
    QString LoadHistory(const QStringList* recentFiles, bool selectMostRecent = true);
    void SaveHistory(bool addCurrent = true);
    void ClearHistory(bool deleteEntries = true);
    void SetMaxHistoryItems(int maximum);
    void StoreValue(bool ignoreIfEmpty = true);
    void SetReadOnly(bool readOnly = true);

    int MaxHistoryItems() const { return maximum_; }
    QString CurrentKeyName() const;
    QStringList Items() const;
    bool IsPressed() const { return pressed_; }

    // The drop button of the frame for a control of `client` size.
    static QRect DropButtonRect(const QRect& client);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void DrawFrame(QPainter& p) const;
    int Append(const QString& text);
    QString EntryName(int index) const;
    void CutToMaximum();

    bool pressed_ = false;
    QString section_, prefix_, currentKey_;
    bool saveCurrent_ = true;
    int maximum_ = 10;
    bool allowSort_;
};
