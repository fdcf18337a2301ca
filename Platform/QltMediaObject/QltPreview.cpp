// The timeline's player: one thread per preview that decodes the timeline's
// sources in order, shows each picture in a video child of the owner window
// (scaled to the child's size) at its time, queues the sound to the sound
// output and reports the position. Seeks while paused show their picture
// before they return.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "IQltTimeline.h"
#include "MediaGraph/AvioBridge.h"
#include "MediaGraph/CodecBackEnds.h"
#include "QltMediaInternal.h"
#include "Sound/Sound.h"
#include "User/User.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixfmt.h>
}

IQltPreviewNotify::~IQltPreviewNotify() = default;
IQltPreview::~IQltPreview() = default;

namespace {

using namespace Discaro::Media;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kDefaultInterval = 200;
// Caps how long Seek blocks its caller when the player thread is slow to decode up to the frame.
constexpr auto kSeekWait = std::chrono::seconds(2);

// Posted by the player thread with the first picture: the video child,
// hidden until then, is shown.
constexpr UINT kFirstPicture = WM_APP + 0x53;

// The player's pictures: 32-bit rows from the top down.
BITMAPINFO TopDownBgra(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height is how GDI marks a top-down bitmap: a 720x576 picture gives biHeight -576.
    // With a positive one the picture would be drawn upside down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    return info;
}

// What the video child paints: the player's last picture.
class PictureKeeper {
public:
    virtual void PaintLastPicture(HDC dc, const RECT& client) = 0;

protected:
    ~PictureKeeper() = default;
};

LRESULT VideoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The player draws each picture as it comes; a paint (the child shown
    // again, say after another screen stood where it is) draws the last one
    // again. No background is erased under it.
    if (message == WM_PAINT) {
        // BeginPaint and EndPaint must run even without a keeper, since they validate the window;
        // otherwise WM_PAINT would keep coming. The keeper is null before SetOwner stores it and
        // after destroyChild clears it.
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (auto* keeper = reinterpret_cast<PictureKeeper*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            RECT client{};
            GetClientRect(window, &client);
            keeper->PaintLastPicture(dc, client);
        }
        EndPaint(window, &paint);
        return 0;
    }
    if (message == kFirstPicture) {
        // This runs on the thread that owns the child. The player posts the message instead of
        // calling ShowWindow itself, because that call would send messages to a thread that may be
        // blocked in Seek or in the join of endThread. SW_SHOWNA leaves the focus where it is.
        ShowWindow(window, SW_SHOWNA);
        return 0;
    }
    if (message == WM_ERASEBKGND) return 1;
    return DefWindowProcW(window, message, wParam, lParam);
}

const char16_t* VideoClass()
{
    // The static initializer registers the class once per process, and its result is kept: after a
    // failure later calls return null too, without another attempt.
    static const bool registered = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = VideoProc;
        description.lpszClassName = u"QltPreviewVideo";
        return RegisterClassExW(&description) != 0;
    }();
    return registered ? u"QltPreviewVideo" : nullptr;
}

