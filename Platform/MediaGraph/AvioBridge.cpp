#include "AvioBridge.h"

#include "CodecBackEnds.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace Discaro::Media {

ByteSource::~ByteSource() = default;

std::unique_ptr<FileByteSource> FileByteSource::Open(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileByteSource>(new FileByteSource(fd));
}

FileByteSource::FileByteSource(int fd) : fd_(fd)
{ }
FileByteSource::~FileByteSource()
{
    ::close(fd_);
}

std::int64_t FileByteSource::Length()
{
    struct stat st { };
    return ::fstat(fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

int FileByteSource::Read(std::int64_t position, std::uint8_t* buffer, int size)
{
    if (position < 0 || size < 0) return -1;
    int done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd_, buffer + done, static_cast<std::size_t>(size - done), position + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    return done;
}

int MemoryByteSource::Read(std::int64_t position, std::uint8_t* buffer, int size)
{
    if (position < 0 || size < 0) return -1;
    if (static_cast<std::uint64_t>(position) >= size_) return 0;
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), size_ - static_cast<std::size_t>(position));
    std::memcpy(buffer, data_ + position, n);
    return static_cast<int>(n);
}

namespace {

constexpr int kIoBufferSize = 64 * 1024;
constexpr std::int64_t kLiveProbeBytes = 256 * 1024;

// The very condition on which libavformat times a file from the stamps of
// its last packets.
bool IsRereadAfterLearning(AVFormatContext* format)
{
    const char* name = format->iformat->name;
    if (std::strcmp(name, "mpeg") != 0 && std::strcmp(name, "mpegts") != 0) return false;
    if (format->probesize <= 0 || (format->iformat->flags & AVFMT_NOFILE) || !format->pb) return false;
    return (format->pb->seekable & AVIO_SEEKABLE_NORMAL) && avio_size(format->pb) > 0;
}

} // namespace

struct Demuxer::Impl {
    ByteSource* source = nullptr;
    std::int64_t position = 0;
    std::atomic<bool> aborted{false};
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;

    ~Impl()
    {
        if (format) avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    static int ReadCallback(void* opaque, std::uint8_t* buffer, int size)
    {
        Impl* self = static_cast<Impl*>(opaque);
        if (self->aborted.load(std::memory_order_relaxed)) return AVERROR_EXIT;
        int n = self->source->Read(self->position, buffer, size);
        if (n < 0) return AVERROR(EIO);
        if (n == 0) return AVERROR_EOF;
        self->position += n;
        return n;
    }

    static std::int64_t SeekCallback(void* opaque, std::int64_t offset, int whence)
    {
        Impl* self = static_cast<Impl*>(opaque);
        std::int64_t length = self->source->Length();
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return length >= 0 ? length : AVERROR(ENOSYS);
        case SEEK_SET: break;
        case SEEK_CUR:
            if (offset > INT64_MAX - self->position) return AVERROR(EINVAL);
            offset += self->position;
            break;
        case SEEK_END:
            if (length < 0 || offset > INT64_MAX - length) return AVERROR(ENOSYS);
            offset += length;
            break;
        default: return AVERROR(EINVAL);
        }
        if (offset < 0) return AVERROR(EINVAL);
        self->position = offset;
        return offset;
    }

    static int InterruptCallback(void* opaque)
    {
        return static_cast<Impl*>(opaque)->aborted.load(std::memory_order_relaxed) ? 1 : 0;
    }
};

Demuxer::Demuxer(std::unique_ptr<Impl> impl) : impl_(std::move(impl))
{ }
Demuxer::~Demuxer() = default;

