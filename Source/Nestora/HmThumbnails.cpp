// Presentation data a container's walk attaches to its children: thumbnail
// addresses of child albums, cabinets and playlist folders (a few ahead of
// the user), and the addresses of server-converted pictures of photos.
#include "HmBrowsedMap.h"
#include "HmContentClasses.h"
#include "HmContentServer.h"

#include "Tervaneuppc/HncCDSBaseObject.h"
#include "Tervaneuppc/HncContentDirectory.h"

#include <memory>
#include <string>

namespace {

// Adds presentation attributes to content objects by extra queries to their server.
// SetChildThumbnail chooses one of three helpers by kind and content type; each works on a proxy
// of its own and stores what EachThumbnail finds as indexed PMChildThumbnailURL attributes.
// Converted pictures are found in two ways. SetTranslatedResourceURL asks about one item, while
// TranslatedResourceStep reads page after page into a state its caller passes in, and attaches
// each address once the object with that id is in the browsed map.
constexpr const char16_t* kPhotoClass = u"object.item.imageItem.photo.avPhoto";
constexpr const char16_t* kPlaylistClass = u"object.container.playlistContainer.avMusicPlaylist";

std::u16string Text(const HmWString& text) { return std::u16string(text.c_str(), text.size()); }

// The value is escaped before the quotation marks go around it, so a mark inside an id cannot end
// the criteria's string early.
std::u16string Quoted(const std::u16string& value)
{
    return u"\"" + Text(CHmContentBaseObject::EscapeQuotations(HmWString(value.c_str()))) + u"\"";
}

// The children of parentId of the class, as a criteria.
std::u16string ChildrenOf(const char16_t* upnpClass, const char16_t* parentId)
{
    // The searches that use this start at container 0, the root, and so cover the whole tree; the
    // @parentID part narrows them to the direct children. derivedfrom also accepts classes below
    // the one named.
    return u"upnp:class derivedfrom \"" + std::u16string(upnpClass) + u"\" and @parentID = " + Quoted(parentId);
}

bool Value(const HncCDSBaseObject& object, const char16_t* name, HncString* out)
{
    return object.GetPropertyValue(name, 0, out) == HNC_OK;
}

// A new proxy of the object's server (no passwords on it); null when none.
std::unique_ptr<HncContentDirectory> NewProxy(const CHmContentBaseObject& object)
{
    // A proxy holds the result of its last query, so working on a separate one keeps these queries
    // from clearing a result that is still being read elsewhere.
    HncContentDirectory* proxy = nullptr;
    if (!object.GetServer() || object.GetServer()->GetNewContentDirectory(&proxy) != HM_OK) return nullptr;
    return std::unique_ptr<HncContentDirectory>(proxy);
}

// Runs query (after clearing the proxy's result), then hands every returned
// object that holds key to take(object, n, value of key), n counting them;
// false when the query fails.
template <typename Query, typename Take>
bool EachThumbnail(HncContentDirectory& proxy, Query query, const char16_t* key, Take take)
{
    unsigned returned = 0;
    proxy.DeleteAllItemsAndContainers();
    if (query(&returned) != HNC_OK) return false;
    unsigned n = 0;
    for (unsigned i = 0; i < returned; ++i) {
        HncCDSBaseObject object;
        HncString value;
        // Objects without the key are passed over and do not use up a number, so the indexes
        // handed to take have no gaps: of three objects returned, with the second lacking the key,
        // the first gets 0 and the third gets 1.
        if (proxy.GetObject(i, &object) != HNC_OK || !Value(object, key, &value)) continue;
        take(object, n++, value);
    }
    return true;
}

// The criteria of a converted picture of id: the override, else the
// translation criteria of "res".
HmWString ConversionCriteria(const HM_IMAGETRANSLATE_INFO& translate, const HmWString& id)
{
    if (translate.criteria.size()) return translate.criteria;
    HmWString criteria;
    CHmContentBaseObject::_CreateTranslateCriteria(id, u"res", translate.protocolInfo, translate.resolution,
                                                   translate.convertMode, translate.convertBGColor,
                                                   translate.convertSettings, &criteria);
    return criteria;
}

bool InList(const std::u16string& list, const char16_t* item)
{
    bool found = false;
    return HmIsInList(list.c_str(), item, &found) == HM_OK && found;
}

} // namespace

