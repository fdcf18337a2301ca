/*
 * Passes a writer's Begin, Write and Commit on to the video or the AC-3 index, whichever accepts
 * the path first, and gives the outcome as an HRESULT.
 */
#include "WrittenIndexObject.h"

#include <string>

#include "Base/Utf8.h"
#include "ServerObjects.h"

namespace MirelStager {

CWrittenStreamIndex::CWrittenStreamIndex()
{
    ++g_objects;
}

CWrittenStreamIndex::~CWrittenStreamIndex()
{
    --g_objects;
}

void* CWrittenStreamIndex::GetInterface(REFIID iid)
{
    return iid == IID_IWrittenStreamIndex ? static_cast<IWrittenStreamIndex*>(this) : nullptr;
}

HRESULT CWrittenStreamIndex::Begin(LPCOLESTR path)
{
    if (!path) return E_POINTER;
    // A refused path leaves kind_ at None, so Begin may be tried again; an accepted one is final.
    if (kind_ != Kind::None) return S_FALSE;
    // Nothing the index meets may reach the writer: it goes on without.
    try {
        const std::string clip = Discaro::Text::Utf16ToUtf8(path, U'\uFFFD');
        if (video_.Begin(clip))
            kind_ = Kind::Video;
        else if (ac3_.Begin(clip))
            kind_ = Kind::Ac3;
        return kind_ != Kind::None ? S_OK : S_FALSE;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CWrittenStreamIndex::Write(std::int64_t position, const BYTE* bytes, LONG length)
{
    if (position < 0 || length < 0 || (!bytes && length > 0)) return E_INVALIDARG;
    const auto at = static_cast<std::uint64_t>(position);
    const auto n = static_cast<std::size_t>(length);
    if (kind_ == Kind::Video) video_.Write(at, bytes, n);
    if (kind_ == Kind::Ac3) ac3_.Write(at, bytes, n);
    // S_OK also when no index is being made or it was given up: only Commit tells.
    return S_OK;
}

HRESULT CWrittenStreamIndex::Commit()
{
    // With kind_ at None the right-hand side is false, and the answer S_FALSE.
    const bool written = kind_ == Kind::Video ? video_.Commit() : kind_ == Kind::Ac3 && ac3_.Commit();
    return written ? S_OK : S_FALSE;
}

} // namespace MirelStager
