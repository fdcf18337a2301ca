// File sounds: one player thread at a time decodes the file with the media
// back ends' libraries and queues it to an output, at most a quarter second
// ahead of the clock (the recorder takes samples at once, so the pacing is
// ours, not the device's).
#include "Sound.h"

#include "Base/Utf8.h"
#include "MediaGraph/CodecBackEnds.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Discaro::Sound {

namespace {

// Every file is converted to this rate and channel count, so the output and the pacing in Run deal
// with one format.
constexpr int kRate = 48000;
constexpr int kChannels = 2;

struct EventLog {
    std::mutex lock;
    std::vector<SoundEvent> events;
};

EventLog& Log()
{
    // Allocated once and not freed, so a thread that is still playing while the process exits can
    // go on logging.
    static auto* log = new EventLog;
    return *log;
}

void Note(SoundEvent::Kind kind, const std::u16string& file, unsigned flags)
{
    // Notes come from the calling thread and from the player thread.
    std::lock_guard<std::mutex> hold(Log().lock);
    Log().events.push_back(SoundEvent{kind, file, flags});
}

// One opened file: demuxer, decoder and converter to 48 kHz stereo.
class Decoder {
public:
    ~Decoder()
    {
        // These calls accept null pointers, so a decoder whose Open stopped halfway is cleaned up
        // here too.
        swr_free(&m_resampler);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }
    bool Open(const std::string& path)
    {
        // A failure at any step returns at once and leaves what is already open to the destructor.
        if (Discaro::Media::OpenMediaInput(&m_format, path.c_str(), nullptr) < 0) return false;
        if (avformat_find_stream_info(m_format, nullptr) < 0) return false;
        const AVCodec* codec = nullptr;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_stream < 0 || !codec) return false;
        m_codec = avcodec_alloc_context3(codec);
        if (!m_codec || avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar) < 0) return false;
        if (avcodec_open2(m_codec, codec, nullptr) < 0) return false;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        // The input side takes the layout, sample format and rate of the file's decoder; the
        // output side is interleaved 16-bit stereo at kRate.
        if (swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_S16, kRate, &m_codec->ch_layout,
                                m_codec->sample_fmt, m_codec->sample_rate, 0, nullptr) < 0)
            return false;
        return swr_init(m_resampler) >= 0;
    }
    // Back to the first sample for another pass.
    bool Rewind()
    {
        // After a full pass the codec is drained and would keep reporting the end; flushing makes
        // it take packets again.
        avcodec_flush_buffers(m_codec);
        // If the stream cannot be sought, the second call tries the file as a whole.
        return av_seek_frame(m_format, m_stream, 0, AVSEEK_FLAG_BACKWARD) >= 0 ||
               avformat_seek_file(m_format, -1, INT64_MIN, 0, 0, 0) >= 0;
    }
    // The next converted samples (both channels); empty at the end.
    std::vector<std::int16_t> Next()
    {
        std::vector<std::int16_t> out;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        // The codec is asked for a frame first and fed a packet when it has none. An empty result
        // means the end to callers, so the loop goes on until there are samples or the codec
        // reports its end.
        while (out.empty()) {
            const int got = avcodec_receive_frame(m_codec, frame);
            if (got == 0) {
                // An upper bound per channel, as the rate may change: 1024 samples at 44100 Hz
                // become about 1115 at 48000. The buffer is cut to the real number after the
                // conversion.
                const int room = swr_get_out_samples(m_resampler, frame->nb_samples);
                out.resize(static_cast<std::size_t>(room) * kChannels);
                std::uint8_t* target = reinterpret_cast<std::uint8_t*>(out.data());
                const int made = swr_convert(m_resampler, &target, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                             frame->nb_samples);
                out.resize(made > 0 ? static_cast<std::size_t>(made) * kChannels : 0);
                av_frame_unref(frame);
                // The converter may hold samples back and give none for this frame, which is not
                // the end.
                if (made <= 0) continue;
                break;
            }
            if (got == AVERROR_EOF) break;
            if (av_read_frame(m_format, packet) < 0) {
                // A null packet tells the codec that no more input comes, so it hands out the
                // frames it still holds and then reports the end.
                avcodec_send_packet(m_codec, nullptr);
                continue;
            }
            // Packets of other streams, such as a cover picture, are dropped.
            if (packet->stream_index == m_stream) avcodec_send_packet(m_codec, packet);
            av_packet_unref(packet);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        return out;
    }

private:
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    SwrContext* m_resampler = nullptr;
    int m_stream = -1;
};

