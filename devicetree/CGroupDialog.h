#pragma once
// The "group" page of the left panel: the polling rounds and, under each, the registered
// devices of its page's windows; the entry and device a round shows are dark red.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class CDevice;
class CMyTreeCtrl;
class QTreeWidgetItem;

// One polling entry as the page lists it: its name and, per window of its page, the device
// number the window holds (empty: none).
struct PollEntryView {
    std::string name;
    std::vector<std::string> windowDevices;
};

class CGroupDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr unsigned kMarkColour = 0x0909C7;  // COLORREF of RGB(199, 9, 9)

    // `entries` reads the view's polling list; `findByNumber` a registered device's name by its
    // device number (empty when none is registered).
    CGroupDialog(std::function<std::vector<PollEntryView>()> entries,
                 std::function<std::string(const std::string&)> findByNumber, QWidget* parent = nullptr);

    CMyTreeCtrl* Tree() const { return tree_; }
    void FillPollTree();
    // Colours the entry and the device's item (on) or makes them black again.
    void MarkPollChannel(const CDevice& device, int channel, const std::string& entryName, bool on);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::function<std::vector<PollEntryView>()> entries_;
    std::function<std::string(const std::string&)> findByNumber_;
    CMyTreeCtrl* tree_;
};
