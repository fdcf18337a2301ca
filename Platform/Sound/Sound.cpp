/*
 * Provides the outputs that sound is queued to: an SDL audio device, or a recorder that keeps the
 * samples in memory. OpenOutput picks one from the environment and falls back to the recorder when
 * no device can be opened, so callers work the same way without sound hardware. All recorders
 * write to one process-wide recording behind its own lock, which the functions at the end read and
 * clear.
 */
#include "Sound.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace Discaro::Sound {

Output::~Output() = default;

namespace {

// count goes on rising after kept is full, so the two can differ.
struct Recording {
    std::mutex lock;
    std::uint64_t count = 0;
    std::vector<std::int16_t> kept;
};

Recording& TheRecording()
{
    static auto* recording = new Recording;
    return *recording;
}

class Recorder final : public Output {
public:
    Recorder(int rate, int channels) : Output(rate, channels) { }
    bool Queue(const std::int16_t* samples, std::size_t count) override
    {
        // Null is accepted together with a count of 0.
        if (samples == nullptr && count != 0) return false;
        Recording& r = TheRecording();
        std::lock_guard<std::mutex> hold(r.lock);
        r.count += count;
        // Room left below kKeptSamples; what does not fit is counted but not stored, which bounds
        // the memory used.
        const std::size_t room = r.kept.size() < kKeptSamples ? kKeptSamples - r.kept.size() : 0;
        r.kept.insert(r.kept.end(), samples, samples + std::min(room, count));
        return true;
    }
    void Clear() override { }
    void Pause(bool) override { }
    // Samples are taken at once, so nothing is ever waiting.
    std::size_t Waiting() const override { return 0; }
};

class Device final : public Output {
public:
    // Takes over the open device and the one SDL_InitSubSystem call made for it.
    Device(int rate, int channels, SDL_AudioDeviceID device) : Output(rate, channels), m_device(device) { }
    ~Device() override
    {
        // The device is closed before the audio subsystem it belongs to is released.
        SDL_CloseAudioDevice(m_device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    bool Queue(const std::int16_t* samples, std::size_t count) override
    {
        // SDL counts bytes and this interface counts single samples of 2 bytes; Waiting divides
        // back.
        return SDL_QueueAudio(m_device, samples, static_cast<Uint32>(count * sizeof(std::int16_t))) == 0;
    }
    void Clear() override { SDL_ClearQueuedAudio(m_device); }
    void Pause(bool paused) override { SDL_PauseAudioDevice(m_device, paused ? 1 : 0); }
    std::size_t Waiting() const override { return SDL_GetQueuedAudioSize(m_device) / sizeof(std::int16_t); }

private:
    SDL_AudioDeviceID m_device;
};

std::unique_ptr<Output> OpenDevice(int rate, int channels)
{
    // SDL counts these calls, so each success needs one SDL_QuitSubSystem: below when opening
    // fails, otherwise in the destructor of Device.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = 2048; // sample frames per device buffer, not a DVD number
    SDL_AudioSpec have{};
    // The final 0 allows no deviation from the wanted format; SDL converts if the hardware
    // differs.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    auto output = std::make_unique<Device>(rate, channels, device);
    // SDL opens devices paused, so without this nothing would be heard.
    output->Pause(false);
    return output;
}

} // namespace

// An explicit choice wins. With any other value, or none, the recorder is used when neither
// display variable has a value, as on a build machine.
bool UsesRecorder()
{
    const char* asked = std::getenv("DISCARO_SOUND_BACKEND");
    if (asked && std::strcmp(asked, "recorder") == 0) return true;
    if (asked && std::strcmp(asked, "sdl") == 0) return false;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return !((display && *display) || (wayland && *wayland));
}

std::unique_ptr<Output> OpenOutput(int rate, int channels)
{
    // Bad arguments are the one case that returns null. The channel limit also keeps the later
    // cast to Uint8 exact.
    if (rate < 8000 || rate > 192000 || channels < 1 || channels > 8) return nullptr;
    if (!UsesRecorder()) {
        if (auto device = OpenDevice(rate, channels)) return device;
    }
    return std::make_unique<Recorder>(rate, channels);
}

std::uint64_t RecordedSampleCount()
{
    Recording& r = TheRecording();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.count;
}

std::vector<std::int16_t> RecordedSamples()
{
    Recording& r = TheRecording();
    std::lock_guard<std::mutex> hold(r.lock);
    // The copy is made while the lock is held, so a recorder on another thread cannot change it
    // midway.
    return r.kept;
}

void ClearRecording()
{
    Recording& r = TheRecording();
    std::lock_guard<std::mutex> hold(r.lock);
    r.count = 0;
    r.kept.clear();
}

} // namespace Discaro::Sound
