/*
 * Runs kvdemohome on the shipped default world into a temporary home, then loads the group.dat it
 * writes into the host's tree, devices and window slots, reporting the program's output or the
 * load detail with the file's text on failure.
 */
#include "ShippedWorld.h"

#include "hub/CGroupFile.h"
#include "support/RunProgram.h"
#include "support/TestUtil.h"

namespace kvtest {

bool LoadShippedGroupFile(TreeTestHost& host, kv::DeviceFactory& factory, std::string* why) {
    TempDir home;
    const ProgramResult made =
        RunProgram({(BinDir() / "kvdemohome").string(), "--world",
                    (BinDir() / "worlds" / "default.xml").string(), "--home", home.str()});
    if (made.exitCode != 0) {
        *why = "kvdemohome: " + made.out + made.err;
        return false;
    }
    const CGroupFile::LoadResult r =
        CGroupFile::Load((home / "group.dat").string(), host.tree, {factory, host.devices, host.windowSlots});
    // A load that skipped any entry, or produced no devices, fails too.
    if (r.outcome != CGroupFile::Outcome::kLoaded || r.skipped != 0 || r.devices == 0) {
        *why = "group file: " + r.detail + "\n" + ReadFile(home / "group.dat");
        return false;
    }
    return true;
}

}  // namespace kvtest
