/*
 * Encodes pictures drawn by a callback into an MPEG-1 or MPEG-2 video file, on threads of its own.
 * Setup checks the parameters and builds the encoder, scaler and two picture buffers; Start then
 * launches the run thread, once per object. That thread asks the callback for pictures and passes
 * them to a Coder, whose second thread converts, encodes and writes them while the next is drawn
 * into the other buffer. Any failure becomes an Outcome, which Run turns into the closing event
 * after the output is closed and, if the run failed, its regular file removed.
 */
#include "Encovia.h"

#include "Base/DvdNumbers.h"
#include "Base/UniqueFd.h"
#include "MediaGraph/CodecBackEnds.h"
#include "MediaGraph/DvdEncoderSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavcodec/packet.h>
}

namespace {

using Discaro::UniqueFd;
namespace Media = Discaro::Media;

// Largest MP@ML picture; MPEG-1 is held to the same, the callers' sizes all
// fit it.
constexpr int kMaxWidth = 720;
constexpr int kMaxHeight = 576;
// The smallest side ValidParameters accepts, 16 pixels.
constexpr int kMinSide = 16;

// Shared by all encoders in the process and read once at the start of each run; code 0 means no
// fault.
std::atomic<int> g_faultCode{0};
std::atomic<int> g_faultAfter{0};

// Why a run ended early; the run's end event follows from it.
enum class Outcome { Done, WriteFailed, OutOfMemory, NoMovie };

int EventOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done: return ENCOVIA_EVENT_DONE;
    case Outcome::WriteFailed: return ENCOVIA_EVENT_WRITE_FAILED;
    case Outcome::OutOfMemory: return ENCOVIA_EVENT_OUT_OF_MEMORY;
    case Outcome::NoMovie: break;
    }
    return ENCOVIA_EVENT_NO_MOVIE;
}

// The reverse of EventOf for the codes EncoviaInjectFault lets through.
Outcome OutcomeOfFault(int code)
{
    switch (code) {
    case ENCOVIA_EVENT_WRITE_FAILED: return Outcome::WriteFailed;
    case ENCOVIA_EVENT_OUT_OF_MEMORY: return Outcome::OutOfMemory;
    default: return Outcome::NoMovie;
    }
}

// The limits also bound later arithmetic: the largest picture takes 720 * 576 * 3 = 1244160 bytes,
// so the int products of stride and aspect cannot overflow.
bool ValidParameters(const EncoviaParameters& p)
{
    if (p.streamKind != ENCOVIA_KIND_MPEG1 && p.streamKind != ENCOVIA_KIND_MPEG2) return false;
    if (p.videoSystem != ENCOVIA_SYSTEM_NTSC && p.videoSystem != ENCOVIA_SYSTEM_PAL) return false;
    if (p.aspect != ENCOVIA_ASPECT_4X3 && p.aspect != ENCOVIA_ASPECT_16X9) return false;
    if (p.bitRate <= 0) return false;
    // 4:2:0 needs even sides.
    if (p.width < kMinSide || p.width > kMaxWidth || p.width % 2 != 0) return false;
    if (p.height < kMinSide || p.height > kMaxHeight || p.height % 2 != 0) return false;
    if (p.streamKind == ENCOVIA_KIND_MPEG2) {
        // A DVD stream has the line count of its system, or half of it at
        // 352 columns (SIF).
        const int lines = p.videoSystem == ENCOVIA_SYSTEM_PAL ? static_cast<int>(Discaro::Dvd::PAL_HEIGHT)
                                                              : static_cast<int>(Discaro::Dvd::NTSC_HEIGHT);
        // Only the height is tied to the system; apart from the half-height case, an MPEG-2
        // picture may have any even width within the limits.
        if (p.height != lines && !(p.width == 352 && p.height == lines / 2)) return false;
    }
    return true;
}

// The sample aspect that shows width x height at the display aspect, so the
// sequence header carries 4:3 or 16:9 whatever the width (540-wide pan-scan
// stills included).
Media::Ratio SampleAspectFor(const EncoviaParameters& p)
{
    const int darNum = p.aspect == ENCOVIA_ASPECT_16X9 ? 16 : 4;
    const int darDen = p.aspect == ENCOVIA_ASPECT_16X9 ? 9 : 3;
    // Display aspect times height over width, left unreduced: 720 x 576 at 4:3 gives 2304 / 2160,
    // which is 16 / 15.
    return {darNum * p.height, darDen * p.width};
}

