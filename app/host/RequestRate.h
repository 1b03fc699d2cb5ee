#pragma once

#include "AddressTable.h"

#include <QtGlobal>

#include <functional>
#include <mutex>
#include <string>

// How many requests one address may make: a burst, then a steady rate (a token bucket per
// address). Beyond it a request is answered "too many requests" at once, so a flood of ten
// thousand requests costs the host a table lookup each and never reaches the machine.
class RequestRate
{
public:
    static constexpr size_t addressesKept = 4096;

    using Clock = std::function<qint64()>; // milliseconds, monotonic
    RequestRate(int burst, int perSecond, Clock clock = Clock());

    // True when the address may make a request now (and counts it).
    bool admit(const std::string& address);

private:
    struct Bucket
    {
        double tokens = -1; // -1: new, full
        qint64 filledAt = 0;
    };

    double burst;
    double perMs;
    Clock now;
    std::mutex lock;
    AddressTable<Bucket> table{addressesKept};
};
