#pragma once
// Sound output for players: interleaved signed 16-bit samples queued to the
// sound device (SDL2 audio) as they are decoded. Without a display session,
// or when DISCARO_SOUND_BACKEND=recorder, or when no device opens, a
// recorder takes the samples instead, so that headless runs and tests play
// the same way and can see what was played.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#define DISCARO_SOUND_API __attribute__((visibility("default")))

namespace Discaro::Sound {

class DISCARO_SOUND_API Output {
public:
    virtual ~Output();
    // count: samples of all channels together (a multiple of Channels()).
    virtual bool Queue(const std::int16_t* samples, std::size_t count) = 0;
    // Drops what waits to be played.
    virtual void Clear() = 0;
    virtual void Pause(bool paused) = 0;
    // Samples (all channels) queued and not played yet.
    virtual std::size_t Waiting() const = 0;
    int Rate() const { return m_rate; }
    int Channels() const { return m_channels; }

protected:
    Output(int rate, int channels) : m_rate(rate), m_channels(channels) { }

private:
    int m_rate;
    int m_channels;
};

// Null for a rate or channel count no output takes (rate 8000 to 192000,
// 1 to 8 channels).
DISCARO_SOUND_API std::unique_ptr<Output> OpenOutput(int rate, int channels);

// Whether outputs opened now go to the device or to a recorder.
DISCARO_SOUND_API bool UsesRecorder();

// Everything the recorders of this process took, in order, across all of
// them; the first kKeptSamples are kept, the count goes on.
inline constexpr std::size_t kKeptSamples = 48000 * 2 * 60;
DISCARO_SOUND_API std::uint64_t RecordedSampleCount();
DISCARO_SOUND_API std::vector<std::int16_t> RecordedSamples();
DISCARO_SOUND_API void ClearRecording();

} // namespace Discaro::Sound

namespace Discaro::Sound {

// PlaySound's flags (the values the Windows call uses).
inline constexpr unsigned kSoundAsync = 0x0001;
inline constexpr unsigned kSoundLoop = 0x0008;
inline constexpr unsigned kSoundFile = 0x00020000;

// Plays a sound file (WAV or MP3, decoded by the media back ends) through
// OpenOutput: with kSoundAsync it returns at once, with kSoundLoop it
// starts over at each end until the next call. A null file stops what
// plays. Only file sounds are known: false without kSoundFile, for a file
// that cannot be opened, or (synchronous) when playing failed.
DISCARO_SOUND_API bool PlaySound(const char16_t* file, unsigned flags);

// What PlaySound did in this process, in order: each call (file, flags)
// and each start of a pass over a file and each stop of one.
struct SoundEvent {
    enum Kind { Call, Start, Stop } kind = Call;
    std::u16string file;
    unsigned flags = 0;
};
DISCARO_SOUND_API std::vector<SoundEvent> SoundEvents();
DISCARO_SOUND_API void ClearSoundEvents();

} // namespace Discaro::Sound
