/*
 * Default job behaviour: Run and Stop do nothing and return 0, and storing false in the running
 * flag calls TaskFinish.
 */
#include "skinlib/CThreadPoolTask.h"

CThreadPoolTask::CThreadPoolTask() = default;

CThreadPoolTask::~CThreadPoolTask() = default;

bool CThreadPoolTask::IsRunning() {
    return running_.load();
}

void CThreadPoolTask::SetRunning(bool running) {
    running_.store(running);
    if (!running) TaskFinish();
}

int CThreadPoolTask::Run() {
    return 0;
}

int CThreadPoolTask::Stop() {
    return 0;
}

void CThreadPoolTask::TaskFinish() {}
