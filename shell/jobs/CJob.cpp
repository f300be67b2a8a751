/*
 * Defines CJob's destructor, defaulted, out of line.
 */
#include "shell/jobs/CJob.h"

CJob::~CJob() = default;
