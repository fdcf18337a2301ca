#pragma once
// One received message as the channel hands it to its observers: the bytes
// and a result code (0, or 128 for a receive that failed, without bytes).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "SignalryExport.h"

namespace Varnis {

class SIGNALRY_API LReceivedData {
public:
    LReceivedData();
    LReceivedData(const void* data, std::size_t length);
    explicit LReceivedData(std::uint32_t result);
    // Copies the bytes; the copy's result is 0.
    LReceivedData(const LReceivedData& other);
    // Replaces the bytes and keeps this value's own result.
    LReceivedData& operator=(const LReceivedData& other);
    virtual ~LReceivedData();

    const std::vector<std::uint8_t>& GetData() const { return *m_data; }
    // The first byte; meaningful only when there are bytes.
    const std::uint8_t* GetPtr() const { return m_data->data(); }
    void SetData(const void* data, std::size_t length);
    void Clear();
    std::uint32_t GetResult() const { return m_result; }
    void SetResult(std::uint32_t result) { m_result = result; }

private:
    std::vector<std::uint8_t>* m_data;
    std::uint32_t m_result = 0;
};

} // namespace Varnis
