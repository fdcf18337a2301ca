/*
 * Loads bitmap resources on demand into process-wide maps that own them. GetBitmap fills the id
 * map and hands out borrowed pointers, which ReleaseAll makes invalid when it deletes the entries
 * of both maps. ConvertTo24BitImage is independent of that cache.
 */
#include "BitmapFactory.h"

#include "ImageToolkit/TImage.h"
#include "Resource/Resource.h"

std::map<unsigned, CBitmap*>& BitmapFactory::IdMap()
{
    // Never destroyed: the exit handling frees the bitmaps, the process the
    // nodes, whatever order static objects go in.
    static auto* map = new std::map<unsigned, CBitmap*>;
    return *map;
}

std::map<std::string, CBitmap*>& BitmapFactory::NameMap()
{
    static auto* map = new std::map<std::string, CBitmap*>;
    return *map;
}

CBitmap* BitmapFactory::GetBitmap(unsigned id)
{
    std::map<unsigned, CBitmap*>& ids = IdMap();
    // lower_bound serves twice: as the lookup and, on a miss, as the insertion hint for
    // emplace_hint.
    const auto found = ids.lower_bound(id);
    if (found != ids.end() && found->first == id) return found->second;
    auto* bitmap = new CBitmap;
    // Ids 0x10065 and 0x65 both load resource 0x65, yet each keeps its own entry and CBitmap.
    const WORD resource = static_cast<WORD>(id & 0xFFFF);
    HINSTANCE module = AfxFindResourceHandle(MAKEINTRESOURCEA(resource), RT_BITMAP);
    if (HBITMAP loaded = ::LoadBitmapW(module, MAKEINTRESOURCEW(resource))) bitmap->Attach(loaded);
    ids.emplace_hint(found, id, bitmap);
    return bitmap;
}

void BitmapFactory::ReleaseAll()
{
    for (auto& entry : IdMap()) delete entry.second;
    IdMap().clear();
    for (auto& entry : NameMap()) delete entry.second;
    NameMap().clear();
}

std::size_t BitmapFactory::CachedCount() { return IdMap().size() + NameMap().size(); }

bool ConvertTo24BitImage(TImage& source, TImage& destination)
{
    if (source.GetBitCount() >= 24) return false;
    const int height = source.GetHeight() < 0 ? -source.GetHeight() : source.GetHeight();
    destination.Create(source.GetWidth(), height, 24);
    source.Draw(destination.GetDC(), 0, 0, SRCCOPY);
    return true;
}
