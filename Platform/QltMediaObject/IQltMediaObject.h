#pragma once
// What the suite reads of a media file through the media-object library: its
// kind, its stream types and its picture aspect. An MPEG file's object also
// answers IQltMpegMediaObject, reached by a cast. The meanings of the kinds,
// stream types and audio types belong to the library.
#include <cstdint>

#define QLT_INTERFACE __attribute__((visibility("default")))

class QLT_INTERFACE IQltMediaObject {
public:
    // 1: MPEG (the object is also an IQltMpegMediaObject); 2 to 4: other
    // video kinds; anything else: unknown.
    virtual std::uint32_t GetMediaKind() = 0;
    virtual std::uint32_t GetAspectNum() = 0;
    virtual std::uint32_t GetAspectDen() = 0;
    virtual ~IQltMediaObject() = default;
};

class QLT_INTERFACE IQltMpegMediaObject {
public:
    virtual std::uint32_t GetStreamType() = 0;
    virtual std::uint32_t GetAudioType() = 0;
    virtual std::uint32_t GetMpegAspectNum() = 0;
    virtual std::uint32_t GetMpegAspectDen() = 0;
    virtual ~IQltMpegMediaObject() = default;
};

#undef QLT_INTERFACE