Media::VideoEncoderConfig ConfigFor(const EncoviaParameters& p)
{
    const auto system = p.videoSystem == ENCOVIA_SYSTEM_PAL ? Media::TvSystem::Pal : Media::TvSystem::Ntsc;
    const auto aspect =
        p.aspect == ENCOVIA_ASPECT_16X9 ? Media::DisplayAspect::Wide16x9 : Media::DisplayAspect::Standard4x3;
    Media::VideoEncoderConfig config = p.streamKind == ENCOVIA_KIND_MPEG2
        ? Media::DvdVideoConfig(system, aspect, p.bitRate)
        : Media::DvdMpeg1Config(system, p.width, p.height, p.bitRate);
    // The DVD preset is not told the picture size and the MPEG-1 preset is not told the aspect, so
    // both are set here for either kind.
    config.width = p.width;
    config.height = p.height;
    config.sampleAspect = SampleAspectFor(p);
    return config;
}

// Writes everything or reports why not.
Outcome WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    // A write may take only part of the data, to a pipe for instance, so the loop goes on from
    // where it stopped. A call broken off by a signal is repeated.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == ENOMEM ? Outcome::OutOfMemory : Outcome::WriteFailed;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return Outcome::Done;
}

Outcome WritePackets(int fd, std::vector<Media::PacketPtr>& packets)
{
    for (const Media::PacketPtr& packet : packets) {
        const Outcome o = WriteAll(fd, packet->data, static_cast<std::size_t>(packet->size));
        if (o != Outcome::Done) return o;
    }
    // Leaves the Coder's reused list empty for the next picture. After a failed write the packets
    // stay, but the run ends there.
    packets.clear();
    return Outcome::Done;
}

class Encovia final : public CEncovia {
public:
    Encovia() = default;
    ~Encovia()
    {
        // The run thread looks at the flag after each picture callback, so the join below waits
        // for a callback in progress to return.
        m_stop.store(true);
        if (!m_thread.joinable()) return;
        // Destroyed from its own end event: the thread is on its way out.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }

    void Destroy(int flags) override
    {
        // Bit 0 of flags decides whether the memory is freed as well; without it the object is
        // only torn down and the storage stays with the caller. The delete matches the plain new
        // in MpegVideoEncoderCreate.
        this->~Encovia();
        if (flags & 1) ::operator delete(this);
    }

    int Setup(const EncoviaParameters* parameters, const char* outputPath, EncoviaCallback callback, void* context,
              int layout) override
    {
        // Returns 1 for every refusal. Setup may be repeated until Start succeeds, but not after,
        // since the run thread then uses these members.
        if (m_started || !parameters || !outputPath || !*outputPath || !callback) return 1;
        if (layout != ENCOVIA_LAYOUT_BGR24_BOTTOM_UP || !ValidParameters(*parameters)) return 1;
        try {
            std::string error;
            // Encoder, scaler and buffers are made as locals and moved into the members at the
            // end, so when one cannot be made, what an earlier Setup built stays in place.
            auto encoder = Media::VideoEncoder::Create(ConfigFor(*parameters), &error);
            if (!encoder) return 1;
            auto scaler = Media::Scaler::Create(parameters->width, parameters->height, AV_PIX_FMT_BGR24,
                                                parameters->width, parameters->height, encoder->PixelFormat(), &error);
            if (!scaler) return 1;
            const std::size_t bytes = static_cast<std::size_t>(parameters->width) * parameters->height * 3;
            std::vector<unsigned char> first(bytes), second(bytes);
            m_parameters = *parameters;
            m_path = outputPath;
            m_callback = callback;
            m_context = context;
            m_encoder = std::move(encoder);
            m_scaler = std::move(scaler);
            m_buffers[0] = std::move(first);
            m_buffers[1] = std::move(second);
        } catch (const std::bad_alloc&) {
            return 1;
        }
        return 0;
    }

    int Start() override
    {
        if (m_started || !m_encoder) return 1;
        // If no thread can be created, m_started stays false and Start may be tried again.
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::exception&) {
            return 1;
        }
        m_started = true;
        return 0;
    }

private:
    void Run()
    {
        Outcome outcome;
        // An exception leaving a thread's function would terminate the process, so each one
        // becomes an outcome. By then the Coder, a local of Encode, has been destroyed and its
        // thread joined.
        try {
            outcome = Encode();
        } catch (const std::bad_alloc&) {
            outcome = Outcome::OutOfMemory;
        } catch (...) {
            // Whatever the caller's function threw ends this run, not the process.
            outcome = Outcome::NoMovie;
        }
        // Closed and, on failure, unlinked before the end event, so the callback finds the file in
        // its final state.
        m_output.reset();
        if (outcome != Outcome::Done && m_created) ::unlink(m_path.c_str());
        unsigned char abortFlag = 0;
        unsigned char lastFlag = 0;
        // The end event gets the first buffer and two flags as every call does, but its answer and
        // the flags are ignored.
        m_callback(EventOf(outcome), m_context, m_buffers[0].data(), &abortFlag, &lastFlag);
    }

