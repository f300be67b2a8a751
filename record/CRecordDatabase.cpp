/*
 * Keeps an SQLite index of recording files. Writes are queued and applied by one worker thread,
 * while reads run directly on the caller's thread. PushOperation and its wrappers append to queue_
 * under queueMutex_. Worker takes up to kBatch operations and RunBatch applies them in one
 * transaction under dbMutex_, which also guards db_ and stmts_. Open must be followed by
 * CreateTable, which prepares the write statements; until then every write fails. Close drains the
 * queue, pauses the worker, closes the connection and drops anything still queued.
 */
#include "record/CRecordDatabase.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include "platform/Log.h"

namespace {

// Statements owned by the connection; finalized before it closes.
struct Stmt {
    // sqlite3_finalize accepts a null statement, so an unprepared Stmt destructs harmlessly.
    // Prepare finalizes any earlier statement first.
    sqlite3_stmt* s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
    bool Prepare(sqlite3* db, const char* sql) {
        sqlite3_finalize(s);
        s = nullptr;
        return sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK;
    }
};

// Parameters are numbered ?1..?9; Execute binds them by these numbers.
constexpr char kInsertSql[] =
    "INSERT INTO [RecordFileName] ([AllPatch],[Patch],[SeverName],[RecDrive],[Time],[EndTime],[FileLen],"
    "[RecordType],[ChanID]) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)";
// When a row with the same AllPatch exists, nothing is inserted, yet the step still returns
// SQLITE_DONE. A duplicate therefore counts as success.
constexpr char kInsertIfAbsentSql[] =
    "INSERT INTO [RecordFileName] ([AllPatch],[Patch],[SeverName],[RecDrive],[Time],[EndTime],[FileLen],"
    "[RecordType],[ChanID]) SELECT ?1,?2,?3,?4,?5,?6,?7,?8,?9 WHERE NOT EXISTS "
    "(SELECT 1 FROM [RecordFileName] WHERE [AllPatch]=?1)";
// Only EndTime and FileLen change. A path with no row still succeeds.
constexpr char kUpdateSql[] = "UPDATE [RecordFileName] SET [EndTime]=?2,[FileLen]=?3 WHERE [AllPatch]=?1";
constexpr char kDeleteSql[] = "DELETE FROM [RecordFileName] WHERE [AllPatch]=?1";
constexpr char kSelectColumns[] =
    "SELECT [AllPatch],[Patch],[SeverName],[RecDrive],[Time],[EndTime],[FileLen],[RecordType],[ChanID] "
    "FROM [RecordFileName]";
// Lookups by path (update, delete) and walks by time (the recycler, Player) would otherwise
// scan the whole table; the table itself stays exactly as it has always been defined.
constexpr char kIndexSql[] =
    "CREATE INDEX IF NOT EXISTS [RecordFileName_AllPatch] ON [RecordFileName]([AllPatch]);"
    "CREATE INDEX IF NOT EXISTS [RecordFileName_Time] ON [RecordFileName]([Time])";

void BindText(sqlite3_stmt* s, int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the row can be destroyed after binding.
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* s, int i) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    // A NULL column becomes an empty string, and the stored byte count is honoured.
    return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

// The column indexes follow the order of kSelectColumns. A NULL ChanID becomes an empty optional.
void ReadRow(sqlite3_stmt* s, RecordIndexRow& row) {
    row.allPatch = ColumnText(s, 0);
    row.patch = ColumnText(s, 1);
    row.severName = ColumnText(s, 2);
    row.recDrive = ColumnText(s, 3);
    row.time = sqlite3_column_int64(s, 4);
    row.endTime = sqlite3_column_int64(s, 5);
    row.fileLen = ColumnText(s, 6);
    row.recordType = ColumnText(s, 7);
    if (sqlite3_column_type(s, 8) == SQLITE_NULL)
        row.chanId.reset();
    else
        row.chanId = sqlite3_column_int64(s, 8);
}

const char* FailureText(OPEARTIONDATABASE::Operation op) {
    switch (op) {
        case OPEARTIONDATABASE::kDelete:
            return "DelRecord Failure...";
        case OPEARTIONDATABASE::kUpdate:
            return "UpdateRecord Failure...";
        // Both insert kinds fall into the default case.
        default:
            return "AddRecord Failure...";
    }
}

}  // namespace

// Prepared once per connection by CreateTable and reset before the connection closes.
struct CRecordDatabase::Statements {
    Stmt insert, insertIfAbsent, update, remove;
};

CRecordDatabase::CRecordDatabase() {
    // The worker runs for the object's whole life and sleeps until operations arrive.
    worker_.Start([this](kv::WorkerThread&) { Worker(); });
}

