#pragma once
// The system parameter page of the local settings ("Local settings"): recording package size,
// minimum free disk space and the full-disk policy, log days, the alarm reactions and sound,
// recording with sound, the display scale, the stored shutdown and startup times, and automatic
// login with the desktop session (an autostart entry), which takes effect at once.
#include <array>

#include "shell/localset/SysParamForm.h"
#include "uikit/CDialog_Ex.h"

class COrvikView;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;

// The sound file dialog's filters, "Sound(wav)|*.wav|All Files(*.*)|*.*|" in Qt's form: the
// patterns are hidden, so the lists read "Sound(wav)" and "All Files(*.*)". "All Files" is
// every file here, with or without a dot, and a sound file may end in ".WAV" ("ALARM.WAV").
inline constexpr char kSoundFileFilter[] = "Sound(wav) (*.wav *.WAV);;All Files(*.*) (*)";

class CBaseDialog : public CDialog_Ex {
    Q_OBJECT
public:
    explicit CBaseDialog(COrvikView& view, QWidget* parent = nullptr);

    // Checks the controls and, when they pass, writes "sysparam.dat"; false when refused or not written.
    bool Save();
    void OnChooseSound();
    void OnAutoLogin(bool on);

    QLineEdit* NumberEdit(kv::SysParamNumber n) const { return numbers_[n]; }
    QCheckBox* Check(int id) const;
    QComboBox* DayCombo(bool startup) const { return startup ? startupDay_ : shutdownDay_; }
    QComboBox* ScaleCombo() const { return scale_; }
    QLineEdit* SoundFileEdit() const { return soundFile_; }
    QCheckBox* AutoLoginCheck() const { return autoLogin_; }

private:
    void Load();
    kv::SysParamForm ReadForm() const;

    COrvikView& view_;
    std::array<QLineEdit*, kv::kSysParamNumbers> numbers_{};
    QButtonGroup* policy_;
    QComboBox* shutdownDay_;
    QComboBox* startupDay_;
    QComboBox* scale_;
    QDateTimeEdit* shutdownTime_;
    QDateTimeEdit* startupTime_;
    QLineEdit* soundFile_;
    QCheckBox* autoLogin_;
};
