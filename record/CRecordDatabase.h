#pragma once
// The record index: one row per recording file in table RecordFileName of an SQLite file
// ("Orvik.db" in the program folder). Writers never touch SQLite on their own thread: they push
// typed operations, and one worker thread of the index runs them in the order they were pushed,
// through prepared statements with bound values (no SQL text is ever built from names or
// paths). Reads run on the caller's thread while the worker is paused.
//
// Durability: the file is kept in write-ahead-log mode with synchronous=NORMAL, so a crash or a
// power cut loses at most the last transactions and never corrupts the file, and a reader in
// another process (Player) never blocks the worker. Producers only take the queue's lock, never
// wait for a statement.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WorkerThread.h"

// One row of RecordFileName.
struct RecordIndexRow {
    std::string allPatch;   // full (logical) path of the file
    std::string patch;      // its folder, without the trailing backslash
    std::string severName;  // the device's display name
    std::string recDrive;   // the drive letter, one character
    std::int64_t time = 0;  // start, seconds since 1970 UTC
    std::int64_t endTime = 0;
    std::string fileLen = "0";           // data length as decimal text
    std::string recordType;              // "MAN", "SCH", "MOT", "ALM" or "LOS"
    std::optional<std::int64_t> chanId;  // channel counted from 1; none for scanned files

    bool operator==(const RecordIndexRow&) const = default;
};

// One queued change of the index.
struct OPEARTIONDATABASE {
    enum Operation : std::uint32_t {
        kDelete = 0,  // the rows of row.allPatch
        kInsert = 1,  // row as it stands
        kUpdate = 2,  // EndTime and FileLen of the rows of row.allPatch
        // row, unless a row of its path exists (the first-start scan: the writers index the
        // files they open themselves)
        kInsertIfAbsent = 3,
    };
    Operation operation = kInsert;
    RecordIndexRow row;
};

class CRecordDatabase {
public:
    static constexpr char kTableName[] = "RecordFileName";
    static constexpr char kCreateTable[] =
        "CREATE TABLE [RecordFileName] ([AllPatch] TEXT,[Patch] TEXT,[SeverName] TEXT,[RecDrive] TEXT,"
        "[Time] INT,[EndTime] INT,[FileLen] TEXT,[RecordType] TEXT,[ChanID] INT)";
    static constexpr int kBusyTimeoutMs = 60000;
    static constexpr std::chrono::milliseconds kStopWait{3000};
    // At most this many operations run in one transaction.
    static constexpr std::size_t kBatch = 256;

    struct Stats {
        std::uint64_t executed = 0;  // operations run
        std::uint64_t failed = 0;    // operations whose statement failed (logged, dropped)
    };

    // Starts the worker; the database is closed until Open.
    CRecordDatabase();
    // Runs what is queued (within kStopWait), stops the worker and closes.
    ~CRecordDatabase();
    CRecordDatabase(const CRecordDatabase&) = delete;
    CRecordDatabase& operator=(const CRecordDatabase&) = delete;

    // Opens (creates) the file; false with a log line when SQLite cannot.
    bool Open(const std::string& path);
    bool IsOpen() const;
    // Whether the open file is a sound SQLite database (SQLite's quick check finds no damage).
    bool Intact();
    // Renames a damaged index file, with its write-ahead log and shared memory, to
    // "<path>.damaged" (then ".damaged-2", ...; an existing file is never replaced). The name
    // it took, empty when it could not be renamed.
    static std::string SetAside(const std::string& path);
    // Creates the table (and its lookup indexes) when missing; true only when it created it.
    bool CreateTable();
    // Runs what is queued (within `limit`), then closes. True when it closed cleanly.
    bool Close(std::chrono::milliseconds limit = kStopWait);

    // Queues an operation; the caller never waits for SQLite.
    void PushOperation(OPEARTIONDATABASE op);
    void PushInsert(RecordIndexRow row) { PushOperation({OPEARTIONDATABASE::kInsert, std::move(row)}); }
    void PushUpdate(std::string allPatch, std::int64_t endTime, std::uint64_t fileLen);
    void PushDelete(std::string allPatch);

    // While paused the worker runs nothing; pushed operations wait. PauseWorker returns once
    // the worker has finished the transaction it was running.
    void PauseWorker();
    void ResumeWorker();

    // Rows read on the caller's thread (pause the worker around a walk that deletes what it reads).
    class Cursor {
    public:
        ~Cursor();
        Cursor(const Cursor&) = delete;
        Cursor& operator=(const Cursor&) = delete;
        // The next row; false at the end or on an error.
        bool Next(RecordIndexRow& row);

    private:
        friend class CRecordDatabase;
        Cursor(std::unique_lock<std::mutex> lock, sqlite3_stmt* stmt) : lock_(std::move(lock)), stmt_(stmt) {}
        std::unique_lock<std::mutex> lock_;
        sqlite3_stmt* stmt_ = nullptr;
    };
    // The rows whose RecDrive is one of `letters`, oldest first (by Time). Null with
    // "QueryRecord Failure..." in the log when the query cannot run (no letter, not open).
    std::unique_ptr<Cursor> QueryByDrives(std::string_view letters);
    // Every row in table order.
    std::vector<RecordIndexRow> AllRows();
    // The rows of files never finalised (FileLen "0").
    std::vector<RecordIndexRow> UnfinishedRows();

    // Blocks until nothing is queued or running (false after `limit`); for tools and tests.
    bool WaitIdle(std::chrono::milliseconds limit);
    std::size_t Queued() const;
    Stats GetStats() const;

private:
    struct Statements;
    void Worker();
    void RunBatch(std::deque<OPEARTIONDATABASE>& batch);
    bool Execute(const OPEARTIONDATABASE& op);
    void CloseLocked();
    // The rows that `clause` (a fixed text of ours) selects.
    std::vector<RecordIndexRow> RowsWhere(const char* clause);

    // The connection: worker and readers take dbMutex_ around every use of it.
    mutable std::mutex dbMutex_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<Statements> stmts_;

    mutable std::mutex queueMutex_;
    std::condition_variable queueCv_;  // work queued, pause lifted, stop
    std::condition_variable idleCv_;   // the worker finished a batch
    std::deque<OPEARTIONDATABASE> queue_;
    bool paused_ = false;
    bool busy_ = false;  // the worker runs a batch
    bool stop_ = false;
    Stats stats_;
    kv::WorkerThread worker_{"record-index"};
};
