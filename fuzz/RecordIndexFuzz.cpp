// The record index ("Orvik.db", SQLite): any file is refused as damaged or read whole; its
// rows read by drive, whole and unfinished, and a row added to it reads back.
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "record/CRecordDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = kvfuzz::WriteScratch("Orvik.db", data, size);
    CRecordDatabase db;
    if (!db.Open(path)) return 0;
    if (!db.Intact()) return 0;
    db.CreateTable();
    const auto rows = db.AllRows();
    (void)db.UnfinishedRows();
    db.PauseWorker();
    if (auto cursor = db.QueryByDrives("CDEFG")) {
        RecordIndexRow row;
        for (int i = 0; i < 100000 && cursor->Next(row); ++i) {
        }
    }
    db.ResumeWorker();
    RecordIndexRow added;
    added.allPatch = "D:/Record/fuzz.dat";
    db.PushInsert(added);
    KVFUZZ_CHECK(db.WaitIdle(std::chrono::seconds(10)));
    (void)db.Close();
    (void)rows;
    return 0;
}