int CHmContentContainer::SetChildThumbnail(int kind, CHmContentBaseObject* child, const char16_t* childId,
                                           int lookAhead)
{
    HM_CONTENT_TYPE type = HM_CONTENT_ITEM;
    // A child that cannot get thumbnails is no error for the walk, hence HM_OK. The test of
    // lookAhead also protects the helpers, which cast it to unsigned: a negative value would ask
    // for a vast number of objects.
    if (!child || !childId || lookAhead <= 0 || child->GetContentType(&type) != HM_OK) return HM_OK;
    HmWString children;
    // An empty container gets nothing.
    if (child->GetPropertyByName(u"@childCount", &children) == HM_OK && children.compare(u"0") == 0) return HM_OK;
    // Kind and content type must match, or the child gets nothing. The helpers' results are
    // dropped, so a failed thumbnail query does not fail the caller.
    if (kind == 1 && type == HM_CONTENT_PHOTO_ALBUM) SetChildPhotoThumbnail(child, childId, lookAhead);
    else if (kind == 2 && type == HM_CONTENT_VIDEO_CABINET) SetChildVideoThumbnail(child, childId, lookAhead);
    else if (kind == 3 && type == HM_CONTENT_MUSIC_PLAYLIST_FOLDER) SetChildMusicThumbnail(child, childId, lookAhead);
    return HM_OK;
}

int CHmContentContainer::SetChildPhotoThumbnail(CHmContentBaseObject* album, const char16_t* albumId, int lookAhead)
{
    std::unique_ptr<HncContentDirectory> proxy = NewProxy(*this);
    if (!proxy) return HM_FAILED;
    unsigned returned = 0, total = 0, update = 0;
    unsigned n = 0;
    if (!EachThumbnail(
            *proxy,
            [&](unsigned* count) {
                return proxy->Search(u"0", ChildrenOf(kPhotoClass, albumId).c_str(), u"res,res@size", 0,
                                     static_cast<unsigned>(lookAhead), u"", count, &total, &update);
            },
            u"res",
            [&](const HncCDSBaseObject& photo, unsigned index, const HncString& url) {
                HncString value;
                album->SetAttributeByName(u"PMChildThumbnailURL", url.c_str(), index);
                if (Value(photo, u"res@size", &value))
                    album->SetAttributeByName(u"PMChildThumbnailURL@size", value.c_str(), index);
                if (Value(photo, u"@id", &value))
                    album->SetAttributeByName(u"PMChildThumbnailURL@id", value.c_str(), index);
                // Indexes start at 0, so after the last photo n is the number of thumbnails stored
                // and the bound of the loop below.
                n = index + 1;
            }))
        return HM_FAILED;
    // total is the number of photos the server found, not of those it returned: with a lookAhead
    // of 4 and 120 photos in the album, av:itemCount becomes 120. It has to be read here, since
    // the searches below write to the same variable. Digits are plain ASCII, so they can be
    // widened one by one.
    const std::string count = std::to_string(total);
    album->SetAttributeByName(u"av:itemCount", std::u16string(count.begin(), count.end()).c_str(), 0);

    HM_IMAGETRANSLATE_INFO translate;
    GetBrowseSettings(nullptr, nullptr, &translate);
    if (translate.IsNoTranslate()) return HM_OK;
    for (unsigned i = 0; i < n; ++i) {
        HmWString id;
        // A photo that came without @id has no attribute at this index, and without an id its
        // converted picture cannot be searched for.
        if (album->GetPropertyByNameAndIndex(u"PMChildThumbnailURL@id", i, &id) != HM_OK) continue;
        // The proxy is used again for each photo; cleared, it holds the new answer at index 0.
        proxy->DeleteAllItemsAndContainers();
        HncCDSBaseObject converted;
        HncString value;
        // The requested count of 0 asks for all matches, so a criteria that fits several pictures
        // shows as a count other than 1 and is not used. The thumbnail then keeps its plain
        // address and gets no translatedURL.
        if (proxy->Search(u"0", ConversionCriteria(translate, id).c_str(), u"res", 0, 0, u"", &returned, &total,
                          &update) == HNC_OK &&
            returned == 1 && proxy->GetObject(0, &converted) == HNC_OK && Value(converted, u"res", &value))
            album->SetAttributeByName(u"PMChildThumbnailURL@translatedURL", value.c_str(), i);
    }
    return HM_OK;
}