// One source opened for decoding.
class Decoding {
public:
    static std::unique_ptr<Decoding> Open(const Qlt::PlaySource& source, bool withSound)
    {
        auto d = std::unique_ptr<Decoding>(new Decoding);
        d->m_source = source;
        d->m_input = FileByteSource::Open(source.facts.path);
        if (!d->m_input) return nullptr;
        d->m_demuxer = Demuxer::Open(*d->m_input, source.facts.formats.c_str());
        if (!d->m_demuxer) return nullptr;
        d->m_video = d->m_demuxer->Stream(source.facts.videoIndex);
        // Both parts of the rate must be nonzero, as they become the numerator and denominator of
        // the frame length that the timestamp conversions divide by.
        if (!d->m_video || source.facts.rateNum == 0 || source.facts.rateDen == 0) return nullptr;
        d->m_decoder = VideoDecoder::Create(d->m_video->codecpar);
        if (!d->m_decoder) return nullptr;
        d->m_frameLength = AVRational{static_cast<int>(source.facts.rateDen), static_cast<int>(source.facts.rateNum)};
        d->m_start = d->m_video->start_time != AV_NOPTS_VALUE ? d->m_video->start_time : 0;
        // The length of one frame in the stream's ticks, at least 1 so that guessed timestamps
        // move forward. At 30000/1001 frames a second and a time base of 1/90000 it is 3003.
        d->m_frameTicks = std::max<std::int64_t>(1, av_rescale_q(1, d->m_frameLength, d->m_video->time_base));
        if (withSound) {
            for (int i = 0; i < d->m_demuxer->StreamCount(); ++i) {
                const AVStream* s = d->m_demuxer->Stream(i);
                if (s->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
                d->m_audioDecoder = AudioDecoder::Create(s->codecpar);
                // Only the first audio stream is tried. m_audio is set only together with a
                // decoder, so Next can test m_audio alone; if the decoder cannot be made, the
                // source plays without sound.
                if (d->m_audioDecoder) d->m_audio = s;
                break;
            }
        }
        d->m_packet = AllocPacket();
        return d->m_packet ? std::move(d) : nullptr;
    }

    const Qlt::PlaySource& Source() const { return m_source; }
    const AudioDecoder* Sound() const { return m_audioDecoder.get(); }

    // Positions the decoder so that the next pictures lead up to the media
    // frame; false when the file cannot be read there.
    bool SeekTo(std::uint32_t frame)
    {
        const AVRational base = m_video->time_base;
        // With a time base of 1/90000, 30000/1001 frames a second and m_start 0, frame 300 gives
        // 900900 and the seek aims at 810900. Frame 29 gives 87087, less than the run-up of 90000,
        // so it is read from the start of the file.
        const std::int64_t target = m_start + av_rescale_q(frame, m_frameLength, base);
        // A second before: a DVD GOP is at most 0.6 s, and the demuxers seek by time.
        const std::int64_t runUp = av_rescale_q(1, AVRational{1, 1}, base);
        m_lateAfter = -1;
        if (target - runUp <= m_start) {
            if (!fromStart()) return false;
        } else if (av_seek_frame(m_demuxer->Context(), m_video->index, target - runUp, AVSEEK_FLAG_BACKWARD) < 0) {
            if (!fromStart()) return false;
        } else {
            // A time seek may land past the key frame the frame needs.
            m_lateAfter = frame;
            flush();
        }
        // Audio packets that begin before this time are skipped by Next, so the run-up that the
        // pictures need is not heard.
        m_audioFrom = target;
        return true;
    }

    // The next picture in display order and its media frame; false at the
    // end of the file. Sound decoded on the way is appended to sound.
    bool Next(FramePtr& picture, std::uint32_t& frame, std::vector<std::int16_t>* sound)
    {
        while (m_pending.empty()) {
            // One packet may give no picture or several, so reading goes on until m_pending holds
            // one. After the end the pictures still pending are handed out first, and only then
            // does this return false.
            if (m_ended) return false;
            const int r = m_demuxer->ReadPacket(m_packet.get());
            if (r <= 0) {
                m_ended = true;
                // Any result of zero or less ends the reading. The null packet follows the
                // libavcodec convention for draining, to bring out pictures the decoder holds back
                // for reordering.
                m_decoder->Decode(nullptr, m_pending);
            } else {
                if (m_packet->stream_index == m_video->index) {
                    m_decoder->Decode(m_packet.get(), m_pending);
                } else if (sound && m_audio && m_packet->stream_index == m_audio->index) {
                    const std::int64_t at = m_packet->pts != AV_NOPTS_VALUE
                                                ? av_rescale_q(m_packet->pts, m_audio->time_base, m_video->time_base)
                                                : m_audioFrom;
                    if (at >= m_audioFrom) m_audioDecoder->Decode(m_packet.get(), *sound);
                }
                av_packet_unref(m_packet.get());
            }
        }
        picture = std::move(m_pending.front());
        m_pending.erase(m_pending.begin());
        std::int64_t ts = picture->best_effort_timestamp;
        // A picture without a timestamp is placed one frame after the previous one: at 25 frames a
        // second and a time base of 1/90000, one after 7200 gets 10800, which is frame 3. Right
        // after a flush there is no previous one, so it counts as the start.
        if (ts == AV_NOPTS_VALUE) ts = m_previous != AV_NOPTS_VALUE ? m_previous + m_frameTicks : m_start;
        m_previous = ts;
        // Rounding to nearest absorbs coarse time bases. In milliseconds, frame 1 at 30000/1001
        // frames a second has timestamp 33, or 0.989 of a frame; rounding down would make it frame
        // 0.
        const std::int64_t index = av_rescale_q_rnd(ts - m_start, m_video->time_base, m_frameLength,
                                                    static_cast<AVRounding>(AV_ROUND_NEAR_INF));
        frame = index < 0 ? 0 : static_cast<std::uint32_t>(index);
        if (m_lateAfter >= 0) {
            const bool late = frame > static_cast<std::uint32_t>(m_lateAfter);
            // Cleared before the retry below, so the call to Next there cannot restart the file
            // again. The caller then passes over the pictures up to the frame it wants.
            m_lateAfter = -1;
            // Landed too late: read the file from its start instead.
            if (late) return fromStart() && Next(picture, frame, sound);
        }
        return true;
    }

private:
    Decoding() = default;

    bool fromStart()
    {
        // Byte position 0 is tried first because it does not depend on timestamps or an index. The
        // seek by time is the fallback when the byte seek is refused.
        if (avformat_seek_file(m_demuxer->Context(), -1, INT64_MIN, 0, INT64_MAX, AVSEEK_FLAG_BYTE) < 0 &&
            av_seek_frame(m_demuxer->Context(), m_video->index, m_start, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        flush();
        return true;
    }

    void flush()
    {
        // Called after each successful seek: pictures and reference frames from the old position
        // must not mix with the new ones, and a drained decoder accepts packets again only once
        // flushed. Clearing m_previous keeps guessed timestamps from continuing the old position.
        avcodec_flush_buffers(m_decoder->Context());
        if (m_audioDecoder) avcodec_flush_buffers(m_audioDecoder->Context());
        m_pending.clear();
        m_previous = AV_NOPTS_VALUE;
        m_ended = false;
    }

    Qlt::PlaySource m_source;
    // Declared before m_demuxer so that it is destroyed after it, since the demuxer was opened on
    // this source. m_video and m_audio are borrowed from the demuxer and must not outlive it.
    std::unique_ptr<FileByteSource> m_input;
    std::unique_ptr<Demuxer> m_demuxer;
    const AVStream* m_video = nullptr;
    const AVStream* m_audio = nullptr;
    std::unique_ptr<VideoDecoder> m_decoder;
    std::unique_ptr<AudioDecoder> m_audioDecoder;
    PacketPtr m_packet;
    AVRational m_frameLength{1, 30};
    std::int64_t m_start = 0;
    std::int64_t m_frameTicks = 1;
    std::int64_t m_previous = AV_NOPTS_VALUE;
    std::int64_t m_audioFrom = 0;
    std::int64_t m_lateAfter = -1; // the frame a time seek must not pass
    bool m_ended = false;
    std::vector<FramePtr> m_pending;
};

// Commands come in on the caller's threads; they change the state under m_lock, raise m_generation
// and wake the player thread, which drops playing work whose generation is no longer the current
// one. m_lastLock guards only the picture kept for repaints. The two locks are not held together,
// and notices are called with neither held, so a notice may call back into the player.
class Preview final : public Qlt::Counted<IQltPreview>, private PictureKeeper {
public:
    explicit Preview(Qlt::PlaySources sources) : m_sources(std::move(sources)) { }

    std::uint32_t SetOwner(HWND owner) override
    {
        // The old thread has to stop before its child is destroyed, or it could draw into a dead
        // window. The mode and position are kept, so a preview that was playing goes on from
        // m_position under the new owner.
        endThread();
        if (m_child) {
            destroyChild();
        }
        if (owner == nullptr) return QLT_OK;
        const char16_t* videoClass = VideoClass();
        if (!videoClass) return QLT_E_OUT_OF_MEMORY;
        RECT r;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            r = m_rect;
        }
        // Hidden until it has a picture: the owner's own look shows till then.
        m_child = CreateWindowExW(0, videoClass, u"", WS_CHILD | WS_CLIPSIBLINGS, r.left, r.top, r.right - r.left,
                                  r.bottom - r.top, owner, nullptr, nullptr, nullptr);
        if (!m_child) return QLT_E_OUT_OF_MEMORY;
        // VideoProc casts the stored value back to PictureKeeper*, so exactly that base pointer
        // must be stored; the address of the Preview itself may differ from it.
        SetWindowLongPtrW(m_child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(static_cast<PictureKeeper*>(this)));
        {
            std::lock_guard<std::mutex> kept(m_lastLock);
            // An empty m_last is what makes present post kFirstPicture. If the old picture stayed,
            // the new child would not be shown by that message.
            m_last.clear();
        }
        // Held while the thread starts: run takes the same lock first, so it sees the new window
        // and m_quit already false.
        std::lock_guard<std::mutex> hold(m_lock);
        m_window = m_child;
        m_quit = false;
        m_thread = std::thread([this] { run(); });
        return QLT_OK;
    }

    std::uint32_t SetWindowPosition(int left, int top, int right, int bottom) override
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // Edges in the wrong order become an empty rectangle: left 100 and right 80 are kept
            // as 100 and 100. present draws nothing while the width or height is zero.
            m_rect = RECT{left, top, std::max(left, right), std::max(top, bottom)};
        }
        if (m_child) MoveWindow(m_child, left, top, std::max(0, right - left), std::max(0, bottom - top), TRUE);
        return QLT_OK;
    }

