// The server's sort and search capability tests per object and per class,
// the class schemas of the maker's servers, the delete-action probe and the
// removal of what the server deleted.
#include "HmMediaServer.h"

#include "HmBrowsedMap.h"
#include "HmContentClasses.h"

#include "Tervaneuppc/HncContentDirectory.h"

#include <memory>
#include <string_view>

namespace {

// The classes the third generation's containers hold: a property those
// classes cannot all be sorted by is not offered for such a container.
constexpr std::u16string_view kContainersWithChildClasses[] = {
    u"object.container.playlistContainer.avMusicPlaylist",
    u"object.container.avMusicPlaylistFolder",
    u"object.container.album.photoAlbum.avPhotoAlbum",
    u"object.container.album.musicAlbum.avMusicAlbum",
    u"object.container.genre.musicGenre.avMusicGenre",
    u"object.container.person.musicArtist.avMusicArtist",
    u"object.container.playlistContainer.avMusicSearch",
    u"object.container.avAllMusicAlbums",
    u"object.container.avAllMusicGenre",
    u"object.container.avAllMusicArtists",
    u"object.container.avAllMusicPlaylists",
    u"object.container.avAllMusicTracks",
    u"object.container.avAllMusicSearch",
    u"object.container.avAllVideoCabinets",
    u"object.container.avAllVideoGenre",
    u"object.container.avAllVideoTuners",
    u"object.container.genre.avVideoGenre",
    u"object.container.function.avVideoTuner",
};

// Compares whole names, so a class derived from a listed one does not match.
bool HasChildClasses(std::u16string_view upnpClass)
{
    for (std::u16string_view known : kContainersWithChildClasses)
        if (known == upnpClass) return true;
    return false;
}

// Turns the response into the schema's property array. A response without properties fails and
// leaves the schema untouched, while a failure within one property only leaves that part at a
// fallback and goes on.
int ParseSchemaResponse(const HncCDSTervaneGetSchemaResponse& response, HM_CLASSSCHEMA* schema)
{
    unsigned count = 0;
    if (response.GetNumberOfPropertyInfo(&count) != HNC_OK || count == 0) return HM_FAILED;
    schema->count = static_cast<int>(count);
    schema->properties = new HM_PROPERTYINFO[count];
    for (unsigned i = 0; i < count; ++i) {
        HM_PROPERTYINFO& property = schema->properties[i];
        HncString text;
        if (response.GetPropertyNameByIndex(i, &text) == HNC_OK) property.name = text.c_str();
        if (response.GetMinOccurredByIndex(i, &property.minOccurs) != HNC_OK) property.minOccurs = 0;
        if (response.GetMaxOccurredByIndex(i, &property.maxOccurs) != HNC_OK) property.maxOccurs = 0;
        if (response.GetOperationCodeByIndex(i, &text) == HNC_OK) property.operations = text.c_str();
        HncString minimum;
        HncString maximum;
        HncString step;
        // The three range fields are set together, and only when the whole range was read.
        if (response.GetAllowedValueRangeByIndex(i, &minimum, &maximum, &step) == HNC_OK) {
            property.rangeMinimum = minimum.c_str();
            property.rangeMaximum = maximum.c_str();
            property.rangeStep = step.c_str();
        }
        unsigned values = 0;
        // The first call passes no buffer and only asks for the number of values. This check and
        // the one after the second call skip to the next property, so a step meant for every
        // property has to go above here.
        if (response.GetAllowdValueListByIndex(i, nullptr, &values) != HNC_OK || values == 0) continue;
        std::unique_ptr<HncString[]> read(new HncString[values]);
        // Carries the capacity in and the number read out. If 3 values are announced and 2 are
        // read, the property gets an array of 2.
        unsigned copied = values;
        if (response.GetAllowdValueListByIndex(i, read.get(), &copied) != HNC_OK) continue;
        property.allowedValueCount = static_cast<int>(copied);
        property.allowedValues = copied ? new HmWString[copied] : nullptr;
        for (unsigned k = 0; k < copied; ++k) property.allowedValues[k] = read[k].c_str();
    }
    return HM_OK;
}

} // namespace

// Asks in two stages: first whether the property is sortable by itself, then, for version 2 only,
// by the container's class. Anything but a container fails with the answer false.
int CHmMediaServer::IsSortable(CHmContentBaseObject* object, const char16_t* property, bool* out)
{
    if (!out) return HM_FAILED;
    *out = false;
    bool container = false;
    if (!object || object->IsContainer(&container) != HM_OK || !container) return HM_FAILED;
    // A failure of this overload is treated like a plain no, and the version test below still
    // runs.
    if (IsSortable(property, out) == HM_OK && *out) return HM_OK;
    int version = 0;
    GetProtocolVersion(&version);
    if (version != 2) return HM_OK;
    CHmContentBaseObject* own = nullptr;
    if (int rc = GetEntityContent(object, &own); rc != HM_OK) return rc;
    HmWString upnpClass;
    own->GetPropertyByName(u"upnp:class", &upnpClass);
    *out = !HasChildClasses(std::u16string_view(upnpClass.c_str(), upnpClass.size()));
    return HM_OK;
}

