#pragma once
// The hub's plan stores: the timer and manual recordings, the alarm recordings, the alarm and
// timed snapshots and the linkage records, each loaded from and saved to its file in the program
// folder. The recording pages, the alarm reaction, the live view's manual recordings and the
// recording core work on them through this; the hub loads them at start and frees them last.
//
// Threads: each store has its own lock (PlanStore); loads and frees run on the GUI thread at
// start and shut-down, saves where the pages run them.
#include <functional>
#include <string>
#include <vector>

#include "hub/jobs/RecorderJob.h"
#include "hub/stores/PlanRecords.h"
#include "hub/stores/PlanStore.h"

class CDeviceList;
class CThreadManage;

class HubPlans {
public:
    // `recorders` is read at each load (the hub fills it in during the initial update); `jobs`
    // gives the job pool, null when there is none, that freed writers are drained from.
    HubPlans(std::string programFolder, CDeviceList& devices, const RecorderFactory& recorders,
             std::function<CThreadManage*()> jobs);

    void LoadRecordPlans();
    void LoadAlarmRecordPlans();
    void LoadSnapPlans();
    void LoadContactRecords();
    void LoadTimeSnapPlans();
    bool SaveRecordPlans();
    bool SaveAlarmRecordPlans();
    bool SaveSnapPlans();
    bool SaveContactRecords();
    bool SaveTimeSnapPlans();
    // The timer and the manual recordings.
    void FreeRecordPlans();
    void FreeAlarmRecordPlans();
    void FreeSnapPlans();
    void FreeContactRecords();
    // Frees linkage entries taken out of the store, once the job pool is done with their writers.
    void FreeLinkEntries(std::vector<PlanEntry<_stDeviceContactRecordInfo>> entries);
    void FreeTimeSnapPlans();

    DevicePlanStore<_stDeviceRecordInfo>& RecordPlans() { return recordPlans_; }
    DevicePlanStore<_stDeviceRecordInfo>& ManualRecords() { return manualRecords_; }
    DevicePlanStore<_stDeviceAlarmRecordInfo>& AlarmRecordPlans() { return alarmRecordPlans_; }
    DevicePlanStore<_stDeviceSnapInfo>& SnapPlans() { return snapPlans_; }
    DevicePlanStore<_stDeviceTimeSnapInfo>& TimeSnapPlans() { return timeSnapPlans_; }
    PlanList<_stDeviceContactRecordInfo>& ContactRecords() { return contactRecords_; }

private:
    // Loads a store whose records own a writer of the channel `target(record)` names.
    template <class Record, class Store, class Target>
    void LoadRecorderPlans(const char* file, Store& store, int recordType, Target target);
    template <class Store>
    bool SavePlanStore(const char* file, const Store& store);
    template <class Entries>
    void FreeEntries(Entries entries);
    std::string StorePath(const char* file) const { return folder_ + file; }

    std::string folder_;
    CDeviceList& devices_;
    const RecorderFactory& recorders_;
    std::function<CThreadManage*()> jobs_;

    DevicePlanStore<_stDeviceRecordInfo> recordPlans_;
    DevicePlanStore<_stDeviceRecordInfo> manualRecords_;
    DevicePlanStore<_stDeviceAlarmRecordInfo> alarmRecordPlans_;
    DevicePlanStore<_stDeviceSnapInfo> snapPlans_;
    DevicePlanStore<_stDeviceTimeSnapInfo> timeSnapPlans_;
    PlanList<_stDeviceContactRecordInfo> contactRecords_;
};
