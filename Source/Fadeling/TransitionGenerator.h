#pragma once
// One transition movie (private to the library): the encoder's thread asks
// for frame after frame, and each is rendered by the transition's plug-in
// from the two stills, each loaded and decoded once for the movie.
#include "ILFadelingManager.h"

#include "Gdi/Gdi.h"

#include <condition_variable>
#include <memory>
#include <mutex>

class TImage;

// A frame made by a plug-in: its header and its pixel buffer, freed with
// ::operator delete as the plug-in contract says.
struct TransitionFrame {
    BITMAPINFOHEADER header{};
    unsigned char* pixels = nullptr;

    TransitionFrame(const BITMAPINFOHEADER& h, unsigned char* p) : header(h), pixels(p) { }
    ~TransitionFrame() { ::operator delete(pixels); }
    TransitionFrame(const TransitionFrame&) = delete;
    TransitionFrame& operator=(const TransitionFrame&) = delete;
};

class TransitionGenerator {
public:
    TransitionGenerator(ILSlideShowTransition* transition, const Varnis::LFile& first, const Varnis::LFile& second,
                        const Varnis::LString& outputPath, int pal25, int wide, int lines576, int quality);
    ~TransitionGenerator();
    TransitionGenerator(const TransitionGenerator&) = delete;
    TransitionGenerator& operator=(const TransitionGenerator&) = delete;

    // True when the movie was written; throws on the encoder's write and
    // memory failures.
    bool encodeMpeg();

    static int EncoderCallback(int event, void* context, unsigned char* frame, unsigned char* abortFlag,
                               unsigned char* lastFlag);

private:
    enum EndStatus { FINISHED = 0, RUNNING = 1, NO_MOVIE = 2, OUT_OF_MEMORY = 3, WRITE_FAILED = 4 };

    int guardedFrameRequest(unsigned char* frame, unsigned char* lastFlag);
    int onFrameRequest(unsigned char* frame, unsigned char* lastFlag);
    void end(int status);
    std::unique_ptr<TransitionFrame> renderFrame(const Varnis::LFile& a, const Varnis::LFile& b, int timeMs);
    // The decoded still of m_first or m_second, loaded on first use (and
    // tried again while it fails); plug-ins only read their pictures.
    TImage* still(const Varnis::LFile& file);

    ILSlideShowTransition* m_transition;
    const Varnis::LFile& m_first;
    const Varnis::LFile& m_second;
    const Varnis::LString& m_outputPath;
    int m_bitRate;
    int m_duration;
    int m_width = 720;
    int m_height;
    int m_videoSystem;
    int m_aspect;
    int m_streamKind;
    int m_frameRate; // hundredths of a frame a second
    unsigned m_frameCounter = 1;
    int m_endStatus = RUNNING;
    std::unique_ptr<TImage> m_firstStill, m_secondStill;

    // The end event: manual reset.
    std::mutex m_lock;
    std::condition_variable m_endChanged;
    bool m_ended = false;
};
