#pragma once

#include "AddressTable.h"

#include <QtGlobal>

#include <functional>
#include <mutex>
#include <string>

// Slows down whoever guesses the access token: after a few wrong tokens from one address, that
// address is refused for a while, twice as long at each further failure, up to a ceiling. The
// refusal is an answer at once, never a wait on the server: a guesser holds no thread, and
// every other address is served as before. A right token clears the address's count.
class FailedLogins
{
public:
    static constexpr int freeFailures = 5;
    static constexpr qint64 firstDelayMs = 1000;
    static constexpr qint64 longestDelayMs = 5 * 60 * 1000;
    static constexpr size_t addressesKept = 4096;

    using Clock = std::function<qint64()>; // milliseconds, monotonic
    explicit FailedLogins(Clock clock = Clock());

    // Milliseconds the address must still wait before its next try; 0 when it may try now.
    qint64 waitFor(const std::string& address) const;
    // A wrong token: the wait that now applies to the address (0 while failures are free).
    qint64 failed(const std::string& address);
    void succeeded(const std::string& address);

private:
    struct Record
    {
        int failures = 0;
        qint64 blockedUntil = 0;
    };

    Clock now;
    mutable std::mutex lock;
    AddressTable<Record> table{addressesKept};
};