int CHmContentContainer::SetChildVideoThumbnail(CHmContentBaseObject* cabinet, const char16_t* cabinetId,
                                                int lookAhead)
{
    std::unique_ptr<HncContentDirectory> proxy = NewProxy(*this);
    if (!proxy) return HM_FAILED;
    unsigned total = 0, update = 0;
    // Reads the cabinet's direct children, whatever their class. A child without a cover image is
    // skipped but still counts towards lookAhead, so fewer thumbnails than asked for may result.
    const bool read = EachThumbnail(
        *proxy,
        [&](unsigned* count) {
            return proxy->Browse(cabinetId, u"BrowseDirectChildren",
                                 u"av:coverImageURI,av:passwordProtection,@id,av:coverImageURI@av:autoGenerated", 0,
                                 static_cast<unsigned>(lookAhead), u"", count, &total, &update);
        },
        u"av:coverImageURI",
        [&](const HncCDSBaseObject& child, unsigned n, const HncString& cover) {
            HncString value;
            cabinet->SetAttributeByName(u"PMChildThumbnailURL", cover.c_str(), n);
            if (Value(child, u"@id", &value)) cabinet->SetAttributeByName(u"PMChildThumbnailURL@id", value.c_str(), n);
            if (Value(child, u"av:passwordProtection", &value))
                cabinet->SetAttributeByName(u"PMChildThumbnailURL@passwordProtection", value.c_str(), n);
            if (Value(child, u"av:coverImageURI@av:autoGenerated", &value))
                cabinet->SetAttributeByName(u"PMChildThumbnailURL@autoGenerated", value.c_str(), n);
        });
    return read ? HM_OK : HM_FAILED;
}

int CHmContentContainer::SetChildMusicThumbnail(CHmContentBaseObject* folder, const char16_t* folderId, int lookAhead)
{
    std::unique_ptr<HncContentDirectory> proxy = NewProxy(*this);
    if (!proxy) return HM_FAILED;
    unsigned total = 0, update = 0;
    // Searches for the playlists directly under the folder and keeps just their art addresses,
    // without ids. As with the cabinets, a playlist without art uses up part of lookAhead.
    const bool read = EachThumbnail(
        *proxy,
        [&](unsigned* count) {
            return proxy->Search(u"0", ChildrenOf(kPlaylistClass, folderId).c_str(), u"upnp:albumArtURI", 0,
                                 static_cast<unsigned>(lookAhead), u"", count, &total, &update);
        },
        u"upnp:albumArtURI",
        [&](const HncCDSBaseObject&, unsigned n, const HncString& art) {
            folder->SetAttributeByName(u"PMChildThumbnailURL", art.c_str(), n);
        });
    return read ? HM_OK : HM_FAILED;
}

int CHmContentContainer::SetTranslatedResourceURL(CHmContentBaseObject* item)
{
    std::unique_ptr<HncContentDirectory> proxy = NewProxy(*this);
    if (!proxy) return HM_FAILED;
    int resources = 0;
    HM_IMAGETRANSLATE_INFO translate;
    GetBrowseSettings(nullptr, nullptr, &translate);
    HmWString id;
    // These cases leave nothing to do and are no failure: the item has no resource to convert, no
    // translation is set, or there is no id to search by.
    if (!item || item->GetNubmerOfPropertyByName(u"res", &resources) != HM_OK || resources < 1 ||
        translate.IsNoTranslate() || item->GetPropertyByName(u"@id", &id) != HM_OK)
        return HM_OK;
    unsigned returned = 0, total = 0, update = 0;
    proxy->DeleteAllItemsAndContainers();
    const hncStatus status =
        proxy->Search(u"0", ConversionCriteria(translate, id).c_str(), u"res", 0, 0, u"", &returned, &total, &update);
    HncCDSBaseObject converted;
    HncString value;
    if ((status == HNC_OK || returned == 1) && proxy->GetObject(0, &converted) == HNC_OK &&
        Value(converted, u"res", &value))
        item->SetAttributeByName(u"PMTranslatedResourceURL", value.c_str(), 0);
    return HM_OK;
}

