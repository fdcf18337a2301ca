// Any bytes as the files of a capsule in the store's folder, read through
// the reader as an import reads them: every property, the index analysis
// (the bilingual share of the .ssx records) and the whole stream. Nothing
// may crash, hang, or give more stream than the file holds.
//
// The input: two little-endian 16-bit lengths, then that many bytes of
// n.info (key=value lines), that many of n.ssx (index data), and the rest
// as n.mpg.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Com/Com.h"
#include "Orvelle/LOrvelleAsyncProperty.h"
#include "Orvelle/OrvelleInternal.h"
#include "Vidhaven/CapsuleStore.h"
#include "Vidhaven/VhCapsule.h"

namespace {

// The store's folder and its class, in this process for the run.
struct Store {
    std::string folder;
    Discaro::Com::ProcessClass access{CLSID_VhCapsuleAccess, &Discaro::Vidhaven::CreateCapsuleAccess};
    Store()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/capsule-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()) || !access.Registered()) std::abort();
        folder = pattern;
        Discaro::Vidhaven::SetStoreFolderForTesting(folder);
    }
    void Put(const char* extension, const std::uint8_t* data, std::size_t size) const
    {
        const std::string path = folder + "/1" + extension;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || (size != 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Store* store = new Store;
    if (size < 4) return 0;
    const std::size_t infoSize = std::min<std::size_t>(data[0] | data[1] << 8, size - 4);
    const std::size_t indexSize = std::min<std::size_t>(data[2] | data[3] << 8, size - 4 - infoSize);
    const std::uint8_t* info = data + 4;
    const std::uint8_t* index = info + infoSize;
    const std::uint8_t* stream = index + indexSize;
    const std::size_t streamSize = size - 4 - infoSize - indexSize;
    store->Put(".info", info, infoSize);
    store->Put(".ssx", index, indexSize);
    store->Put(".mpg", stream, streamSize);

    Varnis::OrvelleReader reader;
    if (reader.Open(1) != Varnis::LOrvelleAsyncProperty::VCR_ERROR_SUCCESS) return 0;
    reader.GetTitle();
    if (reader.GetSize() != streamSize) std::abort();
    reader.GetDuration();
    reader.GetRecordingDate();
    reader.IsMpeg1();
    reader.IsMpeg2();
    reader.IsRecording();
    reader.IsNotMovie();
    reader.IsRestricted();
    reader.IsIllegalState();
    reader.IsLocal();
    Varnis::OrvelleInformer informer;
    informer.AnalyseIndexFile(reader);
    std::vector<std::uint8_t> buffer(4096);
    std::size_t total = 0;
    while (const unsigned long got = reader.ReadStream(buffer.data(), static_cast<unsigned long>(buffer.size()))) {
        total += got;
        if (got > buffer.size() || total > streamSize) std::abort();
    }
    if (total != streamSize) std::abort();
    return 0;
}
