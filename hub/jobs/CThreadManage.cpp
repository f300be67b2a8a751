/*
 * Holds the job pool in a unique_ptr and passes hand-overs straight to it.
 */
#include "hub/jobs/CThreadManage.h"

CThreadManage::CThreadManage(int workers) : pool_(std::make_unique<CJobThreadPool>(workers)) {}

CThreadManage::~CThreadManage() = default;

bool CThreadManage::Run(CJob* job, std::uintptr_t data) {
    return pool_->Run(job, data);
}
