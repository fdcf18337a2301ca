#include "SilenceFill.h"

#include "QltMediaObject/IQltMediaObject.h"
#include "Utility/Exceptions.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace Varnis {

namespace {

class __attribute__((visibility("default"))) UnsupportedVideoFileException : public std::runtime_error {
public:
    explicit UnsupportedVideoFileException(const char* text) : std::runtime_error(text) { }
};

constexpr std::size_t BLOCK = 192; // one millisecond of 48 kHz stereo 16-bit PCM

using CreateMediaObject = std::uint32_t (*)(const char16_t*, IQltMediaObject**);

// The media-object library, loaded from beside this one when a fill first
// needs it: linked in, it and the sound and window libraries it brings
// were loaded by every conversion (a program stream's too) before its
// first step, for a fill only some conversions make. Kept for the life of
// the process once loaded; null when it cannot be.
CreateMediaObject MediaObjectFactory()
{
    static const CreateMediaObject create = []() -> CreateMediaObject {
        Dl_info self{};
        if (!::dladdr(reinterpret_cast<const void*>(&FillPcmWithSilence), &self) || !self.dli_fname) return nullptr;
        std::string path = self.dli_fname;
        const std::size_t slash = path.rfind('/');
        path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "QltMediaObject.so";
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) return nullptr;
        return reinterpret_cast<CreateMediaObject>(::dlsym(module, "QltCreateMediaObjectW"));
    }();
    return create;
}

class VideoObject {
public:
    explicit VideoObject(const LString& path)
    {
        const CreateMediaObject create = MediaObjectFactory();
        if (!create || create(path.GetString(), &m_object) != 0 || !m_object)
            throw UnsupportedVideoFileException("VideoObject::VideoObject");
        m_frames = m_object->GetFrameCount();
        const std::uint64_t scale = m_object->GetTimeScale();
        if (scale != 0)
            m_durationMs =
                static_cast<std::uint32_t>(std::uint64_t(m_frames) * m_object->GetFrameLength() * 1000 / scale);
    }
    ~VideoObject()
    {
        if (m_object) m_object->Release();
    }
    VideoObject(const VideoObject&) = delete;
    VideoObject& operator=(const VideoObject&) = delete;

    std::uint32_t DurationMs() const { return m_durationMs; }

private:
    IQltMediaObject* m_object = nullptr;
    std::uint32_t m_durationMs = 0;
    std::uint32_t m_frames = 0;
};

class PcmSilenceFiller {
public:
    explicit PcmSilenceFiller(const LFile& file) : m_file(file.GetPathName())
    {
        const std::int64_t size = m_file.GetFileSize();
        m_blocks = size > 0 ? static_cast<unsigned>(size / static_cast<std::int64_t>(BLOCK)) : 0;
    }

    void ExtendTo(unsigned target, const std::function<void(int)>& progress)
    {
        if (m_blocks >= target) return;
        const std::string path = Utf16ToUtf8(m_file.GetPathName().str());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        if (::lseek(fd, 0, SEEK_END) < 0) {
            ::close(fd);
            return;
        }
        static const char zeros[BLOCK] = {};
        const unsigned n = target - m_blocks;
        for (unsigned i = 0; i < n; ++i) {
            ssize_t written;
            do {
                written = ::write(fd, zeros, BLOCK);
            } while (written < 0 && errno == EINTR);
            if (written != static_cast<ssize_t>(BLOCK)) break;
            ++m_blocks;
            if (progress) progress(static_cast<int>(i * 100u / n));
        }
        ::close(fd);
    }

private:
    LFile m_file;
    unsigned m_blocks = 0;
};

} // namespace

void FillPcmWithSilence(const LFile& video, const LFile& pcm, const std::function<void(int)>& progress)
{
    try {
        VideoObject object(video.GetPathName());
        PcmSilenceFiller filler(pcm);
        filler.ExtendTo(object.DurationMs() + 1, progress);
    } catch (...) {
        // The fill never fails the conversion.
    }
}

} // namespace Varnis
