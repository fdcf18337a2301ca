#pragma once
// The MPEG video encoder library that the slide transitions, the stills and
// the menus hand their pictures to. The caller describes the stream once,
// starts the encoder, and the encoder's own thread asks for one picture after
// another through the caller's function until a picture comes back flagged
// last; every started run then ends with exactly one end event.
//
// The object is reached only through its three virtual slots (the caller's
// code relies on their order): 0 `Destroy`, 1 `Setup`, 2 `Start`. `Destroy`
// is an ordinary virtual function rather than a destructor, which a C++
// compiler would turn into two slots and so move the others.
#include <cstdint>

#define ENCOVIA_API __attribute__((visibility("default")))

// Six 32-bit values, in this order, handed to `Setup`.
struct EncoviaParameters {
    std::int32_t streamKind; // ENCOVIA_KIND_*
    std::int32_t bitRate; // bit/s
    std::int32_t width;
    std::int32_t height;
    std::int32_t videoSystem; // 0 NTSC (30000/1001 frames a second), 1 PAL (25)
    std::int32_t aspect; // display aspect: 1 4:3, 2 16:9
};
static_assert(sizeof(EncoviaParameters) == 24);

enum : int {
    ENCOVIA_KIND_MPEG1 = 1, // mpeg1video
    ENCOVIA_KIND_MPEG2 = 3, // mpeg2video, MP@ML with the DVD rules
};

enum : int {
    ENCOVIA_SYSTEM_NTSC = 0,
    ENCOVIA_SYSTEM_PAL = 1,
    ENCOVIA_ASPECT_4X3 = 1,
    ENCOVIA_ASPECT_16X9 = 2,
};

// The one picture layout the callers use, the last argument of `Setup`:
// width x height pixels of blue, green and red bytes, bottom row first,
// each row straight after the one before.
inline constexpr int ENCOVIA_LAYOUT_BGR24_BOTTOM_UP = 2;

// Events of the callback. 0 asks for the next picture (the callback fills the
// frame buffer and returns 0, or returns anything else to refuse); the others
// end the run, exactly one of them per started run.
enum : int {
    ENCOVIA_EVENT_FRAME = 0,
    ENCOVIA_EVENT_DONE = 1, // the stream is complete
    ENCOVIA_EVENT_WRITE_FAILED = 3, // the output could not be created or written
    ENCOVIA_EVENT_OUT_OF_MEMORY = 4,
    ENCOVIA_EVENT_NO_MOVIE = 5, // refused or aborted picture, or a codec failure
};

// event, context, frame buffer (width x height x 3 bytes), abort flag (the
// callback may write 1 to end the run), last flag (the callback writes 1 when
// the picture it supplies is the last). Returns 0 to go on.
typedef int (*EncoviaCallback)(int event, void* context, unsigned char* frame, unsigned char* abortFlag,
                               unsigned char* lastFlag);

class ENCOVIA_API CEncovia {
public:
    // Stops a run still going (it ends with ENCOVIA_EVENT_NO_MOVIE at its next
    // picture), waits for the encoder's thread, and frees the object when bit
    // 0 of flags is set: callers pass 1.
    virtual void Destroy(int flags) = 0;
    // Checks and keeps the stream description; 0 on success. The output is
    // created when the run starts; the callback and context are kept for it.
    virtual int Setup(const EncoviaParameters* parameters, const char* outputPath, EncoviaCallback callback,
                      void* context, int layout) = 0;
    // Starts the encoder's thread; 0 on success. End events may arrive before
    // it returns. A run that does not end with ENCOVIA_EVENT_DONE leaves no
    // file at the output path.
    virtual int Start() = 0;

protected:
    CEncovia() = default;
    ~CEncovia() = default;
    CEncovia(const CEncovia&) = delete;
    CEncovia& operator=(const CEncovia&) = delete;
};

extern "C" {
// A new encoder, or null when there is no memory for it.
ENCOVIA_API CEncovia* MpegVideoEncoderCreate();

// Test seam, process-wide: every run started from now on ends with endCode
// (3, 4 or 5) once afterFrames pictures were taken, or at its end if it has
// fewer; the partial output is removed as for a real failure. endCode 0
// switches it off.
ENCOVIA_API void EncoviaInjectFault(int endCode, int afterFrames);
}