    std::uint32_t SetNotifyInterval(std::uint32_t milliseconds) override
    {
        m_interval = milliseconds == 0 ? kDefaultInterval : milliseconds;
        return QLT_OK;
    }

    std::uint32_t SetNotify(IQltPreviewNotify* notify) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_notify = notify;
        return QLT_OK;
    }

    std::uint32_t Play(std::uint32_t flags) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_mode = Mode::Playing;
        // Bit 0 asks for fast playing, without sound and without waiting for each picture's time.
        // Raising the generation also ends a play already running, and the thread then starts
        // again from m_position with the new flag.
        m_fast = (flags & 1) != 0;
        ++m_generation;
        m_wake.notify_all();
        return QLT_OK;
    }

    std::uint32_t Stop() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_mode = Mode::Stopped;
        m_position = 0;
        ++m_generation;
        m_wake.notify_all();
        return QLT_OK;
    }

    std::uint32_t Pause() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // A stopped player stays stopped. The position is kept, so the next Play continues from
        // the last frame shown.
        if (m_mode == Mode::Playing) {
            m_mode = Mode::Paused;
            ++m_generation;
            m_wake.notify_all();
        }
        return QLT_OK;
    }

    std::uint32_t Seek(std::uint32_t frame) override
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_mode = Mode::Paused;
        m_position = frame;
        // Only the latest frame asked for is kept, so a quick row of seeks does not queue up.
        // Without a thread the request waits here until SetOwner starts one.
        m_show = frame;
        const std::uint64_t asked = ++m_generation;
        m_wake.notify_all();
        // Not from the player's own thread (a notice), and not without one.
        if (!m_thread.joinable() || std::this_thread::get_id() == m_thread.get_id()) return QLT_OK;
        // The wait also ends when the frame could not be shown, since run raises m_shownGeneration
        // either way, and when the thread is told to quit. The result is QLT_OK in each case; a
        // failure is reported through ErrorNotification.
        m_shownCondition.wait_for(hold, kSeekWait, [&] { return m_shownGeneration >= asked || m_quit; });
        hold.unlock();
        // The picture is in the child when the seek returns, even the first
        // one, whose showing of the child is still on its way.
        if (m_child && !IsWindowVisible(m_child) && GetWindowThreadProcessId(m_child, nullptr) == GetCurrentThreadId()) {
            bool pictured = false;
            {
                std::lock_guard<std::mutex> kept(m_lastLock);
                pictured = !m_last.empty();
            }
            // m_lastLock must be free again here, because UpdateWindow sends WM_PAINT at once and
            // PaintLastPicture takes that lock on this same thread.
            if (pictured) {
                ShowWindow(m_child, SW_SHOWNA);
                UpdateWindow(m_child);
            }
        }
        return QLT_OK;
    }

    std::uint32_t GetPosition(std::uint32_t* frame) override
    {
        if (!frame) return QLT_E_NULL_ARGUMENT;
        std::lock_guard<std::mutex> hold(m_lock);
        *frame = m_position;
        return QLT_OK;
    }

    std::uint64_t GetShownCount() override { return m_shownCount.load(); }

