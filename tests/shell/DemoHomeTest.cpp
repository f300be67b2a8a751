// The ready home of the run command: its system parameters take device alarms in and name a
// wave the alarm sound can play, and a second run keeps what the operator has changed since.
#include <gtest/gtest.h>

#include "alarm/CWavePlayer.h"
#include "hub/stores/SysParam.h"
#include "support/RunProgram.h"
#include "support/TestUtil.h"

namespace {

kvtest::ProgramResult MakeHome(const kvtest::TempDir& home) {
    return kvtest::RunProgram({(kvtest::BinDir() / "kvdemohome").string(), "--world",
                       (kvtest::BinDir() / "worlds" / "default.xml").string(), "--home", home.str()});
}

TEST(DemoHome, TakesAlarmsInWithAWaveTheSoundCanPlay) {
    kvtest::TempDir home;
    const kvtest::ProgramResult made = MakeHome(home);
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;

    _stSysParam param;
    std::string detail;
    ASSERT_EQ(kv::LoadSysParamFile((home / "sysparam.dat").string(), home.str() + "/", param, &detail),
              kv::SysParamLoad::kLoaded)
        << detail;
    EXPECT_EQ(param.ignoreAlarms, 0);
    EXPECT_EQ(param.sensorAlarmFullWindow, 1);
    EXPECT_EQ(param.logAlarms, 1);
    EXPECT_EQ(param.playAlarmSound, 1);
    // Everything else is what a first start writes.
    _stSysParam expected = kv::DefaultSysParam((std::filesystem::absolute(home.path()) / "").lexically_normal().string());
    expected.ignoreAlarms = 0;
    expected.sensorAlarmFullWindow = 1;
    expected.playAlarmSound = 1;
    EXPECT_EQ(std::string(param.alarmWavePath.data()),
              (std::filesystem::absolute(home.path()) / "ALARM.WAV").lexically_normal().string());
    EXPECT_EQ(param, expected);

    const kv::alarm::LoadedWave wave = kv::alarm::CWavePlayer::ReadWave(param.alarmWavePath.data());
    EXPECT_EQ(wave.result, 0) << param.alarmWavePath.data();
    EXPECT_EQ(wave.durationMs, 1000);
    EXPECT_FALSE(wave.pcm.empty());
}

TEST(DemoHome, KeepsTheOperatorsParameters) {
    kvtest::TempDir home;
    ASSERT_EQ(MakeHome(home).exitCode, 0);
    _stSysParam changed = kv::DefaultSysParam(home.str() + "/");  // alarms ignored again
    ASSERT_TRUE(kv::SaveSysParamFile((home / "sysparam.dat").string(), changed));
    const std::string before = kvtest::ReadFile(home / "sysparam.dat");
    ASSERT_EQ(MakeHome(home).exitCode, 0);
    EXPECT_EQ(kvtest::ReadFile(home / "sysparam.dat"), before);
}

}  // namespace
