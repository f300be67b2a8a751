/*
 * Builds the side panel: three picture tabs switch three pages, which are placeholder labels until
 * SetPage replaces them. A one-second timer samples processor, memory and network load through the
 * SystemLoadSampler into three gauges. current_ decides which page is visible and when
 * loadColourValues is emitted.
 */
#include "liveview/CLTBDialog.h"

#include <QDateTime>
#include <QLabel>
#include <QPainter>

#include "skinlib/CLanguageCfg.h"
#include "uikit/CBitmapTab.h"
#include "uikit/CCPURateControlCtrl.h"

namespace {

double NowSeconds() {
    // Milliseconds since the epoch as fractional seconds, the time base the sampler is given.
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

}  // namespace

CLTBDialog::CLTBDialog(QWidget* parent, std::string root) : QWidget(parent), sampler_(std::move(root)) {
    setObjectName("CLTBDialog");
    resize(kWidth, kHeight);
    tabs_ = new CBitmapTab(this);
    tabs_->setObjectName("sidePanelTabs");
    tabs_->setGeometry(0, 0, 210, 35);
    tabs_->SetDlgCtrlID(1);
    tabs_->SetTabSize(70, 35);
    tabs_->SetBitmapIds(450, 9);
    tabs_->AddTab(0, 2);
    tabs_->AddTab(3, 5);
    tabs_->AddTab(6, 8);
    // The signal's arguments are ignored; the tab strip's own selection is read instead.
    connect(tabs_, &CBitmapTab::tabChanged, this, [this](int, int) { OnTabChanged(tabs_->GetCurSel()); });
    const char* names[] = {"PTZ", "preset", "color"};
    for (int i = 0; i < 3; ++i) {
        auto* page = new QLabel(QString::fromStdString(ConvertString(names[i])), this);
        page->setAlignment(Qt::AlignCenter);
        page->setObjectName(QString("page%1").arg(i));
        // With current_ at 0, only the first page starts visible.
        SetPage(i, page);
    }
    // Three gauges in a row near the bottom with their labels under them.
    const char* labels[] = {"CPU", "RAM", "NET"};
    for (int i = 0; i < 3; ++i) {
        auto* g = new CCPURateControlCtrl(this);
        g->setObjectName(QString("gauge%1").arg(i));
        // Gauges sit at x 20, 82 and 144; each 58-wide label starts 10 pixels further left, so
        // both centre on the same x (39 for the first).
        g->setGeometry(20 + i * 62, 300, 38, 47);
        gauges_[static_cast<std::size_t>(i)] = g;
        auto* l = new QLabel(QString::fromStdString(ConvertString(labels[i])), this);
        l->setAlignment(Qt::AlignCenter);
        l->setGeometry(10 + i * 62, 347, 58, 14);
    }
    // Seeds the sampler with the start time; each tick passes the current time to SampleNetwork.
    sampler_.Init(NowSeconds());
    timer_.setInterval(kTimerMs);
    connect(&timer_, &QTimer::timeout, this, &CLTBDialog::OnTimer);
    timer_.start();
}

CLTBDialog::~CLTBDialog() = default;

QWidget* CLTBDialog::Page(int tab) const {
    return tab >= 0 && tab < 3 ? pages_[static_cast<std::size_t>(tab)] : nullptr;
}

void CLTBDialog::SetPage(int tab, QWidget* page) {
    if (tab < 0 || tab >= 3 || !page) return;
    QWidget*& slot = pages_[static_cast<std::size_t>(tab)];
    // The panel owns its pages: the previous page, placeholder included, is deleted.
    delete slot;
    slot = page;
    page->setParent(this);
    page->setGeometry(0, 35, 221, 261);
    // A new page shows only if its tab is the current one.
    page->setVisible(tab == current_);
}

void CLTBDialog::OnGridSelectionChanged(int) {
    // The reload is asked for only while the colour page is showing.
    if (current_ == kColourTab) emit loadColourValues();
}

void CLTBDialog::OnTabChanged(int index) {
    current_ = index;
    if (current_ == kColourTab) emit loadColourValues();
    for (int i = 0; i < tabs_->GetTabCount() && i < 3; ++i)
        pages_[static_cast<std::size_t>(i)]->setVisible(i == current_);
}

void CLTBDialog::OnTimer() {
    const int cpu = sampler_.SampleCpu();
    // A CPU reading of 0 or less, or a negative memory reading, leaves that gauge at its last
    // value.
    if (cpu > 0) gauges_[0]->SetRate(static_cast<short>(cpu));
    const int memory = sampler_.SampleMemory();
    if (memory >= 0) gauges_[1]->SetRate(static_cast<short>(memory));
    // With no network sample, or a negative figure from it, the third gauge keeps its last value.
    if (const auto net = sampler_.SampleNetwork(NowSeconds())) {
        const int figure = kv::GaugeFigure(*net);
        if (figure >= 0) gauges_[2]->SetRate(static_cast<short>(figure));
    }
}

void CLTBDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(205, 205, 205));
}
