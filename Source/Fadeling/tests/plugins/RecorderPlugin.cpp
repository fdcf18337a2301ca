// A test plug-in with two transitions that writes every call it gets, its
// objects' disposal and its own unloading to the file named by
// FADELING_TEST_LOG, one line per event. Transition 0 renders the first
// picture as it is; transition 1 renders a frame of half the width.
#include "Fadeling/TransitionEffect.h"
#include "ImageToolkit/TImage.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// The library's own file name, so that two copies tell their lines apart.
std::string LibraryName()
{
    // dladdr finds the library that holds the given address, so passing this function's own
    // address yields the file it was loaded from, such as "rec.dll".
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&LibraryName), &info) || !info.dli_fname) return "?";
    const char* slash = std::strrchr(info.dli_fname, '/');
    return slash ? slash + 1 : info.dli_fname;
}

// Opens and closes the file for each line, so a test may delete the log between runs and the next
// event starts a new one. Without the variable nothing is logged.
void Log(const std::string& line)
{
    const char* path = std::getenv("FADELING_TEST_LOG");
    if (!path) return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = LibraryName() + " " + line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
}

// A negative height marks a picture stored top row first; its size is still the number of rows.
int Rows(const TImage& p)
{
    return p.GetHeight() < 0 ? -p.GetHeight() : p.GetHeight();
}

// Calls come as Prepare, Render, EndFrame. The pictures are borrowed between Prepare and EndFrame,
// and the private destructor leaves Dispose as the way to delete the object.
class Recorder final : public TransitionEffect {
public:
    explicit Recorder(int index) : m_index(index) { }

    void Dispose() override
    {
        Log("dispose " + std::to_string(m_index));
        delete this;
    }
    void Unused1() override { Log("slot1"); }
    void EndFrame() override
    {
        Log("end");
        // A Render without a new Prepare now finds no picture and returns 0.
        m_first = m_second = nullptr;
    }
    void Prepare(TImage* first, TImage* second, int durationMs, int rate) override
    {
        m_first = first;
        m_second = second;
        char line[96];
        std::snprintf(line, sizeof line, "prepare %d %d %s", durationMs, rate,
                      first && second && first->GetBits() && second->GetBits() ? "pictures" : "none");
        Log(line);
    }
    void Unused4() override { Log("slot4"); }
    int Render(int timeMs, BITMAPINFOHEADER* header, unsigned char** pixels) override
    {
        Log("render " + std::to_string(timeMs));
        // The copy below takes three bytes a pixel, so other depths are refused.
        if (!m_first || m_first->GetBitCount() != 24) return 0;
        // Half width means the left half of each row, not a scaled picture: 720 becomes 360.
        const int w = m_index == 1 ? m_first->GetWidth() / 2 : m_first->GetWidth();
        const int h = Rows(*m_first);
        // Never freed here: on success the buffer passes to the caller through pixels.
        auto* buffer = static_cast<unsigned char*>(::operator new(static_cast<std::size_t>(w) * h * 4));
        const BYTE* bits = m_first->GetBits();
        for (int k = 0; k < h; ++k) {
            // The output is bottom row first, as its positive height says. A top-first source is
            // read backwards: with 480 rows, k = 0 takes row 479.
            const int memRow = m_first->GetHeight() > 0 ? k : h - 1 - k;
            const BYTE* s = bits + static_cast<std::ptrdiff_t>(memRow) * m_first->GetStride();
            unsigned char* d = buffer + static_cast<std::size_t>(k) * w * 4;
            for (int x = 0; x < w; ++x) {
                std::memcpy(d + 4 * x, s + 3 * x, 3);
                d[4 * x + 3] = 0xEE;
            }
        }
        std::memset(header, 0, sizeof *header);
        header->biSize = sizeof *header;
        header->biWidth = w;
        header->biHeight = h;
        header->biBitCount = 32;
        *pixels = buffer;
        return 1;
    }

private:
    ~Recorder() = default;
    int m_index;
    TImage* m_first = nullptr;
    TImage* m_second = nullptr;
};

// Runs when the library is unloaded, or at process exit if it is still loaded.
__attribute__((destructor)) void Unloaded()
{
    Log("unload");
}

} // namespace

extern "C" __attribute__((visibility("default"))) TransitionEffect* Create(int index)
{
    // Null for any other index limits the plug-in to its two transitions.
    if (index < 0 || index > 1) return nullptr;
    return new Recorder(index);
}
