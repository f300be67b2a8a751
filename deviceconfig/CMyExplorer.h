#pragma once
// The device web page: a window that shows a device's own configuration pages in an embedded
// browser. It opens beside the main window and leaves it usable. The browser keeps nothing on
// disk (no cache, cookies or history), because the page's address carries the device login.
#include <QDialog>
#include <QString>

class QWebEngineProfile;
class QWebEngineView;

class CMyExplorer : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 398;

    explicit CMyExplorer(QWidget* parent = nullptr);
    ~CMyExplorer() override;

    // The page to show; the window loads it when it is shown.
    void SetUrl(const QString& url) { url_ = url; }
    // A new window on `url` that deletes itself when closed.
    static void Open(QWidget* parent, const std::string& url);

protected:
    void showEvent(QShowEvent* e) override;

private:
    QString url_;
    QWebEngineProfile* profile_ = nullptr;
    QWebEngineView* browser_ = nullptr;
    bool loaded_ = false;
};
