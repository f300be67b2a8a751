#pragma once
// Stand-ins for the basic and FTP configuration pages: the signals they emit and the slots they
// offer, recording what reaches them, so that the wiring is tested without the pages' widgets.
#include <QObject>
#include <QString>

#include <utility>
#include <vector>

class StandInBasicPage : public QObject {
    Q_OBJECT
public:
    void Upgrade(const QString& path) { emit UpgradeRequested(path); }
    std::vector<std::pair<int, int>> progress;
    std::vector<std::pair<bool, QString>> ended;

signals:
    void UpgradeRequested(const QString& filePath);

public slots:
    void SetUpgradeProgress(int value, int maximum) { progress.emplace_back(value, maximum); }
    void UpgradeEnded(bool ok, const QString& message) { ended.emplace_back(ok, message); }
};

class StandInFtpPage : public QObject {
    Q_OBJECT
public:
    void Test(const QString& host, int port, const QString& user, const QString& password) {
        emit FtpTestRequested(host, port, user, password);
    }
    std::vector<std::pair<bool, QString>> ended;

signals:
    void FtpTestRequested(const QString& host, int port, const QString& user, const QString& password);

public slots:
    void FtpTestEnded(bool ok, const QString& message) { ended.emplace_back(ok, message); }
};