// Answers from the classes already held in searchClasses_, matched by their exact name. A class
// that is not there fails and leaves the output unchanged.
int CHmMediaServer::GetSearchCapabilityAboutOneClass(const char16_t* upnpClass, HM_SEARCHCLASS* out)
{
    if (!upnpClass || !out) return HM_FAILED;
    auto found = searchClasses_.find(upnpClass);
    if (found == searchClasses_.end()) return HM_FAILED;
    *out = found->second;
    return HM_OK;
}

// Looks only in schemas_, unlike GetPropertyCapabilityAboutOneClass, which sends a request to the
// server each time.
int CHmMediaServer::GetSchemaAboutOneClass(const char16_t* upnpClass, HM_CLASSSCHEMA* out)
{
    if (!upnpClass || !out) return HM_FAILED;
    auto found = schemas_.find(upnpClass);
    if (found == schemas_.end()) return HM_FAILED;
    *out = found->second;
    return HM_OK;
}

int CHmMediaServer::GetPropertyCapabilityAboutOneClass(const char16_t* upnpClass, unsigned count,
                                                       const HmWString* properties, HM_CLASSSCHEMA* out)
{
    if (!upnpClass || !out || !properties || count == 0) return HM_FAILED;
    std::u16string filter;
    for (unsigned i = 0; i < count; ++i) {
        // Joins the names with commas and no trailing one: dc:title and upnp:class become
        // "dc:title,upnp:class".
        if (i) filter += u',';
        filter.append(properties[i].c_str(), properties[i].size());
    }
    HncContentDirectory* proxy = nullptr;
    if (GetNewContentDirectory(&proxy) != HM_OK) return HM_FAILED;
    // The proxy belongs to this call, and the owner deletes it on every return below.
    std::unique_ptr<HncContentDirectory> owned(proxy);
    HncCDSTervaneGetSchemaResponse response;
    if (proxy->X_TervaneGetSchema(upnpClass, filter.c_str(), &response) != HNC_OK) return HM_FAILED;
    // Parsed into a local first, so a failed request or parse leaves the caller's schema as it
    // was.
    HM_CLASSSCHEMA schema;
    schema.className = upnpClass;
    if (ParseSchemaResponse(response, &schema) != HM_OK) return HM_FAILED;
    *out = schema;
    return HM_OK;
}

// HM_OK with false means the service does not offer the action; HM_FAILED means no content
// directory was found, which says nothing about deleting.
int CHmMediaServer::IsSupportedDeleteAction(bool* out)
{
    if (!out) return HM_FAILED;
    HncString serverUdn;
    HncServiceProperty service;
    if (FindContentDirectory(&serverUdn, &service) != HM_OK) return HM_FAILED;
    *out = service.IsActionAvailable("X_AbsoluteDestroyObject") == HNC_OK;
    return HM_OK;
}

// Only version 2 servers are asked; other versions fail. An error from resolving the container is
// returned unchanged, before the version and the output pointer are checked.
int CHmMediaServer::GetNumberOfChildContentsAboutOneClass(CHmContentBaseObject* object, const char16_t* upnpClass,
                                                          int* out)
{
    CHmContentContainer* container = nullptr;
    if (int rc = ActiveContainer(object, &container); rc != HM_OK) return rc;
    int version = 0;
    GetProtocolVersion(&version);
    if (version != 2 || !out) return HM_FAILED;
    return container->GetNumberOfChildContentsAboutOneClass(upnpClass, out);
}

// The root is no entry of the browsed map, so a deleted child of the root
// is looked for there too; the search results are walked under their lock,
// which the caller's threads change them under.
int CHmMediaServer::RemoveContent(CHmContentBaseObject* object)
{
    HmWString parentId;
    if (!object || object->GetPropertyByName(u"@parentID", &parentId) != HM_OK) return HM_FAILED;
    CHmContentBaseObject* parent = nullptr;
    // "0" is the ID of the root container, so such a parent is taken from root_ directly instead
    // of the map.
    if (parentId.compare(u"0") == 0) parent = root_;
    else browsed_->FindContent(parentId.c_str(), &parent);
    // The parent may never have been browsed. The object is then still taken out of the search
    // results.
    if (parent) parent->RemoveContent(object);
    std::lock_guard lock(searchLock_);
    // Goes through every result, as one object can have matched several searches. The return is
    // HM_OK even if none held it.
    for (auto& [criteria, result] : searchResults_) result->RemoveContent(object);
    return HM_OK;
}