private:
    enum class Mode { Stopped, Paused, Playing };

    ~Preview() override
    {
        endThread();
        if (m_child) destroyChild();
    }

    void destroyChild()
    {
        // Messages still arrive while the window is being destroyed, so it is cut off from the
        // player first. DestroyWindow works only on the thread that created the window, which
        // therefore has to make the calls that lead here.
        SetWindowLongPtrW(m_child, GWLP_USERDATA, 0);
        DestroyWindow(m_child);
        m_child = nullptr;
    }

    void PaintLastPicture(HDC dc, const RECT& client) override
    {
        std::lock_guard<std::mutex> kept(m_lastLock);
        if (m_last.empty()) return;
        const BITMAPINFO info = TopDownBgra(m_lastWidth, m_lastHeight);
        SetStretchBltMode(dc, COLORONCOLOR);
        // The kept picture has the size of the rectangle it was scaled for. After a resize it is
        // stretched to the new client area until the next picture comes.
        StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, m_lastWidth, m_lastHeight, m_last.data(), &info,
                      DIB_RGB_COLORS, SRCCOPY);
    }

    void endThread()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // Set under the lock so that a thread about to wait cannot miss it. The lock is
            // released before the join, as the player needs it to see m_quit and leave. m_quit
            // stays true, which also silences notices, until SetOwner starts another thread.
            m_quit = true;
            m_window = nullptr;
            m_wake.notify_all();
            m_shownCondition.notify_all();
        }
        if (!m_thread.joinable()) return;
        // Closed from one of its own notices: it ends by itself.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
        m_decoding.reset();
        m_sound.reset();
    }

    // True while what the thread does now is still wanted.
    bool current(std::uint64_t generation)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return !m_quit && m_generation == generation;
    }

    void notify(std::uint32_t kind, std::uint32_t parameter)
    {
        IQltPreviewNotify* target;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // The target is copied under the lock and called after it is released; a notice that
            // calls Pause or GetPosition would otherwise block on its own thread.
            target = m_quit ? nullptr : m_notify;
        }
        if (target) target->Notification(kind, parameter);
    }

    void failed()
    {
        IQltPreviewNotify* target;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // Without leaving Playing, run would find its wait condition still true and start the
            // same failing play again at once.
            m_mode = Mode::Stopped;
            target = m_quit ? nullptr : m_notify;
        }
        if (target) target->ErrorNotification(0);
    }

    void run()
    {
        for (;;) {
            std::unique_lock<std::mutex> hold(m_lock);
            m_wake.wait(hold, [&] { return m_quit || m_show.has_value() || m_mode == Mode::Playing; });
            if (m_quit) return;
            // Read under the same lock as m_show or m_position, so the number belongs to the
            // request about to be served. A pending seek is served before playing.
            const std::uint64_t generation = m_generation;
            if (m_show) {
                const std::uint32_t frame = *m_show;
                m_show.reset();
                hold.unlock();
                const bool shown = showFrame(frame);
                hold.lock();
                // Seek callers are released before failed() calls out, so a notice that needs the
                // waiting thread is not held up by it.
                m_shownGeneration = std::max(m_shownGeneration, generation);
                m_shownCondition.notify_all();
                hold.unlock();
                if (!shown) failed();
                continue;
            }
            const std::uint32_t from = m_position;
            const bool fast = m_fast;
            hold.unlock();
            play(from, fast, generation);
        }
    }

    // The source holding the timeline frame (the last one past the end).
    static int sourceAt(const std::vector<Qlt::PlaySource>& sources, std::uint32_t frame)
    {
        // timelineStop belongs to its source. With stops 99 and 199, frame 99 is in source 0 and
        // frame 100 in source 1. A frame in a gap picks the source after it, which is why the
        // callers raise it to timelineStart.
        for (std::size_t i = 0; i < sources.size(); ++i)
            if (frame <= sources[i].timelineStop) return static_cast<int>(i);
        return -1;
    }

    bool open(const Qlt::PlaySource& source, bool withSound)
    {
        // Keeps the open file for repeated seeks in one source. A decoding opened with sound also
        // serves a request without it, but one without sound is opened again when sound is wanted.
        const bool same = m_decoding && m_decoding->Source().facts.path == source.facts.path &&
                          m_decoding->Source().timelineStart == source.timelineStart &&
                          (m_decoding->Sound() != nullptr || !withSound);
        if (!same) m_decoding = Decoding::Open(source, withSound);
        return m_decoding != nullptr;
    }

    // Decodes up to the timeline frame and shows it.
    bool showFrame(std::uint32_t frame)
    {
        const std::vector<Qlt::PlaySource> sources = m_sources();
        const int index = sourceAt(sources, frame);
        if (index < 0) return false;
        const Qlt::PlaySource& source = sources[static_cast<std::size_t>(index)];
        // For a source with timelineStart 100 and mediaStart 40, timeline frame 130 is media frame
        // 70. A frame before timelineStart gives mediaStart itself.
        const std::uint32_t wanted =
            source.mediaStart + (std::max(frame, source.timelineStart) - source.timelineStart);
        if (!open(source, false) || !m_decoding->SeekTo(wanted)) return false;
        FramePtr picture, last;
        std::uint32_t at = 0;
        while (m_decoding->Next(picture, at, nullptr)) {
            // Each picture replaces the one before, so if the file ends short of the wanted frame,
            // the last picture it had is shown instead.
            last = std::move(picture);
            if (at >= wanted) break;
        }
        if (!last) return false;
        present(*last);
        return true;
    }

    void play(std::uint32_t from, bool fast, std::uint64_t generation)
    {
        // One copy of the list serves the whole play, so indexes stay valid while the timeline
        // changes. If no source holds the start frame, the loop is skipped and the play ends at
        // once.
        const std::vector<Qlt::PlaySource> sources = m_sources();
        int index = sourceAt(sources, from);
        const auto begun = Clock::now();
        auto lastNotice = begun;
        std::vector<std::int16_t> sound;
        bool first = true;
        for (; index >= 0 && static_cast<std::size_t>(index) < sources.size(); ++index) {
            const Qlt::PlaySource& source = sources[static_cast<std::size_t>(index)];
            const std::uint32_t startAt = first ? std::max(from, source.timelineStart) : source.timelineStart;
            first = false;
            const std::uint32_t mediaFrom = source.mediaStart + (startAt - source.timelineStart);
            if (!open(source, !fast) || !m_decoding->SeekTo(mediaFrom)) {
                failed();
                return;
            }
            const double frameSeconds =
                static_cast<double>(source.facts.rateDen) / static_cast<double>(source.facts.rateNum);
            FramePtr picture;
            std::uint32_t at = 0;
            while (m_decoding->Next(picture, at, fast ? nullptr : &sound)) {
                if (!sound.empty()) {
                    queueSound(sound);
                    sound.clear();
                }
                // Pictures before mediaFrom are decoded only because later ones may depend on
                // them. mediaStop is still shown; the first picture after it moves on to the next
                // source.
                if (at < mediaFrom) continue;
                if (at > source.mediaStop) break;
                const std::uint32_t timelineFrame = source.timelineStart + (at - source.mediaStart);
                if (!fast) {
                    // Times are counted from the start of the play and not from the previous
                    // picture, so small delays do not add up. Starting at frame 100 with 25 frames
                    // a second, frame 130 is due after 1.2 seconds. A picture already late is
                    // shown at once, not dropped.
                    const auto due = begun + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                                 frameSeconds * static_cast<double>(timelineFrame - from)));
                    std::unique_lock<std::mutex> hold(m_lock);
                    m_wake.wait_until(hold, due, [&] { return m_quit || m_generation != generation; });
                }
                // Needed after the wait, which also ends on a new command, and in fast playing,
                // which has no wait.
                if (!current(generation)) return;
                present(*picture);
                {
                    std::lock_guard<std::mutex> hold(m_lock);
                    m_position = timelineFrame;
                }
                // Measured in real time in fast playing too. With the default 200 ms and 25 frames
                // a second, about every fifth picture gives a notice.
                if (Clock::now() - lastNotice >= std::chrono::milliseconds(m_interval.load())) {
                    lastNotice = Clock::now();
                    notify(QLT_PREVIEW_POSITION, timelineFrame);
                }
            }
        }
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // Checked in the same locked step as the change to Stopped, so a Play or Seek that
            // arrives just at the end is not overwritten.
            if (m_quit || m_generation != generation) return;
            m_mode = Mode::Stopped;
            m_position = 0;
        }
        if (m_sound) m_sound->Clear();
        notify(QLT_PREVIEW_END, 0);
    }

    void queueSound(const std::vector<std::int16_t>& samples)
    {
        const AudioDecoder* decoder = m_decoding->Sound();
        if (!decoder || decoder->SampleRate() == 0 || decoder->Channels() == 0) return;
        // The output is kept across sources with the same rate and channel count and replaced when
        // either changes. If none can be opened, the samples are dropped and the pictures go on.
        if (!m_sound || m_sound->Rate() != decoder->SampleRate() || m_sound->Channels() != decoder->Channels())
            m_sound = Discaro::Sound::OpenOutput(decoder->SampleRate(), decoder->Channels());
        if (m_sound) m_sound->Queue(samples.data(), samples.size());
    }

    void present(const AVFrame& picture)
    {
        HWND window;
        int width, height;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            window = m_window;
            width = m_rect.right - m_rect.left;
            height = m_rect.bottom - m_rect.top;
        }
        if (!window || width <= 0 || height <= 0) return;
        // The scaler is rebuilt only when the picture's size or format or the target size changes.
        // A failed creation leaves m_scaler null, so the next picture tries again.
        if (!m_scaler || m_scaledFrom[0] != picture.width || m_scaledFrom[1] != picture.height ||
            m_scaledFrom[2] != picture.format || m_scaledTo[0] != width || m_scaledTo[1] != height) {
            m_scaler = Scaler::Create(picture.width, picture.height, picture.format, width, height, AV_PIX_FMT_BGRA);
            if (!m_scaler) return;
            m_scaledFrom[0] = picture.width;
            m_scaledFrom[1] = picture.height;
            m_scaledFrom[2] = picture.format;
            m_scaledTo[0] = width;
            m_scaledTo[1] = height;
        }
        // Scaled straight into the top-down DIB the window takes.
        const int row = width * 4;
        m_bits.resize(static_cast<std::size_t>(row) * static_cast<std::size_t>(height));
        std::uint8_t* const planes[4] = {m_bits.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {row, 0, 0, 0};
        if (!m_scaler->Scale(picture.data, picture.linesize, planes, strides)) return;
        const BITMAPINFO info = TopDownBgra(width, height);
        bool first = false;
        {
            std::lock_guard<std::mutex> kept(m_lastLock);
            first = m_last.empty();
            // Copied so that paints on the owner's thread never read m_bits while the next picture
            // is scaled into it. The copy is made before the message is posted, so the child has
            // something to paint once shown.
            m_last.assign(m_bits.begin(), m_bits.end());
            m_lastWidth = width;
            m_lastHeight = height;
        }
        if (first) PostMessageW(window, kFirstPicture, 0, 0);
        if (DrawVideoFrame(window, &info, m_bits.data())) ++m_shownCount;
    }

    // Called on the player thread without m_lock by each showFrame and play, so it must bear being
    // called from there.
    Qlt::PlaySources m_sources;
    HWND m_child = nullptr; // the owner's thread's

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_shownCondition;
    // Guarded by m_lock, unlike m_child. endThread sets it to null, after which present returns
    // without drawing.
    HWND m_window = nullptr; // the child the thread draws into
    RECT m_rect{0, 0, 0, 0};
    IQltPreviewNotify* m_notify = nullptr;
    Mode m_mode = Mode::Stopped;
    bool m_fast = false;
    bool m_quit = false;
    std::uint32_t m_position = 0;
    std::optional<std::uint32_t> m_show;
    std::uint64_t m_generation = 0;
    // The highest generation whose seek has been dealt with; Seek waits for it to reach its own
    // number.
    std::uint64_t m_shownGeneration = 0;
    std::thread m_thread;

    std::atomic<std::uint32_t> m_interval{kDefaultInterval};
    std::atomic<std::uint64_t> m_shownCount{0};

    // The player thread's own.
    std::unique_ptr<Decoding> m_decoding;
    std::unique_ptr<Discaro::Sound::Output> m_sound;
    std::unique_ptr<Scaler> m_scaler;
    // Width, height and pixel format of the pictures m_scaler was made for; m_scaledTo holds the
    // target width and height.
    int m_scaledFrom[3] = {0, 0, 0};
    int m_scaledTo[2] = {0, 0};
    std::vector<std::uint8_t> m_bits;

    // The last picture shown, for the child's paints on the owner's thread.
    std::mutex m_lastLock;
    std::vector<std::uint8_t> m_last;
    int m_lastWidth = 0;
    int m_lastHeight = 0;
};

} // namespace

namespace Qlt {

IQltPreview* NewPreview(PlaySources sources)
{
    // Gives null when memory runs out, so the caller has to check. The new preview has no window
    // or thread until SetOwner is called.
    return new (std::nothrow) Preview(std::move(sources));
}

} // namespace Qlt
