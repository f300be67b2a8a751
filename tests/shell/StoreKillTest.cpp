// Every store is saved atomically: a process killed with SIGKILL at random moments while it
// saves them over and over, through the program's own save functions, always leaves each file
// as the old or the new complete version.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include <fcntl.h>
#include <poll.h>

#include "device/DeviceFactory.h"
#include "device/families/AllFamilies.h"
#include "device/pltserver/CPlatformData.h"
#include "hub/COrvikHub.h"
#include "hub/stores/CUserList.h"
#include "hub/stores/PlatformAccountFile.h"
#include "hub/stores/SecretBox.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "support/TestUtil.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const kStores[] = {"sysparam.dat",      "user.dat",   "Platform.ini", "group.dat",
                               "device.dat",        "record.dat", "timesnap.dat", "alarmrecord.dat",
                               "contactrecord.dat", "snap.dat"};

// Two versions of every store; each save replaces one whole version by the other.
struct Saver {
    explicit Saver(const std::string& folder) : folder(folder), box(folder + "secret.key") {
        kv::RegisterAllFamilies(factory);
        HubSettings s;
        s.programFolder = folder;
        s.factory = &factory;
        s.vendorLibraries = false;
        hub = std::make_unique<COrvikHub>(s);
        hub->LoadGroupFile();
        for (int id : {1240, 1241}) {
            // A file of an earlier run already made them.
            if (CDevice* listed = hub->Wiring().devices.FindDevice(id)) {
                devices.push_back(listed);
                continue;
            }
            auto d = factory.CreateDevice(DEVICE_TYPE_KLY);
            d->SetDeviceId(id);
            d->Stored().SetChannelCount(4);
            devices.push_back(d.get());
            hub->Wiring().devices.AddDevice(d);
            auto node = std::make_unique<_stTreeNodeInfo>(TREE_NODE_DEVICE, "dvr");
            node->device = devices.back();
            hub->Wiring().tree->root->AppendChild(std::move(node));
        }
    }

    void Save(int version) {
        const char* tag = version ? "b" : "a";
        hub->ChangeSysParam([&](_stSysParam& p) {
            p = kv::DefaultSysParam(folder);
            p.packageSizeMB = version ? 300 : 250;
        });

        CUserList users(folder + "user.dat");
        users.Add(CUserData(std::string("user-") + tag, kHash, version ? 1u : 255u));
        if (version) users.Add(CUserData("second", kHash, 3));
        users.Save();

        CPlatformData account;
        kv::CopyToField(account.Name.data(), account.Name.size(), std::string("account-") + tag);
        account.PlatformPort = version ? 7000 : 6000;
        kv::SavePlatformData(folder + "Platform.ini", account, box);

        hub->Wiring().tree->root->SetName(std::string("site-") + tag);
        hub->SaveGroupFile();
        for (CDevice* d : devices)
            d->Stored().SetName((std::string("dvr-") + tag).c_str());
        hub->SaveDeviceFile();

        hub->Plans().RecordPlans().TakeAll();
        _stDeviceRecordInfo r;
        r.deviceId = 1240;
        r.channel = static_cast<std::uint8_t>(version + 1);
        hub->Plans().RecordPlans().Append({r, nullptr});
        if (version) hub->Plans().RecordPlans().Append({r, nullptr});
        hub->Plans().SaveRecordPlans();
        hub->Plans().TimeSnapPlans().TakeAll();
        _stDeviceTimeSnapInfo t;
        t.deviceId = 1241;
        t.taken = static_cast<std::uint32_t>(version * 1000);
        hub->Plans().TimeSnapPlans().Append({t, nullptr});
        hub->Plans().SaveTimeSnapPlans();
        hub->Plans().AlarmRecordPlans().TakeAll();
        _stDeviceAlarmRecordInfo a;
        a.deviceId = 1240;
        a.recordSeconds = static_cast<std::uint32_t>(10 + version);
        hub->Plans().AlarmRecordPlans().Append({a, nullptr});
        hub->Plans().SaveAlarmRecordPlans();
        hub->Plans().ContactRecords().TakeAll();
        _stDeviceContactRecordInfo c;
        c.targetDeviceId = 1241;
        c.alarmType = static_cast<std::uint32_t>(version);
        hub->Plans().ContactRecords().Append({c, nullptr});
        hub->Plans().SaveContactRecords();
        hub->Plans().SnapPlans().TakeAll();
        _stDeviceSnapInfo s;
        s.deviceId = 1240;
        s.sensorMask = static_cast<std::uint32_t>(version ? 0xF0 : 0x0F);
        hub->Plans().SnapPlans().Append({s, nullptr});
        hub->Plans().SaveSnapPlans();
    }

