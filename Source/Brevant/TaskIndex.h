#pragma once
// Which item of a counted step an event concerns: the number of items and
// the current one, counted from 1.
#include <cstdint>

class TaskIndex {
public:
    TaskIndex() = default;
    TaskIndex(std::uint32_t taskCount, std::uint32_t taskIndex) : m_count(taskCount), m_index(taskIndex) { }
    TaskIndex(const TaskIndex&) = default;
    TaskIndex& operator=(const TaskIndex&) = default;
    virtual ~TaskIndex();

    std::uint32_t GetCount() const { return m_count; }
    std::uint32_t GetIndex() const { return m_index; }
    void SetCount(std::uint32_t n) { m_count = n; }
    void SetIndex(std::uint32_t i) { m_index = i; }
    void ResetIndex() { m_index = 1; }
    // The next item; the count grows with an index that passes it.
    void Increment()
    {
        ++m_index;
        if (m_index > m_count) m_count = m_index;
    }

private:
    std::uint32_t m_count = 1;
    std::uint32_t m_index = 1;
};
