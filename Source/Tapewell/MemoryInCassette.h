#pragma once
// The recordings a Tapex cassette's memory lists, and the length of recorded
// material from a tape position on: counted in tape order for as long as the
// recording dates do not go backwards.
#include <cstdint>
#include <vector>

class LDateTime {
public:
    LDateTime() = default;
    LDateTime(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour, std::uint32_t minute,
              std::uint32_t second)
        : m_fields{year, month, day, hour, minute, second}
    { }
    virtual ~LDateTime() = default;
    LDateTime(const LDateTime&) = default;
    LDateTime& operator=(const LDateTime&) = default;

    // Field by field from the year down; equal dates are not greater. An
    // unknown field (255 from the reader) compares as its number.
    bool operator>(const LDateTime& other) const;

private:
    std::uint32_t m_fields[6] = {};
};

class MemoryInCassette {
public:
    MemoryInCassette() = default;
    virtual ~MemoryInCassette() = default;

    void AddRecord(std::uint32_t startAtn, std::uint32_t endAtn, std::uint32_t durationMs, const LDateTime& date);
    // Milliseconds: from the first record (from 0) or the first whose end
    // lies at or after `from`, up to the first record dated before the one
    // ahead of it on the tape.
    unsigned long GetRecordedDuration(std::uint32_t from) const;

private:
    struct Record {
        std::uint32_t startAtn;
        std::uint32_t endAtn;
        std::uint32_t durationMs;
        LDateTime date;
    };
    std::vector<Record> m_records;
};