CRecordDatabase::~CRecordDatabase() {
    // Close clears the queue, so once stop_ is set the worker exits with nothing pending.
    Close(kStopWait);
    {
        std::lock_guard<std::mutex> l(queueMutex_);
        stop_ = true;
    }
    queueCv_.notify_all();
    worker_.Join();
}

bool CRecordDatabase::Open(const std::string& path) {
    std::lock_guard<std::mutex> l(dbMutex_);
    // Any earlier connection is closed first. On failure db_ stays null and the statements stay
    // gone.
    CloseLocked();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        kv::LogLine("record index %s cannot be opened: %s", path.c_str(),
                    db ? sqlite3_errmsg(db) : "no memory");
        // sqlite3_open_v2 can return a handle even on failure, so it is closed here.
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // WAL with synchronous=NORMAL: a power cut loses at most the last commits, never the file.
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA cache_size = 8000", nullptr, nullptr, nullptr);
    // This makes LIKE comparisons case-sensitive on this connection.
    sqlite3_exec(db, "PRAGMA case_sensitive_like = 1", nullptr, nullptr, nullptr);
    db_ = db;
    return true;
}

// quick_check(1) stops at the first problem. A single "ok" row means no problems; anything else is
// logged and reported as damaged.
bool CRecordDatabase::Intact() {
    std::lock_guard<std::mutex> l(dbMutex_);
    if (!db_) return false;
    Stmt check;
    if (!check.Prepare(db_, "PRAGMA quick_check(1)")) {
        kv::LogLine("record index: %s", sqlite3_errmsg(db_));
        return false;
    }
    const int rc = sqlite3_step(check.s);
    const auto* text =
        rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(check.s, 0)) : nullptr;
    if (text && std::string_view(text) == "ok") return true;
    kv::LogLine("record index: %s", text ? text : sqlite3_errmsg(db_));
    return false;
}

// Renames the file to path.damaged, then path.damaged-2, and so on up to -999. RENAME_NOREPLACE
// fails with EEXIST when a name is taken, and that error moves on to the next name. The -wal and
// -shm files move with it so they are not applied to a new file. It returns the new name, or empty
// on any other error.
std::string CRecordDatabase::SetAside(const std::string& path) {
    for (int n = 1; n < 1000; ++n) {
        const std::string aside = path + ".damaged" + (n > 1 ? "-" + std::to_string(n) : std::string());
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            for (const char* suffix : {"-wal", "-shm"})
                ::renameat2(AT_FDCWD, (path + suffix).c_str(), AT_FDCWD, (aside + suffix).c_str(),
                            RENAME_NOREPLACE);
            return aside;
        }
        if (errno != EEXIST) break;
    }
    kv::LogLine("record index %s cannot be set aside: %s", path.c_str(), std::strerror(errno));
    return {};
}

bool CRecordDatabase::IsOpen() const {
    std::lock_guard<std::mutex> l(dbMutex_);
    return db_ != nullptr;
}