    Outcome OpenOutput()
    {
        UniqueFd fd(::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!fd) return errno == ENOMEM ? Outcome::OutOfMemory : Outcome::WriteFailed;
        struct stat st;
        // Only a regular file is ours to remove when the run fails; a device
        // or pipe named by the caller stays.
        m_created = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
        m_output = std::move(fd);
        return Outcome::Done;
    }

    Outcome Encode()
    {
        // The code is read before the count, and EncoviaInjectFault stores them in the opposite
        // order, so a run that sees a new code also sees the count set with it.
        const int faultCode = g_faultCode.load();
        const int faultAfter = g_faultAfter.load();
        Outcome o = OpenOutput();
        if (o != Outcome::Done) return o;

        Media::FramePtr picture =
            Media::AllocVideoFrame(m_parameters.width, m_parameters.height, m_encoder->PixelFormat());
        if (!picture) return Outcome::OutOfMemory;
        // From here until Finish returns, the encoder, the scaler and the output belong to the
        // Coder's thread; this thread touches only the buffers.
        Coder coder(*this, std::move(picture));

        // The caller draws the next picture into one buffer while the coder
        // converts and encodes the one before from the other: drawing and
        // coding each take about half of a menu's time.
        int taken = 0;
        for (bool last = false; !last;) {
            if (faultCode != 0 && taken >= faultAfter) return OutcomeOfFault(faultCode);
            // Picture 0 goes into buffer 0 and picture 1 into buffer 1. Buffer 0 is drawn into
            // again only after Take has accepted picture 1, which means picture 0 is written.
            std::vector<unsigned char>& buffer = m_buffers[taken % 2];
            unsigned char abortFlag = 0;
            unsigned char lastFlag = 0;
            const int answer = m_callback(ENCOVIA_EVENT_FRAME, m_context, buffer.data(), &abortFlag, &lastFlag);
            if (answer != 0 || abortFlag != 0 || m_stop.load()) return Outcome::NoMovie;
            // The picture that comes with the last flag is still encoded, so a completed run has
            // at least one.
            last = lastFlag != 0;
            ++taken;
            // Reports on earlier pictures, not this one: a failure while coding picture 4 surfaces
            // when picture 5 is handed over, or in Finish.
            if ((o = coder.Take(buffer, taken - 1)) != Outcome::Done) return o;
        }
        if ((o = coder.Finish()) != Outcome::Done) return o;
        std::vector<Media::PacketPtr> packets;
        // The encoder may hold pictures back, so what remains is drained after the Coder has gone
        // idle and before the end code is written.
        if (!m_encoder->Flush(packets)) return Outcome::NoMovie;
        if ((o = WritePackets(m_output.get(), packets)) != Outcome::Done) return o;
        static constexpr std::uint8_t kSequenceEnd[4] = {0, 0, 1, Discaro::Dvd::SEQUENCE_END_CODE};
        if ((o = WriteAll(m_output.get(), kSequenceEnd, sizeof kSequenceEnd)) != Outcome::Done) return o;
        // The movie ended before the requested number of pictures was reached; the fault is still
        // reported, and Run removes the file.
        if (faultCode != 0) return OutcomeOfFault(faultCode);
        // Delayed write errors (a full disk over NFS, say) surface at close.
        if (::close(m_output.release()) != 0 && errno != EINTR) return Outcome::WriteFailed;
        return Outcome::Done;
    }

    // Converts, encodes and writes one picture at a time on a thread of its
    // own, in the order the pictures were taken. Holds at most one picture:
    // Take waits until the one before is written, so the caller may draw
    // into the other buffer meanwhile. Whatever ends the run stops and joins
    // the thread.
    class Coder {
    public:
        Coder(Encovia& owner, Media::FramePtr picture)
            : m_owner(owner), m_picture(std::move(picture)), m_thread([this] { Run(); })
        { }
        ~Coder()
        {
            {
                // Set under the lock, so that the thread cannot test the flag, miss the change and
                // then sleep through the notification.
                std::lock_guard<std::mutex> hold(m_lock);
                m_closing = true;
            }
            m_changed.notify_all();
            m_thread.join();
        }
        Coder(const Coder&) = delete;
        Coder& operator=(const Coder&) = delete;

