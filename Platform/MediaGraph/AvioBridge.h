#pragma once
// libavformat over a reader of our own: the splitters hand their upstream
// reader to a Demuxer, which reads through an AVIOContext whose callbacks
// call that reader. Probing is limited to the formats a splitter names, so a
// hostile file cannot make libavformat open further files or URLs, and an
// abort from another thread ends any read at once.
#include "MediaGraphExport.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

extern "C" {
struct AVFormatContext;
struct AVPacket;
struct AVStream;
}

namespace Discaro::Media {

class MEDIAGRAPH_API ByteSource {
public:
    virtual ~ByteSource();
    // Total length in bytes, or a negative value when not known.
    virtual std::int64_t Length() = 0;
    // Bytes read at position (fewer only at the end), 0 at the end, negative on failure.
    virtual int Read(std::int64_t position, std::uint8_t* buffer, int size) = 0;
};

// The length a live memory source reports (its stream never ends); a source
// at least this long is read as live.
inline constexpr std::int64_t kLiveStreamLength = (std::int64_t(7) << 32) | 0xFFFFFFF0;

// A whole file read with pread; for tools and tests.
class MEDIAGRAPH_API FileByteSource final : public ByteSource {
public:
    static std::unique_ptr<FileByteSource> Open(const std::string& path);
    ~FileByteSource() override;
    std::int64_t Length() override;
    int Read(std::int64_t position, std::uint8_t* buffer, int size) override;

private:
    explicit FileByteSource(int fd);
    int fd_;
};

// Bytes in memory; the fuzz target and tests use it.
class MEDIAGRAPH_API MemoryByteSource final : public ByteSource {
public:
    MemoryByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) { }
    std::int64_t Length() override { return static_cast<std::int64_t>(size_); }
    int Read(std::int64_t position, std::uint8_t* buffer, int size) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// The format lists the splitters probe with (libavformat demuxer names).
inline constexpr const char* AVI_FORMATS = "avi";
// The MPEG-1 splitter also takes AC-3 elementary files, the music a user
// brings for a disc whose sound is linear PCM.
inline constexpr const char* MPEG1_FORMATS = "mpeg,mpegvideo,mp3,ac3";
inline constexpr const char* MPEG2_FORMATS = "mpeg,mpegts,mpegvideo";
inline constexpr const char* DV_FORMATS = "dv";
inline constexpr const char* WAVE_FORMATS = "wav";

class MEDIAGRAPH_API Demuxer {
public:
    // The source must outlive the demuxer. formats: a comma list of demuxer
    // names that probing may choose from.
    static std::unique_ptr<Demuxer> Open(ByteSource& source, const char* formats, std::string* error = nullptr);
    ~Demuxer();

    int StreamCount() const;
    const AVStream* Stream(int index) const;
    // Whole file, in 100-ns units; 0 when not known.
    std::int64_t Duration() const;
    // 1: a packet, 0: the end, negative: damaged data, a failed read or an abort.
    int ReadPacket(AVPacket* packet);
    // To the key frame at or before the position (100 ns) of any stream.
    bool Seek(std::int64_t position);
    // Safe from any thread: reads in progress and later ones fail.
    void Abort();
    // After an abort, once no read is under way: reads work again from the
    // next seek on.
    void Resume();
    // Whether the source is a live stream (kLiveStreamLength).
    bool Live() const;
    // Whether the packets are cut into frames (the default). Off, each packet
    // is a payload as the file carries it: what a consumer that only keeps
    // the bytes needs, without the cost of finding every frame. Either way
    // the reading starts again at the first byte.
    bool SetParsing(bool on);
    AVFormatContext* Context() const;

private:
    struct Impl;
    explicit Demuxer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A time stamp of the stream's time base in 100-ns units (a missing stamp
// stays AV_NOPTS_VALUE).
MEDIAGRAPH_API std::int64_t StreamTimeTo100ns(const AVStream* stream, std::int64_t ts);

} // namespace Discaro::Media
