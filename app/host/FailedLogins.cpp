/*
 * Counts wrong tokens per address in a bounded AddressTable behind a mutex, and turns each failure
 * past the free ones into a doubling block time.
 */
#include "FailedLogins.h"

#include <algorithm>

FailedLogins::FailedLogins(Clock clock) : now(clock ? std::move(clock) : monotonicClock()) {}

qint64 FailedLogins::waitFor(const std::string& address) const
{
    std::lock_guard<std::mutex> guard(lock);
    const Record* record = table.find(address);
    return record ? std::max<qint64>(0, record->blockedUntil - now()) : 0;
}

qint64 FailedLogins::failed(const std::string& address)
{
    std::lock_guard<std::mutex> guard(lock);
    const qint64 t = now();
    Record& record = table.at(address, t);
    record.failures = std::min(record.failures + 1, 1000);
    const int beyond = record.failures - freeFailures;
    if (beyond <= 0)
        return 0;
    // With 5 free failures, the 6th blocks for 1 s, the 7th for 2 s and the 10th for 16 s; from
    // the 15th on, the 5-minute ceiling applies.
    const qint64 delay = std::min(longestDelayMs, firstDelayMs << std::min(beyond - 1, 20));
    record.blockedUntil = t + delay;
    return delay;
}

void FailedLogins::succeeded(const std::string& address)
{
    std::lock_guard<std::mutex> guard(lock);
    table.erase(address);
}