std::unique_ptr<Demuxer> Demuxer::Open(ByteSource& source, const char* formats, std::string* error)
{
    auto fail = [&](const std::string& text) -> std::unique_ptr<Demuxer> {
        if (error) *error = text;
        return nullptr;
    };
    if (!formats || !*formats) return fail("no formats to probe");
    auto impl = std::make_unique<Impl>();
    impl->source = &source;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) return fail("out of memory");
    impl->io =
        avio_alloc_context(buffer, kIoBufferSize, 0, impl.get(), &Impl::ReadCallback, nullptr, &Impl::SeekCallback);
    if (!impl->io) {
        av_free(buffer);
        return fail("out of memory");
    }
    impl->io->seekable = source.Length() >= 0 ? AVIO_SEEKABLE_NORMAL : 0;
    AVFormatContext* format = avformat_alloc_context();
    if (!format) return fail("out of memory");
    format->pb = impl->io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->interrupt_callback.callback = &Impl::InterruptCallback;
    format->interrupt_callback.opaque = impl.get();
    // Only the splitter's own formats, and no nested opening of other files.
    // A live stream (the memory source's length says "never ends") has no
    // end to read timestamps from, and past the bytes it holds when the
    // graph is built it gives filler until more arrive: the streams are
    // learnt from a quarter megabyte, well inside what it holds by then.
    const bool live = source.Length() >= kLiveStreamLength;
    if (live) format->skip_estimate_duration_from_pts = 1;
    format->format_whitelist = av_strdup(formats);
    format->protocol_whitelist = av_strdup("none");
    if (!format->format_whitelist || !format->protocol_whitelist) {
        avformat_free_context(format);
        return fail("out of memory");
    }
    // On failure avformat_open_input frees the context itself.
    int r = OpenMediaInput(&format, nullptr, nullptr);
    if (r < 0) return fail("not a readable file of this kind: " + AvErrorText(r));
    impl->format = format;
    if (live) format->probesize = kLiveProbeBytes;
    // An MPEG program or transport stream that can be sought is timed from
    // its last packets once its streams are learnt, and libavformat then
    // drops every packet it read while learning them and reads again from
    // where it began. Kept until then, those megabytes of packets only cost
    // fresh memory (a first touch of each page, slow on a busy machine).
    const bool readAgain = IsRereadAfterLearning(format);
    if (readAgain) format->flags |= AVFMT_FLAG_NOBUFFER;
    r = avformat_find_stream_info(format, nullptr);
    if (readAgain) format->flags &= ~AVFMT_FLAG_NOBUFFER;
    if (r < 0) return fail("could not read the streams: " + AvErrorText(r));
    if (format->nb_streams == 0) return fail("no streams");
    return std::unique_ptr<Demuxer>(new Demuxer(std::move(impl)));
}

int Demuxer::StreamCount() const
{
    return static_cast<int>(impl_->format->nb_streams);
}

const AVStream* Demuxer::Stream(int index) const
{
    if (index < 0 || index >= StreamCount()) return nullptr;
    return impl_->format->streams[index];
}

std::int64_t Demuxer::Duration() const
{
    std::int64_t d = impl_->format->duration;
    if (d == AV_NOPTS_VALUE || d <= 0) return 0;
    return av_rescale(d, 10000000, AV_TIME_BASE);
}

int Demuxer::ReadPacket(AVPacket* packet)
{
    if (impl_->aborted.load()) return AVERROR_EXIT;
    int r = av_read_frame(impl_->format, packet);
    if (r == AVERROR_EOF) return 0;
    if (r < 0) return r;
    return 1;
}

bool Demuxer::Seek(std::int64_t position)
{
    if (position < 0) return false;
    std::int64_t ts = av_rescale(position, AV_TIME_BASE, 10000000);
    if (impl_->format->start_time != AV_NOPTS_VALUE) ts += impl_->format->start_time;
    return av_seek_frame(impl_->format, -1, ts, AVSEEK_FLAG_BACKWARD) >= 0;
}

void Demuxer::Abort()
{
    impl_->aborted.store(true);
}

void Demuxer::Resume()
{
    impl_->aborted.store(false);
    if (impl_->io) {
        impl_->io->error = 0;
        impl_->io->eof_reached = 0;
    }
}

bool Demuxer::Live() const
{
    return impl_->source->Length() >= kLiveStreamLength;
}

bool Demuxer::SetParsing(bool on)
{
    AVFormatContext* format = impl_->format;
    if (on)
        format->flags &= ~AVFMT_FLAG_NOPARSE;
    else
        format->flags |= AVFMT_FLAG_NOPARSE;
    // A seek to a byte drops the parsers and the packets read ahead while
    // the streams were learnt, which were cut the other way.
    return av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
}

AVFormatContext* Demuxer::Context() const
{
    return impl_->format;
}

std::int64_t StreamTimeTo100ns(const AVStream* stream, std::int64_t ts)
{
    if (!stream || ts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    return av_rescale_q(ts, stream->time_base, AVRational{1, 10000000});
}

} // namespace Discaro::Media
