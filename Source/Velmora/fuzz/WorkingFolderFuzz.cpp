// The working-folder readers against any file text. The first byte picks the
// file (contents.info, es.globals, vob_struct.info read line by line and as
// VOB entries, a pack list, an AU file read by lines and by groups, a stream
// list, kalpha.args); the rest is its text. Property: a reader either
// returns or ends the stage with its numbered message, nothing else.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Velmora/AuiFiles.h"
#include "Velmora/VobMessageRouter.h"
#include "Velmora/WorkFiles.h"

using namespace Velmora;

namespace {

// Turns each fuzz input into one file in a temporary folder and runs the matching reader over it.
// The entry point takes the reader from the first byte, Write stores the remaining bytes, and the
// reader then opens the file by handle or finds it through the folder. Folder makes that directory
// on its first call and returns the same path for the life of the process, so inputs reuse the
// files. Messages go to a sink that drops them.
const std::string& Folder()
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/discaro-velmora-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::filesystem::create_directories(pattern + "/INFO");
        return pattern;
    }();
    // Registered after the folder string is built, so at exit the handler runs before that string
    // is destroyed and can still read the path.
    static const bool cleaned = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
        return true;
    }();
    (void)cleaned;
    return folder;
}

std::string Write(const std::string& relative, const std::uint8_t* data, std::size_t size)
{
    const std::string path = Folder() + "/" + relative;
    // Opening with "wb" empties the file first, so a short input keeps no tail of a longer one
    // before it.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

void Quiet(std::u16string_view)
{ }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    SetUnattendedSink(&Quiet);
    SetStageIdentity("fuzz", Folder());
    // Bytes that differ by a multiple of 8 pick the same reader: 3 and 11 both give case 3, while
    // 7 and 15 reach the default.
    const std::uint8_t what = data[0] % 8;
    ++data;
    --size;
    // Just ReportedFailure is caught below. Any other exception leaves the function and the fuzzer
    // records it as a crash.
    try {
        switch (what) {
        case 0:
            Write("INFO/contents.info", data, size);
            ReadContents();
            break;
        case 1: {
            Write("INFO/es.globals", data, size);
            EsGlobals g;
            ReadEsGlobals(g);
            break;
        }
        case 2: {
            const std::string path = Write("vob_struct.info", data, size);
            File f(std::fopen(path.c_str(), "r"));
            VobBlock block;
            // The three reads share one handle and one block, so each starts where the last
            // stopped and meets what it left behind.
            for (int v = 1; v <= 3; ++v) ReadVobBlock(v, f.get(), block);
            break;
        }
        case 3: {
            Write("vob_struct.info", data, size);
            VobStructList list;
            list.Load(Folder());
            break;
        }
        case 4: {
            const std::string path = Write("pack.info", data, size);
            PackListCursor cursor(File(std::fopen(path.c_str(), "r")), 1);
            // The cap of 64 bounds the work when the text never yields a negative kind.
            for (int i = 0; i < 64 && cursor.NextPackKind() >= 0; ++i) { }
            break;
        }
        case 5: {
            const std::string path = Write("a.aui", data, size);
            File f(std::fopen(path.c_str(), "r"));
            AuiReader reader;
            for (int i = 0; i < 64; ++i) {
                AuGroup g;
                reader.ReadGroup(f.get(), g);
                if (g.kind == -1) break;
            }
            reader.ReadLastLine(f.get());
            // The group reads have moved the position, so GopSpan needs the file from its start
            // again.
            std::rewind(f.get());
            for (int i = 0; i < 64 && GopSpan(f.get()).type != 255; ++i) { }
            break;
        }
        case 6: {
            const std::string path = Write("aui.list", data, size);
            File f(std::fopen(path.c_str(), "r"));
            StreamListReader reader;
            reader.Read(f.get());
            break;
        }
        default: {
            Write("kalpha.args", data, size);
            LeadTimeList list;
            list.Load(Folder(), 4);
            break;
        }
        }
    } catch (const Discaro::Com::ReportedFailure&) {
        // The numbered message ended the stage.
    }
    return 0;
}