class Player {
public:
    ~Player() { Stop(); }
    void Stop()
    {
        // A thread that has finished by itself is still joinable and is joined here as well.
        if (!m_thread.joinable()) return;
        m_stop = true;
        m_wake.notify_all();
        m_thread.join();
    }
    void Start(std::unique_ptr<Decoder> decoder, std::u16string file, bool loop)
    {
        // Stop must have run before: assigning to a std::thread that is still joinable ends the
        // process. The flag is cleared before the new thread can read it.
        m_stop = false;
        // The thread owns its decoder and file name. It uses this player through the captured
        // pointer, which holds because the destructor joins it.
        m_thread = std::thread([this, d = std::move(decoder), f = std::move(file), loop]() mutable {
            Run(*d, f, loop);
        });
    }
    // Plays on this thread; false when nothing could be played.
    bool Run(Decoder& decoder, const std::u16string& file, bool loop)
    {
        std::unique_ptr<Output> output = OpenOutput(kRate, kChannels);
        if (!output) return false;
        const auto begin = std::chrono::steady_clock::now();
        // Counts sample pairs over all passes, so the schedule runs on through a loop instead of
        // starting again.
        std::uint64_t queued = 0;
        do {
            // Each pass logs its own Start and Stop, so a looped sound leaves one pair per round.
            Note(SoundEvent::Start, file, 0);
            std::size_t pass = 0;
            for (std::vector<std::int16_t> samples = decoder.Next(); !samples.empty() && !m_stop;
                 samples = decoder.Next()) {
                output->Queue(samples.data(), samples.size());
                pass += samples.size();
                queued += samples.size() / kChannels;
                // With 96000 pairs queued, 2 seconds of sound, the next block is due at 1.75
                // seconds. During the first quarter second the due time is already past and the
                // wait returns at once.
                const auto due = begin + std::chrono::microseconds(queued * 1000000 / kRate) - std::chrono::milliseconds(250);
                std::unique_lock<std::mutex> hold(m_lock);
                m_wake.wait_until(hold, due, [this] { return m_stop.load(); });
            }
            Note(SoundEvent::Stop, file, 0);
            // A file without a sample would loop without end.
            if (pass == 0) break;
        } while (loop && !m_stop && decoder.Rewind());
        // A stopped sound also drops what is queued but not yet played.
        if (m_stop) output->Clear();
        return true;
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_wake;
};

// Held for the whole of PlaySound, so the shared player is stopped and started by one call at a
// time. A synchronous sound makes later calls wait until it ends.
std::mutex& CallLock()
{
    static std::mutex lock;
    return lock;
}

Player& ThePlayer()
{
    static auto* player = new Player;
    return *player;
}

} // namespace

bool PlaySound(const char16_t* file, unsigned flags)
{
    std::lock_guard<std::mutex> hold(CallLock());
    const std::u16string name = file ? std::u16string(file) : std::u16string();
    Note(SoundEvent::Call, name, flags);
    // Comes before the checks, so a null, refused or unreadable file also ends the sound that is
    // playing.
    ThePlayer().Stop();
    if (!file) return true;
    if (!(flags & kSoundFile)) return false;
    auto decoder = std::make_unique<Decoder>();
    if (!decoder->Open(Discaro::Text::Utf16ToUtf8(name, 0xFFFD))) return false;
    // True here means that the file was opened; a missing output would show up later, on the
    // player's thread.
    if (flags & kSoundAsync) {
        ThePlayer().Start(std::move(decoder), name, (flags & kSoundLoop) != 0);
        return true;
    }
    // A player of its own, run on this thread without starting one. Looping is off whatever the
    // flags say, as no other call could stop it.
    Player once;
    return once.Run(*decoder, name, false);
}

std::vector<SoundEvent> SoundEvents()
{
    std::lock_guard<std::mutex> hold(Log().lock);
    return Log().events;
}

void ClearSoundEvents()
{
    std::lock_guard<std::mutex> hold(Log().lock);
    Log().events.clear();
}

} // namespace Discaro::Sound