// Returns true only when the table was created now; false means it already existed or creation
// failed. Indexes and statements are set up whenever the table is present. If preparation fails,
// stmts_ is empty and every queued write fails.
bool CRecordDatabase::CreateTable() {
    std::lock_guard<std::mutex> l(dbMutex_);
    if (!db_) return false;
    Stmt exists;
    bool found = false;
    if (exists.Prepare(db_, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1")) {
        sqlite3_bind_text(exists.s, 1, kTableName, -1, SQLITE_STATIC);
        found = sqlite3_step(exists.s) == SQLITE_ROW;
    }
    bool created = false;
    if (!found) {
        char* err = nullptr;
        const int rc = sqlite3_exec(db_, kCreateTable, nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            kv::LogLine(" CreateRecvTable Error %d,%s", rc, err ? err : "");
            sqlite3_free(err);
            return false;
        }
        created = true;
    }
    char* err = nullptr;
    if (sqlite3_exec(db_, kIndexSql, nullptr, nullptr, &err) != SQLITE_OK)
        kv::LogLine("record index: lookup indexes not made: %s", err ? err : "");
    sqlite3_free(err);
    stmts_ = std::make_unique<Statements>();
    if (!stmts_->insert.Prepare(db_, kInsertSql) ||
        !stmts_->insertIfAbsent.Prepare(db_, kInsertIfAbsentSql) ||
        !stmts_->update.Prepare(db_, kUpdateSql) || !stmts_->remove.Prepare(db_, kDeleteSql)) {
        kv::LogLine("record index: statements cannot be prepared: %s", sqlite3_errmsg(db_));
        stmts_.reset();
    }
    return created;
}

// The caller holds dbMutex_. Statements are finalized before closing. If sqlite3_close still
// refuses, sqlite3_close_v2 defers the close until the handle's remaining statements are
// finalized.
void CRecordDatabase::CloseLocked() {
    if (!db_) return;
    stmts_.reset();
    const bool ok = sqlite3_close(db_) == SQLITE_OK;
    if (!ok) sqlite3_close_v2(db_);
    kv::LogLine(ok ? "Close..m_db.Success" : "Close..m_db Failure.");
    db_ = nullptr;
}

bool CRecordDatabase::Close(std::chrono::milliseconds limit) {
    // Waits up to limit for the queue to empty; anything left is discarded below.
    const bool drained = WaitIdle(limit);
    if (!drained) kv::LogLine("record index: %zu operations still queued at closing are lost", Queued());
    // Keep the worker from starting another batch while the connection goes.
    PauseWorker();
    {
        std::lock_guard<std::mutex> l(dbMutex_);
        CloseLocked();
    }
    {
        std::lock_guard<std::mutex> l(queueMutex_);
        // Operations queued for the old connection are dropped, not applied to a later one.
        queue_.clear();
    }
    ResumeWorker();
    return drained;
}

void CRecordDatabase::PushOperation(OPEARTIONDATABASE op) {
    {
        std::lock_guard<std::mutex> l(queueMutex_);
        queue_.push_back(std::move(op));
    }
    // Only the single worker waits on this, so notify_one is enough.
    queueCv_.notify_one();
}

void CRecordDatabase::PushUpdate(std::string allPatch, std::int64_t endTime, std::uint64_t fileLen) {
    OPEARTIONDATABASE op;
    op.operation = OPEARTIONDATABASE::kUpdate;
    op.row.allPatch = std::move(allPatch);
    op.row.endTime = endTime;
    // FileLen is stored as decimal text. UnfinishedRows looks for the text '0'.
    op.row.fileLen = std::to_string(fileLen);
    PushOperation(std::move(op));
}

void CRecordDatabase::PushDelete(std::string allPatch) {
    OPEARTIONDATABASE op;
    op.operation = OPEARTIONDATABASE::kDelete;
    op.row.allPatch = std::move(allPatch);
    PushOperation(std::move(op));
}

void CRecordDatabase::PauseWorker() {
    std::unique_lock<std::mutex> l(queueMutex_);
    paused_ = true;
    // Returns once no batch is running; the worker's wait predicate keeps it from starting another
    // while paused_ is set.
    idleCv_.wait(l, [&] { return !busy_; });
}

void CRecordDatabase::ResumeWorker() {
    {
        std::lock_guard<std::mutex> l(queueMutex_);
        paused_ = false;
    }
    queueCv_.notify_all();
}

void CRecordDatabase::Worker() {
    std::unique_lock<std::mutex> l(queueMutex_);
    for (;;) {
        // stop_ ends the loop even with operations queued.
        queueCv_.wait(l, [&] { return stop_ || (!paused_ && !queue_.empty()); });
        if (stop_) return;
        // The batch is taken under the queue lock and run with it released, so Push calls do not
        // wait on SQLite.
        std::deque<OPEARTIONDATABASE> batch;
        while (!queue_.empty() && batch.size() < kBatch) {
            batch.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
        busy_ = true;
        l.unlock();
        RunBatch(batch);
        l.lock();
        busy_ = false;
        idleCv_.notify_all();
    }
}

// Holds dbMutex_ for the whole batch, then records the totals under queueMutex_ after releasing
// it; the two locks are never held together here.
void CRecordDatabase::RunBatch(std::deque<OPEARTIONDATABASE>& batch) {
    std::uint64_t failed = 0;
    {
        std::lock_guard<std::mutex> l(dbMutex_);
        const bool inTransaction =
            db_ && stmts_ && sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (const auto& op : batch) {
            if (!Execute(op)) {
                ++failed;
                kv::LogLine("%s", FailureText(op.operation));
            }
        }
        if (inTransaction && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            kv::LogLine("record index: a transaction of %zu operations could not be committed: %s",
                        batch.size(), sqlite3_errmsg(db_));
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            // A failed commit rolls the batch back, so every operation counts as failed, even
            // those that stepped successfully.
            failed = batch.size();
        }
    }
    std::lock_guard<std::mutex> l(queueMutex_);
    stats_.executed += batch.size();
    stats_.failed += failed;
}

bool CRecordDatabase::Execute(const OPEARTIONDATABASE& op) {
    // The caller holds dbMutex_.
    if (!db_ || !stmts_) return false;
    sqlite3_stmt* s = nullptr;
    switch (op.operation) {
        case OPEARTIONDATABASE::kInsert:
        case OPEARTIONDATABASE::kInsertIfAbsent: {
            s = op.operation == OPEARTIONDATABASE::kInsert ? stmts_->insert.s : stmts_->insertIfAbsent.s;
            const RecordIndexRow& r = op.row;
            BindText(s, 1, r.allPatch);
            BindText(s, 2, r.patch);
            BindText(s, 3, r.severName);
            BindText(s, 4, r.recDrive);
            sqlite3_bind_int64(s, 5, r.time);
            sqlite3_bind_int64(s, 6, r.endTime);
            BindText(s, 7, r.fileLen);
            BindText(s, 8, r.recordType);
            if (r.chanId)
                sqlite3_bind_int64(s, 9, *r.chanId);
            else
                sqlite3_bind_null(s, 9);
            break;
        }
        case OPEARTIONDATABASE::kUpdate:
            s = stmts_->update.s;
            BindText(s, 1, op.row.allPatch);
            sqlite3_bind_int64(s, 2, op.row.endTime);
            BindText(s, 3, op.row.fileLen);
            break;
        case OPEARTIONDATABASE::kDelete:
            s = stmts_->remove.s;
            BindText(s, 1, op.row.allPatch);
            break;
        default:
            // An unknown operation counts as executed, not failed.
            return true;  // an unknown operation does nothing
    }
    const int rc = sqlite3_step(s);
    // Resetting and clearing the bindings lets the statement be reused for the next operation, and
    // ChanID starts as NULL again.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return rc == SQLITE_DONE;
}

CRecordDatabase::Cursor::~Cursor() {
    // Finalizing a null statement does nothing. The database lock passed in by QueryByDrives is
    // held by the cursor until it is destroyed.
    sqlite3_finalize(stmt_);
}

bool CRecordDatabase::Cursor::Next(RecordIndexRow& row) {
    if (!stmt_ || sqlite3_step(stmt_) != SQLITE_ROW) return false;
    ReadRow(stmt_, row);
    return true;
}

// Builds one placeholder per drive letter and binds each letter as one-character text; for example
// "CD" gives IN (?,?) with 'C' and 'D'. The lock moves into the Cursor, so dbMutex_ stays held
// until the cursor is destroyed. Meanwhile batches and other reads wait, and calling another
// locking method on the same thread would deadlock.
std::unique_ptr<CRecordDatabase::Cursor> CRecordDatabase::QueryByDrives(std::string_view letters) {
    std::unique_lock<std::mutex> l(dbMutex_);
    if (!db_ || letters.empty()) {
        kv::LogLine("QueryRecord Failure...");
        return nullptr;
    }
    std::string sql = std::string(kSelectColumns) + " WHERE [RecDrive] IN (";
    for (std::size_t i = 0; i < letters.size(); ++i)
        sql += i ? ",?" : "?";
    sql += ") ORDER BY [Time]";
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        kv::LogLine("QueryRecord Failure...");
        sqlite3_finalize(s);
        return nullptr;
    }
    for (std::size_t i = 0; i < letters.size(); ++i)
        sqlite3_bind_text(s, static_cast<int>(i + 1), &letters[i], 1, SQLITE_TRANSIENT);
    return std::unique_ptr<Cursor>(new Cursor(std::move(l), s));
}

std::vector<RecordIndexRow> CRecordDatabase::AllRows() {
    return RowsWhere("ORDER BY rowid");
}

std::vector<RecordIndexRow> CRecordDatabase::UnfinishedRows() {
    // This selects the rows whose FileLen is the text '0', as stored by the insert operations.
    return RowsWhere("WHERE [FileLen]='0' ORDER BY [Time]");
}

// The clause is appended as raw SQL. An error or a closed database returns whatever rows were
// read, which may be none.
std::vector<RecordIndexRow> CRecordDatabase::RowsWhere(const char* clause) {
    std::vector<RecordIndexRow> rows;
    std::lock_guard<std::mutex> l(dbMutex_);
    Stmt s;
    if (!db_ || !s.Prepare(db_, (std::string(kSelectColumns) + " " + clause).c_str())) return rows;
    while (sqlite3_step(s.s) == SQLITE_ROW) {
        rows.emplace_back();
        ReadRow(s.s, rows.back());
    }
    return rows;
}

// The wait ends when no batch is running and the queue is empty or the worker is paused. The
// result is true only if the queue is empty; for example, paused with 3 queued returns false at
// once.
bool CRecordDatabase::WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> l(queueMutex_);
    return idleCv_.wait_for(l, limit, [&] { return !busy_ && (queue_.empty() || paused_); }) &&
           queue_.empty();
}

std::size_t CRecordDatabase::Queued() const {
    std::lock_guard<std::mutex> l(queueMutex_);
    return queue_.size();
}

CRecordDatabase::Stats CRecordDatabase::GetStats() const {
    // A copy is returned, taken under the lock so executed and failed match each other.
    std::lock_guard<std::mutex> l(queueMutex_);
    return stats_;
}
