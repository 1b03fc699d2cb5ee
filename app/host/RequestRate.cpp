/*
 * Admits requests per address with a token bucket held in a bounded table, refilled lazily on each
 * admit from the time elapsed.
 */
#include "RequestRate.h"

#include <algorithm>

RequestRate::RequestRate(int burst, int perSecond, Clock clock)
    : burst(std::max(1, burst)), perMs(std::max(1, perSecond) / 1000.0),
      now(clock ? std::move(clock) : monotonicClock())
{
}

bool RequestRate::admit(const std::string& address)
{
    std::lock_guard<std::mutex> guard(lock);
    const qint64 t = now();
    Bucket& bucket = table.at(address, t);
    if (bucket.tokens < 0)
        bucket.tokens = burst;
    else
        bucket.tokens = std::min(burst, bucket.tokens + double(t - bucket.filledAt) * perMs);
    bucket.filledAt = t;
    if (bucket.tokens < 1)
        return false;
    bucket.tokens -= 1;
    return true;
}