void CHmContentContainer::TranslatedResourceStep(bool search, HncContentDirectory* proxy, unsigned requestCount,
                                                 const HmWString& sort, HmTranslatedResources* state)
{
    HM_IMAGETRANSLATE_INFO translate;
    int kind = 0;
    GetBrowseSettings(&kind, nullptr, &translate);
    const int version = GetProtocolVersion();
    // Steps are made for browse kind 1 on protocol versions 1 and 2, with a translation set. Once
    // a page has come back empty, further calls end here without another query.
    if (kind != 1 || (version != 1 && version != 2) || translate.IsNoTranslate() || state->exhausted) return;

    std::u16string criteria = Text(translate.criteria);
    // An override is sent as it stands. Otherwise the criteria starts from what the walk covers,
    // its search criteria or the children of this container, and adds one clause for each
    // translation setting that has a value. With just a resolution and a convert mode set, two
    // clauses follow.
    if (criteria.empty()) {
        if (search) {
            criteria = Text(searchCriteria_);
        } else {
            HmWString id;
            GetPropertyByName(u"@id", &id);
            criteria = u"@parentID = " + Quoted(Text(id));
        }
        const std::pair<const char16_t*, const HmWString*> clauses[] = {
            {u"res@protocolInfo", &translate.protocolInfo},      {u"res@resolution", &translate.resolution},
            {u"res@av:imageConvertMode", &translate.convertMode}, {u"res@av:imageConvertBGColor", &translate.convertBGColor},
            {u"res@av:imageConvertSettings", &translate.convertSettings}};
        for (const auto& [name, value] : clauses)
            if (value->size()) criteria += u" and " + std::u16string(name) + u" = " + Quoted(Text(*value));
    }
    // A search asks for the address alone, without the operations and protection of the resource.
    // The object's own av:allowedOperation then decides further down.
    const char16_t* filter = search ? u"res" : u"res,res@av:allowedOperation,res@protection";
    unsigned returned = 0, total = 0, update = 0;
    // Each step reads one page: with full pages of 50, start moves from 0 to 50 to 100, until an
    // empty page sets exhausted. A failed query changes neither, so the next step asks for the
    // same page again, while entries already pending are still tried below.
    if (_Search(proxy, criteria.c_str(), filter, state->start, requestCount, sort.c_str(), &returned, &total,
                &update) == HM_OK) {
        for (unsigned i = 0; i < returned; ++i) {
            HncCDSBaseObject object;
            HncString id, value;
            if (proxy->GetObject(i, &object) != HNC_OK || !Value(object, u"@id", &id) || !Value(object, u"res", &value))
                continue;
            HmTranslatedResources::Entry entry;
            // Copied out at once, because value is used again for the properties read next.
            entry.url = value.c_str();
            entry.hasOperations = Value(object, u"res@av:allowedOperation", &value);
            if (entry.hasOperations) entry.operations = value.c_str();
            if (Value(object, u"res@protection", &value)) entry.protection = value.c_str();
            state->pending.emplace(id.c_str(), std::move(entry)); // an id met before keeps its entry
        }
        if (returned == 0) state->exhausted = true;
        // Moves by what the server returned, counting objects skipped above for want of an id or
        // address, since start is a position in the server's result and not in pending.
        state->start += returned;
    }

    // The pages may run ahead of the walk. An entry whose object is not in the browsed map yet
    // stays in pending for a later step. Erasing invalidates the iterator, so the loop goes on
    // from the one that erase returns.
    for (auto entry = state->pending.begin(); entry != state->pending.end();) {
        CHmContentBaseObject* object = nullptr;
        if (!GetBrowsedMap() || GetBrowsedMap()->FindContent(entry->first.c_str(), &object) != HM_OK || !object) {
            ++entry;
            continue;
        }
        const HmTranslatedResources::Entry& found = entry->second;
        object->SetAttributeByName(u"PMTranslatedResourceURL", found.url.c_str(), 0);
        HmWString own;
        const bool hasOwn = object->GetPropertyByName(u"av:allowedOperation", &own) == HM_OK;
        // Operations given for the converted picture take precedence over the object's own, even
        // when their list is empty.
        std::u16string operations = found.hasOperations ? found.operations : Text(own);
        // With no list from either side, playing is allowed and downloading is not: canPlay
        // becomes 1 and canDownload 0. As soon as one list exists, both depend on what it names.
        const bool none = !found.hasOperations && !hasOwn;
        object->SetAttributeByName(u"PMTranslatedResourceURL@canPlay",
                                   none || InList(operations, u"Play") ? u"1" : u"0", 0);
        object->SetAttributeByName(u"PMTranslatedResourceURL@canDownload",
                                   !none && InList(operations, u"Download") ? u"1" : u"0", 0);
        // Set in every case, with an empty text when the server named no protection.
        object->SetAttributeByName(u"PMTranslatedResourceURL@protection", found.protection.c_str(), 0);
        entry = state->pending.erase(entry);
    }
}
