/*
 * Makes picture files with outside commands and flattens pixels into byte vectors that tests can
 * compare. Make expands the file name into a command, runs it through RunTool and remembers the
 * path, so a later call with that name runs nothing. The files share one folder, created on first
 * use and removed when the program ends normally.
 */
#include "PictureFiles.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>

#include "Base/testing/Commands.h"

namespace PictureFiles {

namespace {
struct SharedFolder {
    std::string path;
    SharedFolder()
    {
        const char* base = std::getenv("TMPDIR");
        // mkdtemp replaces the X letters in place, so the pattern has to be a writable string. An
        // empty TMPDIR counts as unset.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/discaro-pictures-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~SharedFolder() { std::system(("rm -rf " + Q(path)).c_str()); }
};
} // namespace

const std::string& Folder()
{
    static SharedFolder folder;
    return folder.path;
}

std::string Path(const std::string& name)
{
    return Folder() + "/" + name;
}

std::string Q(const std::string& path)
{
    std::string out = "'";
    // A single quote closes the quoted text, adds an escaped quote and opens it again: a'b becomes
    // 'a'\''b'.
    for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int RunTool(const std::string& command)
{
    int status = std::system(command.c_str());
    // A command killed by a signal gives -1, which cannot be mistaken for an exit status of 0 to
    // 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Output(const std::string& command)
{
    std::string out = TestSupport::Output(command);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

const std::string& Make(const std::string& name, const std::string& command)
{
    static std::mutex lock;
    // Each string is held by pointer so that references already handed out stay valid when the
    // vector grows.
    static std::vector<std::unique_ptr<std::string>> made;
    std::lock_guard<std::mutex> guard(lock);
    // Only the name is compared: a second call with the same name and another command gets the
    // first file.
    for (const auto& m : made)
        if (*m == Path(name)) return *m;
    std::string path = Path(name);
    std::string line = command;
    for (std::size_t at; (at = line.find("{}")) != std::string::npos;) line.replace(at, 2, Q(path));
    if (RunTool(line + " >/dev/null 2>&1") != 0 || ::access(path.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "fixture command failed: %s\n", line.c_str());
        std::abort();
    }
    made.push_back(std::make_unique<std::string>(path));
    return *made.back();
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<unsigned char> TopDownRgb(TImage& picture)
{
    std::vector<unsigned char> out;
    const int bits = picture.GetBitCount();
    const int h = picture.GetHeight() < 0 ? -picture.GetHeight() : picture.GetHeight();
    const RGBQUAD* table = picture.GetColorTable();
    BYTE* pixels = picture.GetBits();
    for (int y = 0; y < h; ++y) {
        // A positive height means the bottom row comes first in memory, so the top row is at index
        // h - 1.
        const BYTE* row =
            pixels + static_cast<std::size_t>(picture.GetHeight() > 0 ? h - 1 - y : y) * picture.GetStride();
        for (int x = 0; x < picture.GetWidth(); ++x) {
            if (bits <= 8) {
                int per = 8 / bits;
                // Pixels are packed from the high bits down. With 4 bits and x = 3, per is 2, the
                // byte is row[1] and the shift is 8 - 4 * 2 = 0, the low half.
                int index = (row[x / per] >> (8 - bits * (x % per + 1))) & ((1 << bits) - 1);
                out.insert(out.end(), {table[index].rgbRed, table[index].rgbGreen, table[index].rgbBlue});
            } else {
                const BYTE* p = row + x * (bits / 8);
                out.insert(out.end(), {p[2], p[1], p[0]});
                if (bits == 32) out.push_back(p[3]);
            }
        }
    }
    return out;
}

std::vector<unsigned char> MagickPixels(const std::string& path, const char* map)
{
    // The unstripped Output is needed here: pixel data may end in bytes 10 or 13, which the one in
    // this namespace would remove.
    std::string raw = TestSupport::Output("convert " + Q(path) + " -depth 8 " + map + ":-");
    return std::vector<unsigned char>(raw.begin(), raw.end());
}

} // namespace PictureFiles
