#include "WrittenIndexObject.h"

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
    // Nothing the index meets may reach the writer: it goes on without.
    try {
        return index_.Begin(Discaro::Text::Utf16ToUtf8(path, U'\uFFFD')) ? S_OK : S_FALSE;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CWrittenStreamIndex::Write(std::int64_t position, const BYTE* bytes, LONG length)
{
    if (position < 0 || length < 0 || (!bytes && length > 0)) return E_INVALIDARG;
    index_.Write(static_cast<std::uint64_t>(position), bytes, static_cast<std::size_t>(length));
    return S_OK;
}

HRESULT CWrittenStreamIndex::Commit()
{
    return index_.Commit() ? S_OK : S_FALSE;
}

} // namespace MirelStager
