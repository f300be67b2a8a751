/*
 * Defines the job base's virtual destructor, which does nothing beyond the members' own cleanup.
 */
#include "hub/jobs/CJob.h"

CJob::~CJob() = default;
