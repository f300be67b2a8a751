// The event list with rows and the log viewer on a day of records, for a look on Xvfb:
//   alarm_pages [--shot out.png]     with --shot: saves the window's picture and ends
// tools/alarm_pages/shot.sh runs it on Xvfb.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <fstream>
#include <vector>

#include "alarmui/CEventDialog.h"
#include "alarmui/CSystemLog.h"
#include "alarm/LogRecord.h"
#include "hub/stores/PlanRecords.h"
#include "hub/stores/PlanStore.h"
#include "hub/stores/SysParam.h"

namespace {

// A day of records of every kind, an hour apart from 08:00 local time on.
void WriteDay(const std::string& path, std::time_t day) {
    // Eight records cover logins, a connect and a disconnect, sensor, motion and video-loss
    // alarms, and a device with a non-ASCII name. With the hour step they run from 08:00 to 15:00
    // local time.
    struct Sample {
        const char* name;
        const char* address;
        std::uint8_t channel, kind;
    } samples[] = {{"ROOT", "", 1, LOG_KIND_LOGIN},
                   {"Gate", "127.0.0.11", 0, LOG_KIND_CONNECTED},
                   {"Gate", "127.0.0.11", 2, LOG_KIND_SENSOR_ALARM},
                   {"Yard camera", "127.0.0.51", 0, LOG_KIND_MOTION},
                   {"Gate", "127.0.0.11", 1, LOG_KIND_VIDEO_LOSS},
                   {"Gate", "127.0.0.11", 0, LOG_KIND_DISCONNECTED},
                   {"门口摄像机", "127.0.0.41", 3, LOG_KIND_SENSOR_ALARM},
                   {"ROOT", "", 0, LOG_KIND_LOGIN}};
    std::ofstream out(path, std::ios::binary);
    // The record keeps seconds as a 32-bit unsigned value, so the time_t is narrowed once and then
    // advanced by 3600 per record.
    std::uint32_t t = static_cast<std::uint32_t>(day);
    for (const Sample& s : samples) {
        LogRecord r{.time = t, .name = s.name, .address = s.address, .channel = s.channel, .kind = s.kind};
        const LogRecord::Bytes bytes = r.Encode();
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        t += 3600;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // For popup_shot.py: a program folder's "sysparam.dat" that reacts to alarms and pops the
    // alarmed window up over the grid.
    if (argc == 3 && std::string(argv[1]) == "--alarm-settings") {
        // This mode and the next one write settings files and exit before any QApplication exists,
        // so they need no display. The exit code is 0 only when every write succeeded.
        const std::string folder = std::string(argv[2]) + "/";
        _stSysParam p = kv::DefaultSysParam(folder);
        p.ignoreAlarms = 0;
        p.sensorAlarmFullWindow = 1;
        return kv::SaveSysParamFile(folder + "sysparam.dat", p) ? 0 : 1;
    }
    // For alarm_player_run.py: besides the pop-up, the alarm is logged and sounds WAVE for two
    // seconds, and a sensor alarm of channel 0 of device 1235 records it for ten minutes.
    if (argc == 4 && std::string(argv[1]) == "--alarm-run-settings") {
        const std::string folder = std::string(argv[2]) + "/", wave = argv[3];
        _stSysParam p = kv::DefaultSysParam(folder);
        p.ignoreAlarms = 0;
        p.sensorAlarmFullWindow = 1;
        p.logAlarms = 1;
        p.playAlarmSound = 1;
        p.alarmSoundSeconds = 2;
        // The path field is cleared and at most its size minus one characters are copied. So a
        // long path is cut, and the last byte stays zero as a terminator.
        p.alarmWavePath = {};
        std::copy_n(wave.begin(), std::min(wave.size(), p.alarmWavePath.size() - 1), p.alarmWavePath.begin());
        _stDeviceAlarmRecordInfo record{};
        record.deviceId = 1235;
        record.channel = 0;
        record.sensorMask = 1;
        record.recordSeconds = 600;
        const std::vector<const _stDeviceAlarmRecordInfo*> plans{&record};
        // The single plan is encoded in the plan-file record format and written as alarmrecord.dat
        // beside sysparam.dat.
        const auto bytes = EncodePlanRecords<_stDeviceAlarmRecordInfo>(plans);
        std::ofstream out(folder + "alarmrecord.dat", std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return kv::SaveSysParamFile(folder + "sysparam.dat", p) && out.good() ? 0 : 1;
    }
    QApplication app(argc, argv);
    // --shot also takes three arguments, but the settings modes have already returned, so here it
    // means a screenshot. Any other arguments just show the window.
    const std::string shot = argc == 3 && std::string(argv[1]) == "--shot" ? argv[2] : "";
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, which matches the first file's name. tm_isdst -1
    // lets mktime decide daylight saving itself.
    tm.tm_year = 124;
    tm.tm_mon = 2;
    tm.tm_mday = 7;
    tm.tm_hour = 8;
    tm.tm_isdst = -1;
    WriteDay(folder + "2024-03-07.log", std::mktime(&tm));
    // The second file takes the next day as exactly 86400 seconds later.
    WriteDay(folder + "2024-03-08.log", std::mktime(&tm) + 86400);

    QWidget window;
    window.setWindowTitle("alarm pages");
    auto* layout = new QVBoxLayout(&window);
    auto* log = new CSystemLog(folder, &window);
    log->setWindowFlags(Qt::Widget);
    layout->addWidget(log, 1);
    auto* events = new CEventDialog(&window);
    events->setFixedHeight(160);
    layout->addWidget(events);
    const char* texts[] = {"Gate-reconnected",
                           "Gate CH03-sensor alarm",
                           "Gate CH03-alarm capture",
                           "Gate CH03-alarm record",
                           "Yard camera CH01-motion detection",
                           "Yard camera CH01-motion detection record",
                           "Gate CH02-video loss",
                           "门口摄像机 CH01-sensor alarm"};
    // Each event comes three minutes after the last, and its seconds are minute * 7 mod 60. For
    // example, the fourth event, at minute 9, gets 63 mod 60 = 3 seconds.
    int minute = 0;
    for (const char* t : texts) {
        char when[32];
        std::snprintf(when, sizeof when, "2024-03-07 09:%02d:%02d", minute, minute * 7 % 60);
        // Only the two texts containing "record" get a recording file attached; the others get an
        // empty EventFileInfo.
        const bool file = std::string(t).find("record") != std::string::npos;
        events->AddEvent(
            when, t,
            file ? EventFileInfo{EventFileInfo::Recording, "D:\\Record\\Gate\\03\\x.H264"} : EventFileInfo{});
        minute += 3;
    }
    window.resize(1200, 760);
    window.show();
    // These run after show(). They open the first child of the log tree's first top-level item and
    // select that child's second child.
    log->Tree()->topLevelItem(0)->child(0)->setExpanded(true);
    log->Tree()->topLevelItem(0)->child(0)->child(1)->setSelected(true);
    if (!shot.empty()) {
        // The picture is taken only once the log signals loaded, and then after a further 200 ms.
        // The app then quits, so exec returns and main ends.
        QObject::connect(log, &CSystemLog::loaded, &window, [&] {
            QTimer::singleShot(200, &window, [&] {
                const QPixmap picture = window.screen()->grabWindow(window.winId());
                if (!picture.save(QString::fromStdString(shot), "PNG"))
                    std::fprintf(stderr, "alarm_pages: cannot write %s\n", shot.c_str());
                app.quit();
            });
        });
    }
    return app.exec();
}