    static constexpr char kHash[] = "$2b$04$abcdefghijklmnopqrstuuMPDeGNVxUCMoCdpJpn0RVKv9M4tnZdq";
    std::string folder;
    kv::SecretBox box;
    kv::DeviceFactory factory;
    std::unique_ptr<COrvikHub> hub;
    std::vector<CDevice*> devices;
};

// Runs a saver in a child process (the kill must hit a process of its own). With `loop` it
// writes one byte to `ready` and saves the two versions in turn until it is killed.
pid_t StartSaver(const fs::path& folder, int version, bool loop, int ready = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 2);
    Saver saver(folder.string() + "/");
    if (!loop) {
        saver.Save(version);
        _exit(0);
    }
    if (::write(ready, "s", 1) != 1) _exit(1);
    for (int i = 0;; ++i)
        saver.Save(i % 2);
}

// The stores' bytes of one version, written by a saver alone.
std::map<std::string, std::string> Version(const fs::path& folder, int version) {
    const pid_t pid = StartSaver(folder, version, false);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::map<std::string, std::string> files;
    for (const char* name : kStores)
        files[name] = kvtest::ReadFile(folder / name);
    return files;
}

// A folder in memory when there is one: the kill is what is tested, not the disk, and without
// waiting for the disk a save cycle takes a millisecond, so the kills land all over the cycle.
class WorkFolder {
public:
    WorkFolder() {
        char pattern[] = "/dev/shm/kv-storekill-XXXXXX";
        if (::access("/dev/shm", W_OK) == 0 && ::mkdtemp(pattern))
            path_ = pattern;
        else
            path_ = fallback_.path();
    }
    ~WorkFolder() {
        if (path_ != fallback_.path()) fs::remove_all(path_);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    kvtest::TempDir fallback_;
    fs::path path_;
};

TEST(StoreKill, AKillDuringSavesAlwaysLeavesTheOldOrTheNewFile) {
    WorkFolder work;
    // Both versions are made in the folder the loop uses, so that they share its secret key.
    const auto b = Version(work.path(), 1);
    const auto a = Version(work.path(), 0);
    for (const char* name : kStores) {
        ASSERT_FALSE(a.at(name).empty()) << name;
        ASSERT_NE(a.at(name), b.at(name)) << name;
    }
    std::mt19937 random(20240307);
    std::uniform_int_distribution<int> delayUs(0, 8000);
    constexpr int kKills = 100;
    std::map<std::string, int> seenB;
    for (int i = 0; i < kKills; ++i) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t pid = StartSaver(work.path(), 0, true, out[1]);
        ASSERT_GE(pid, 0);
        ::close(out[1]);
        // The saver says when its loop begins; the kill falls somewhere in the saves after it.
        pollfd p{out[0], POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 10000), 1);
        ::close(out[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself";
        // The sealed password differs at every save (a fresh nonce): the record is compared.
        const CIni account((work / "Platform.ini").string());
        const std::string accountName = account.GetString("Platform", "Name");
        const int port = account.GetInt("Platform", "PlatformPort");
        ASSERT_TRUE((accountName == "account-a" && port == 6000) ||
                    (accountName == "account-b" && port == 7000))
            << accountName << " " << port;
        ASSERT_EQ(account.GetKeyNames("Platform").size(), 7u);
        if (accountName == "account-b") ++seenB["Platform.ini"];
        for (const char* name : kStores) {
            if (std::string(name) == "Platform.ini") continue;
            const std::string now = kvtest::ReadFile(work / name);
            const bool isA = now == a.at(name), isB = now == b.at(name);
            ASSERT_TRUE(isA || isB) << name << " is neither version after kill " << i << " (" << now.size()
                                    << " bytes)";
            if (isB && !isA) ++seenB[name];
        }
    }
    // The kills fell in the middle of the saves: the new version was found many times.
    EXPECT_GT(seenB["user.dat"], 0);
    EXPECT_GT(seenB["group.dat"], 0);
}

}  // namespace
