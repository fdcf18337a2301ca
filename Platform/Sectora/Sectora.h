#pragma once
// The pre-packing library the conversion queue and the disc-image batches
// hand each converted elementary stream to. It writes the stream's index
// files (see MirelStager's IndexFilePath) beside the stream with the
// prepacker's engine, synchronously, on the calling thread:
// - Prepack answers 2 at once when index files that match the stream are
//   already there;
// - otherwise it prepacks, notifying state 1 (progress, first 0) and then
//   state 2 (value 100), and answers 0: the work is done and every
//   notification delivered when the call returns;
// - a stream the engine fails on is notified as state 3 and still answers
//   0 (no partial index file is left); only a call that cannot start (no
//   file, or a file that is not there) answers 1, without notifications.
// Observers get an LSectoraResult (as its LCommandResult base) on the
// calling thread.
#include <cstdint>

#include "Utility/LCommandResult.h"
#include "Utility/LFile.h"

#define SECTORA_API __attribute__((visibility("default")))

class SKObserver;

namespace Varnis {

class SECTORA_API LSectoraResult : public LCommandResult {
public:
    enum : std::int32_t { STATE_PROGRESS = 1, STATE_FINISHED = 2, STATE_FAILED = 3 };

    LSectoraResult(std::int32_t type, std::int32_t state, std::int32_t value);
    ~LSectoraResult() override;

    std::int32_t GetType() const { return m_type; }
    std::int32_t GetState() const { return m_state; }
    std::int32_t GetValue() const { return m_value; }

private:
    std::int32_t m_type; // always 0: a prepacking report
    std::int32_t m_state;
    std::int32_t m_value;
};

class SECTORA_API ILSectora {
public:
    ILSectora() = default;
    ILSectora(const ILSectora&) = delete;
    ILSectora& operator=(const ILSectora&) = delete;
    virtual ~ILSectora();

    // Null and an observer already attached are ignored.
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    // The flag is accepted and has no effect on the index files.
    virtual int Prepack(const LFile& stream, std::uint8_t flag) = 0;
};

// A new pre-packer owned by the caller, or null.
SECTORA_API ILSectora* CreateSectora();

} // namespace Varnis
