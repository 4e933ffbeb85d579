#pragma once
// The local record's side of sending: which rows still wait, and marking them sent once the
// server has committed them.

#include <cstdint>
#include <memory>
#include <vector>

#include "record/service_record.h"

namespace record::shared {

// The local record opened for marking rows sent; null without a failure when nothing was
// recorded yet (a send creates no record).
std::unique_ptr<ServiceRecord> OpenForSending(Failure& failure);

int64_t WaitingCount(ServiceRecord& db, Failure& failure);

// Up to `limit` waiting rows after local id `afterId`, oldest first.
std::vector<ServiceRow> WaitingRows(ServiceRecord& db, int64_t afterId, int limit,
                                    Failure& failure);

// In one transaction: a row is either marked or still waits (and is sent again, harmlessly).
Failure MarkSent(ServiceRecord& db, const std::vector<int64_t>& ids);

}  // namespace record::shared
