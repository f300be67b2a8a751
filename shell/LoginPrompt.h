#pragma once
// The operator's login at start-up when no automatic login is set: a plain modal prompt for
// name and password until the skinned login dialog takes its place. Local login types check
// the user list (three tries); the platform login type logs in at the server of [socket] and
// saves "Platform.ini" after success. Headless runs never show it: it answers "cancel" at once.
#include <optional>
#include <string>

#include "shell/stores/CUserData.h"

class CUserList;
class QWidget;

struct LoginPromptSettings {
    int loginType = 0;
    std::string centerIp;  // [socket] cenIP
    int centerPort = 0;    // [socket] cenport
    std::string platformIniPath;
};

// The logged-in operator, or nothing when the prompt was closed without a login.
std::optional<CUserData> RunLoginPrompt(QWidget* parent, CUserList& users,
                                        const LoginPromptSettings& settings);
