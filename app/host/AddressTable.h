#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

// Milliseconds from a monotonic clock that starts now: the tables' default clock, which tests
// replace by one they move themselves.
inline std::function<qint64()> monotonicClock()
{
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    return [started] { return started->elapsed(); };
}

// A record per client address with a bound on how many are kept: when the table is full, the
// record touched longest ago makes room, so a flood of addresses costs fixed memory.
template <typename Record> class AddressTable
{
public:
    explicit AddressTable(size_t capacity) : capacity(capacity > 0 ? capacity : 1) {}

    // The address's record, made empty when there was none; `now` marks it as touched.
    Record& at(const std::string& address, qint64 now)
    {
        auto found = entries.find(address);
        if (found == entries.end()) {
            if (entries.size() >= capacity)
                evictOldest();
            found = entries.emplace(address, Entry()).first;
        }
        found->second.touched = now;
        return found->second.record;
    }

    const Record* find(const std::string& address) const
    {
        const auto found = entries.find(address);
        return found == entries.end() ? nullptr : &found->second.record;
    }

    void erase(const std::string& address) { entries.erase(address); }
    size_t size() const { return entries.size(); }

private:
    struct Entry
    {
        Record record;
        qint64 touched = 0;
    };

    // Linear, and only when full: a full table is an attack, and its cost stays bounded.
    void evictOldest()
    {
        auto oldest = entries.begin();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->second.touched < oldest->second.touched)
                oldest = it;
        if (oldest != entries.end())
            entries.erase(oldest);
    }

    size_t capacity;
    std::unordered_map<std::string, Entry> entries;
};
