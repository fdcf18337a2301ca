#pragma once
// Film rolls of the maker's recordings: the scene index, read by a
// subscription that passes each entry on as it arrives, and the still
// images, read from the film-roll stream on a worker thread and handed over
// in one notification (the server's film-roll notifications). The stream is a 12-byte header, then chunks of a
// 4-byte tag and a 32-bit little-endian payload length:
//   "ihdr" image header (three 32-bit values), "vidx" index entry (key,
//   32 bytes of data, 12 unused), "vimg" one image; other tags are skipped.
#include "HmContentClasses.h"
#include "HmTypes.h"

#include "Tervaneuppc/HncTypes.h"

#include <functional>
#include <mutex>
#include <vector>

class HncFilmRoll;
struct HncFilmRollIndex;

// The bytes of a film-roll stream, as the image worker reads them.
class NESTORA_API IHmFilmRollSource {
public:
    virtual ~IHmFilmRollSource() = default;
    // Up to length bytes, waiting for all of them unless the stream ends;
    // *received 0 is the end.
    virtual hncStatus Read(void* buffer, unsigned length, int* received) = 0;
    virtual void StopReception() = 0;
};

// A payload longer than this ends the reading with state 1: the stream
// holds small stills, and a length from the wire must not size a buffer.
constexpr unsigned kHmFilmRollMaxPayload = 16u << 20;

// Reads the stream (its 12-byte header first when fromStart) until its end,
// a failure, wanted "vimg" chunks (wanted > 0), or stopped(); then builds
// one image record per index entry in key order, looking at stopped()
// before each. Returns the state; images holds what was built.
NESTORA_API int HmReadFilmRollStream(IHmFilmRollSource& source, bool fromStart, int wanted,
                                     const std::function<bool()>& stopped, std::vector<HM_FILMROLLIMAGE_INFO>* images);

// The scene index of one recording, through a subscription of the index
// file (the subscription is tried five times while the server is busy).
class NESTORA_API CHmFilmRollIndexReader {
public:
    CHmFilmRollIndexReader() = default;
    ~CHmFilmRollIndexReader();
    CHmFilmRollIndexReader(const CHmFilmRollIndexReader&) = delete;
    CHmFilmRollIndexReader& operator=(const CHmFilmRollIndexReader&) = delete;

    // 0 when subscribed (or already reading); 1 otherwise, leaving nothing.
    int Start(CHmOrvelle* owner, const char16_t* url, const HM_TIME_POSITION* position,
              const HM_PASSWORD_INFO* passwords, int count);
    int Stop();
    static void OnIndex(void* context, const HncFilmRollIndex* record, hncStatus status);

private:
    static constexpr int kSubscribeAttempts = 5;
    std::mutex lock_;
    HncFilmRoll* filmRoll_ = nullptr;
    CHmOrvelle* owner_ = nullptr;
};
