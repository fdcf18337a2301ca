#include "LTemporaryNameCreator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string_view>

#include "Base/UniqueFd.h"
#include "FileInternal.h"

namespace Varnis {

namespace {

std::atomic<std::uint32_t> g_counter{0};
std::once_flag g_seeded;

void seedCounter()
{
    std::call_once(g_seeded, [] {
        const auto ticks =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
        g_counter.store(static_cast<std::uint32_t>(ticks.count()));
    });
}

enum class Kind { File, Folder };

// "/", the prefix right-aligned in two columns, six hex digits, the suffix;
// at most 256 units.
std::u16string makePiece(const char16_t* prefix, std::uint32_t number, const std::u16string& suffix)
{
    const std::u16string_view pre(prefix);
    std::u16string piece;
    piece.reserve(1 + std::max<size_t>(2, pre.size()) + 6 + suffix.size());
    piece.push_back(u'/');
    for (size_t pad = pre.size(); pad < 2; ++pad) piece.push_back(u' ');
    for (char16_t unit : pre) piece.push_back(unit);
    static const char16_t kHex[] = u"0123456789abcdef";
    for (int shift = 20; shift >= 0; shift -= 4) piece.push_back(kHex[(number >> shift) & 0xF]);
    for (char16_t unit : suffix) piece.push_back(unit);
    if (piece.size() > 256) piece.resize(256);
    return piece;
}

// Creates the candidate exclusively. Yes: it is ours now. Taken: something
// is there, try the next. Unreservable: the folder cannot be written (or is
// missing); fall back to reporting a name nothing occupies.
enum class Claim { Yes, Taken, Unreservable };

Claim claim(const std::string& candidate, Kind kind)
{
    int rc;
    if (kind == Kind::File) {
        const Discaro::UniqueFd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        rc = fd ? 0 : -1;
    } else {
        rc = ::mkdir(candidate.c_str(), 0777);
    }
    if (rc == 0) return Claim::Yes;
    return errno == EEXIST ? Claim::Taken : Claim::Unreservable;
}

bool createTempName(const LString& folder, const char16_t* prefix, const std::u16string& suffix, Kind kind,
                    LString& name)
{
    // An empty folder names no place: joined to the name it would reserve
    // the name at the top of the file system.
    if (folder.GetLength() == 0) return false;
    seedCounter();
    for (;;) {
        const std::uint32_t number = g_counter.fetch_add(1);
        LString candidate(folder);
        candidate.Append(LString(makePiece(prefix, number, suffix)));
        const std::string native = FileInternal::ToNative(candidate);
        const Claim result = claim(native, kind);
        if (result == Claim::Taken) continue;
        if (result == Claim::Unreservable) {
            struct stat st;
            if (::lstat(native.c_str(), &st) == 0) continue;
        }
        name = candidate;
        return true;
    }
}

} // namespace

bool LTemporaryNameCreator::CreateTempFileName(const LString& folder, const char16_t* prefix, const char16_t* extension,
                                               LString& name)
{
    std::u16string suffix;
    if (extension[0] != u'\0') {
        suffix.push_back(u'.');
        suffix.append(extension);
    }
    return createTempName(folder, prefix, suffix, Kind::File, name);
}

bool LTemporaryNameCreator::CreateTempFolderName(const LString& folder, const char16_t* prefix, LString& name)
{
    return createTempName(folder, prefix, std::u16string(), Kind::Folder, name);
}

void LTemporaryNameCreator::SetCounterForTesting(std::uint32_t value)
{
    seedCounter();
    g_counter.store(value);
}

} // namespace Varnis
