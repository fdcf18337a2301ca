// The loader against any file: it never crashes or hangs, ends with a
// result of its table, and makes no file where the document points (every
// path a damaged file could name lies in the fuzzer's folder, which must
// stay as it was, but for the work folder the menus are built in).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphStillList.h"
#include "Pfsrc/SKThread.h"
#include "Workara/tests/WorkaraFixture.h"
#include "Workara/WorkaraSeams.h"

using namespace WorkaraTest;

namespace {

std::size_t Entries(const std::string& folder)
{
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename() == "work") it.disable_recursion_pending();
        ++n;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture* fixture = new Fixture;
    static const std::string path = fixture->Dir() + "/fuzz.qdp";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();
    const std::size_t before = Entries(fixture->Dir());
    void* thread = nullptr;
    const std::size_t results = fixture->log.Results().size();
    try {
        thread = fixture->workara->LoadProject(L(path));
    } catch (const std::exception&) {
        // Refused at the request: the path is gone with it.
        if (fixture->workara->HasProjectPath()) std::abort();
        return 0;
    }
    const Outcome outcome = fixture->Wait(results, thread);
    // An opened project's owed still conversions are let go on a thread of
    // the still list's: the input ends with it, so that no input's work runs
    // on into the next one, nor past the last one's end unjoined.
    if (ILGlyphStillList* stills = fixture->manager->GetGlyphStillList()) stills->HoldConversions();
    const bool known = outcome.result == WorkaraCommandResultId::SCCEEDED ||
        (outcome.result >= WorkaraCommandResultId::INTERNAL_ERROR &&
         outcome.result <= WorkaraCommandResultId::LINKED_DATA_NOT_FOUND);
    if (!known) std::abort();
    if (Entries(fixture->Dir()) != before) std::abort();
    return 0;
}