        // Hands over the picture numbered pts; how the pictures before it
        // went.
        Outcome Take(const std::vector<unsigned char>& buffer, int pts)
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_changed.wait(hold, [this] { return m_pending == nullptr || m_outcome != Outcome::Done; });
            // After a failure the thread has returned, so a picture handed over now would stay
            // pending for ever.
            if (m_outcome != Outcome::Done) return m_outcome;
            m_pending = &buffer;
            m_pts = pts;
            m_changed.notify_all();
            return Outcome::Done;
        }
        // Waits until every picture taken is written; how they went.
        Outcome Finish()
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_changed.wait(hold, [this] { return m_pending == nullptr || m_outcome != Outcome::Done; });
            return m_outcome;
        }

    private:
        void Run()
        {
            std::unique_lock<std::mutex> hold(m_lock);
            for (;;) {
                m_changed.wait(hold, [this] { return m_pending != nullptr || m_closing; });
                // Closing alone does not end the thread while a picture is pending: that one is
                // coded first.
                if (m_pending == nullptr) return;
                const std::vector<unsigned char>& buffer = *m_pending;
                const int pts = m_pts;
                // m_pending stays set while the picture is coded without the lock; that keeps Take
                // waiting and the buffer from being redrawn.
                hold.unlock();
                Outcome outcome;
                try {
                    outcome = Code(buffer, pts);
                } catch (const std::bad_alloc&) {
                    outcome = Outcome::OutOfMemory;
                } catch (...) {
                    outcome = Outcome::NoMovie;
                }
                hold.lock();
                m_pending = nullptr;
                // The first failure is kept, and the thread ends with it.
                if (m_outcome == Outcome::Done) m_outcome = outcome;
                m_changed.notify_all();
                if (m_outcome != Outcome::Done) return;
            }
        }

        Outcome Code(const std::vector<unsigned char>& buffer, int pts)
        {
            const EncoviaParameters& p = m_owner.m_parameters;
            const int stride = p.width * 3;
            // The buffer holds the bottom row first, so conversion starts at its last row and
            // steps back with a negative stride. At 720 x 480 the top row lies at 479 * 2160 =
            // 1034640.
            const std::uint8_t* lastRow = buffer.data() + static_cast<std::ptrdiff_t>(p.height - 1) * stride;
            const std::uint8_t* const rows[4] = {lastRow, nullptr, nullptr, nullptr};
            const int strides[4] = {-stride, 0, 0, 0};
            // The encoder may still hold a reference to the previous picture's data. This gives
            // the frame its own copy then, so that Scale does not overwrite a picture still in
            // use.
            if (av_frame_make_writable(m_picture.get()) < 0) return Outcome::OutOfMemory;
            if (!m_owner.m_scaler->Scale(rows, strides, m_picture->data, m_picture->linesize)) return Outcome::NoMovie;
            // Counts pictures from 0.
            m_picture->pts = pts;
            if (!m_owner.m_encoder->Encode(m_picture.get(), m_packets)) return Outcome::NoMovie;
            return WritePackets(m_owner.m_output.get(), m_packets);
        }

        Encovia& m_owner;
        Media::FramePtr m_picture;
        std::vector<Media::PacketPtr> m_packets;
        std::mutex m_lock;
        std::condition_variable m_changed;
        // Points at one of the owner's two buffers from Take until that picture is written; null
        // when the thread is idle.
        const std::vector<unsigned char>* m_pending = nullptr;
        int m_pts = 0;
        bool m_closing = false;
        Outcome m_outcome = Outcome::Done;
        std::thread m_thread; // last: started once the rest is there
    };

    EncoviaParameters m_parameters{};
    std::string m_path;
    EncoviaCallback m_callback = nullptr;
    void* m_context = nullptr;
    std::unique_ptr<Media::VideoEncoder> m_encoder;
    std::unique_ptr<Media::Scaler> m_scaler;
    // Rows of width * 3 bytes without padding, sized once in Setup.
    std::vector<unsigned char> m_buffers[2];
    UniqueFd m_output;
    bool m_created = false;
    bool m_started = false;
    // Atomic because the destructor may set it on another thread while the run is reading it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

extern "C" CEncovia* MpegVideoEncoderCreate()
{
    // Null when memory is short. The new object refuses Start until Setup has succeeded.
    return new (std::nothrow) Encovia();
}

extern "C" void EncoviaInjectFault(int endCode, int afterFrames)
{
    // A negative count becomes 0, which ends the run before the first picture is asked for. The
    // setting stays for later runs until a call with another code, 0 for instance, clears it.
    g_faultAfter.store(afterFrames < 0 ? 0 : afterFrames);
    g_faultCode.store(endCode == ENCOVIA_EVENT_WRITE_FAILED || endCode == ENCOVIA_EVENT_OUT_OF_MEMORY ||
                              endCode == ENCOVIA_EVENT_NO_MOVIE
                          ? endCode
                          : 0);
}
