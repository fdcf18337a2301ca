/*
 * Holds the properties of one object from a server's content directory, answers questions about
 * them and finds the object's parent. Properties are copied in from an HncCDSBaseObject and kept
 * by name and index under propertyLock_. protocolVersion_ selects the class names, date handling,
 * filter and permission rules. Browse and search requests go through RunDirectoryRequest, which
 * first hands over the passwords for the collected ids. GetParent runs at most one worker, which
 * puts the parent it finds into the browsed map and reports through the server; CancelGetParent
 * must join that worker before another can start.
 */
#include "HmContentBaseObject.h"

#include "HmBrowsedMap.h"
#include "HmContentKinds.h"
#include "HmContentServer.h"
#include "HmSENAClient.h"

#include "Base/Utf8.h"
#include "Events/WinEvent.h"
#include "Tervaneuppc/HncCDSBaseObject.h"
#include "Tervaneuppc/HncContentDirectory.h"
#include "Tervaneuppc/HncPasswordSetting.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// Null becomes empty text, because building a std::u16string from a null pointer is undefined.
std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

HmWString Wide(const std::u16string& text)
{
    HmWString out;
    out.assign(text.c_str(), text.size());
    return out;
}

// True for an attribute of an element, such as "res@size" with the mark at 3. False for "@id",
// where the mark is at 0: that is a property of the object itself, with no element name in front
// to cut off.
bool HasAttributeMark(std::u16string_view name)
{
    const std::size_t at = name.find(u'@');
    return at != std::u16string_view::npos && at > 0;
}

// Folds only the ASCII letters, so the result does not depend on the locale.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Case-insensitive comparison over the entry's length: an entry that is a
// leading part of the word matches, one longer than the word does not.
bool EntryMatches(std::u16string_view entry, std::u16string_view word)
{
    // With the word "Play", the entry "pl" matches and "Playing" does not (7 > 4). The test also
    // keeps word[i] in range in the loop below.
    if (entry.size() > word.size()) return false;
    for (std::size_t i = 0; i < entry.size(); ++i)
        if (Lower(entry[i]) != Lower(word[i])) return false;
    return true;
}

// The maker's extended upnp:class names: versions 0 and 2 share one form.
enum ClassNameId {
    PhotoAlbum, MusicAlbum, VideoCabinet, MusicGenre, VideoGenre, MusicArtist, VideoTuner, MusicPlaylist,
    MusicSearch, MusicPlaylistFolder, AllMusicAlbums, MusicAlbumCabinet, AllMusicGenres, AllMusicArtists,
    AllMusicPlaylists, AllMusicTracks, AllMusicSearch, AllMusicAlbumCabinets, AllVideoCabinets, AllVideoGenres,
    AllVideoTuners, VideoSourceMedium, AllVideoSourceMedia, RecordedVideo, Photo, MusicTrack,
};

struct ClassNameForms {
    const char16_t* v02;
    const char16_t* v1;
};

// Indexed by ClassNameId, so the rows must stay in the order of that enum: RecordedVideo is 23 and
// picks the avOrvelle row. A name added to one needs its row at the same place in the other.
constexpr ClassNameForms kClassNames[] = {
    {u"avPhotoAlbum", u"tervanePhotoAlbum"},
    {u"avMusicAlbum", u"tervaneMusicAlbum"},
    {u"avVideoCabinet", u"tervaneVideoCabinet"},
    {u"avMusicGenre", u"tervaneMusicGenre"},
    {u"avVideoGenre", u"tervaneVideoGenre"},
    {u"avMusicArtist", u"tervaneMusicArtist"},
    {u"avVideoTuner", u"tervaneVideoTuner"},
    {u"avMusicPlaylist", u"tervaneMusicPlaylist"},
    {u"avMusicSearch", u"tervaneMusicSearch"},
    {u"avMusicPlaylistFolder", u"tervaneMusicPlaylistFolder"},
    {u"avAllMusicAlbums", u"tervaneAllMusicAlbums"},
    {u"avMusicAlbumCabinet", u"tervaneMusicAlbumCabinet"},
    {u"avAllMusicGenre", u"tervaneAllMusicGenre"},
    {u"avAllMusicArtists", u"tervaneAllMusicArtists"},
    {u"avAllMusicPlaylists", u"tervaneAllMusicPlaylists"},
    {u"avAllMusicTracks", u"tervaneAllMusicTracks"},
    {u"avAllMusicSearch", u"tervaneAllMusicSearch"},
    {u"avAllMusicAlbumCabinets", u"tervaneAllMusicAlbumCabinets"},
    {u"avAllVideoCabinets", u"tervaneAllVideoCabinets"},
    {u"avAllVideoGenre", u"tervaneAllVideoGenre"},
    {u"avAllVideoTuners", u"tervaneAllVideoTuners"},
    {u"avVideoSourceMedium", u"tervaneVideoSourceMedium"},
    {u"avAllVideoSourceMedium", u"tervaneAllVideoSourceMedium"},
    {u"avOrvelle", u"tervaneOrvelle"},
    {u"avPhoto", u"tervanePhoto"},
    {u"avMusicTrack", u"tervaneMusicTrack"},
};

// Containers recognised by their third component alone, in test order.
struct ContainerByName {
    ClassNameId name;
    HM_CONTENT_TYPE type;
};
// The first match wins. "avAllMusicAlbum" is a leading part of both avAllMusicAlbums and
// avAllMusicAlbumCabinets, and gives HM_CONTENT_ALL_MUSIC_ALBUMS because that row comes earlier.
constexpr ContainerByName kPlainContainers[] = {
    {MusicPlaylistFolder, HM_CONTENT_MUSIC_PLAYLIST_FOLDER},
    {AllMusicAlbums, HM_CONTENT_ALL_MUSIC_ALBUMS},
    {MusicAlbumCabinet, HM_CONTENT_MUSIC_ALBUM_CABINET},
    {AllMusicGenres, HM_CONTENT_ALL_MUSIC_GENRES},
    {AllMusicArtists, HM_CONTENT_ALL_MUSIC_ARTISTS},
    {AllMusicPlaylists, HM_CONTENT_ALL_MUSIC_PLAYLISTS},
    {AllMusicTracks, HM_CONTENT_ALL_MUSIC_TRACKS},
    {AllMusicSearch, HM_CONTENT_ALL_MUSIC_SEARCH},
    {AllMusicAlbumCabinets, HM_CONTENT_ALL_MUSIC_ALBUM_CABINETS},
    {AllVideoCabinets, HM_CONTENT_ALL_VIDEO_CABINETS},
    {AllVideoGenres, HM_CONTENT_ALL_VIDEO_GENRES},
    {AllVideoTuners, HM_CONTENT_ALL_VIDEO_TUNERS},
    {VideoSourceMedium, HM_CONTENT_VIDEO_SOURCE_MEDIUM},
    {AllVideoSourceMedia, HM_CONTENT_ALL_VIDEO_SOURCE_MEDIA},
};

// The type a upnp:class selects: components split at ".", component 0 not
// looked at; a component matches a name that begins with it (an empty one
// matches any name), a missing one matches nothing.
HM_CONTENT_TYPE TypeOfClass(const std::u16string& upnpClass, int protocolVersion)
{
    // For example "object.container.genre.musicGenre.avMusicGenre" gives five parts. With version
    // 0 they lead to HM_CONTENT_MUSIC_GENRE; with version 1 the last part fails against
    // tervaneMusicGenre and the result is HM_CONTENT_CONTAINER.
    std::vector<std::u16string_view> parts;
    std::u16string_view rest(upnpClass);
    for (;;) {
        const std::size_t dot = rest.find(u'.');
        // The tail is pushed before the loop ends, so even an empty class yields one (empty) part.
        parts.push_back(rest.substr(0, dot));
        if (dot == std::u16string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    // The part has to be the shorter or equal side: "music" matches u"musicAlbum", "musicAlbums"
    // does not. Case counts here, unlike in EntryMatches.
    auto matches = [&](std::size_t i, std::u16string_view name) {
        return i < parts.size() && parts[i].size() <= name.size() && name.substr(0, parts[i].size()) == parts[i];
    };
    auto v = [&](ClassNameId id) -> std::u16string_view {
        return protocolVersion == 1 ? kClassNames[id].v1 : kClassNames[id].v02;
    };

    if (matches(1, u"container")) {
        // Once component 2 matches one of these standard names, the branch decides alone: a failed
        // deeper match gives the plain container and never goes on to kPlainContainers.
        if (matches(2, u"album")) {
            if (matches(3, u"photoAlbum")) return matches(4, v(PhotoAlbum)) ? HM_CONTENT_PHOTO_ALBUM : HM_CONTENT_CONTAINER;
            if (matches(3, u"musicAlbum")) return matches(4, v(MusicAlbum)) ? HM_CONTENT_MUSIC_ALBUM : HM_CONTENT_CONTAINER;
            return matches(3, v(VideoCabinet)) ? HM_CONTENT_VIDEO_CABINET : HM_CONTENT_CONTAINER;
        }
        if (matches(2, u"genre")) {
            if (matches(3, u"musicGenre")) return matches(4, v(MusicGenre)) ? HM_CONTENT_MUSIC_GENRE : HM_CONTENT_CONTAINER;
            return matches(3, v(VideoGenre)) ? HM_CONTENT_VIDEO_GENRE : HM_CONTENT_CONTAINER;
        }
        if (matches(2, u"person"))
            return matches(3, u"musicArtist") && matches(4, v(MusicArtist)) ? HM_CONTENT_MUSIC_ARTIST : HM_CONTENT_CONTAINER;
        if (matches(2, u"function")) return matches(3, v(VideoTuner)) ? HM_CONTENT_VIDEO_TUNER : HM_CONTENT_CONTAINER;
        if (matches(2, u"playlistContainer")) {
            if (matches(3, v(MusicPlaylist))) return HM_CONTENT_MUSIC_PLAYLIST;
            return matches(3, v(MusicSearch)) ? HM_CONTENT_MUSIC_SEARCH : HM_CONTENT_CONTAINER;
        }
        // Here the maker's name stands directly in component 2, without a standard class before
        // it.
        for (const ContainerByName& entry : kPlainContainers)
            if (matches(2, v(entry.name))) return entry.type;
        return HM_CONTENT_CONTAINER;
    }
    if (matches(1, u"item")) {
        if (matches(2, u"videoItem")) return matches(3, v(RecordedVideo)) ? HM_CONTENT_RECORDED_VIDEO : HM_CONTENT_ITEM;
        if (matches(2, u"imageItem"))
            return matches(3, u"photo") && matches(4, v(Photo)) ? HM_CONTENT_PHOTO : HM_CONTENT_ITEM;
        if (matches(2, u"audioItem"))
            return matches(3, u"musicTrack") && matches(4, v(MusicTrack)) ? HM_CONTENT_MUSIC_TRACK : HM_CONTENT_ITEM;
    }
    // Also reached by a class with no component 1, such as an empty text, so an object without a
    // known class is treated as an item.
    return HM_CONTENT_ITEM;
}

} // namespace

CHmContentBaseObject::CHmContentBaseObject() = default;

// Defined in this unit because the class is complete here. Deleting through a type known only by
// name would not reliably run the destructor.
void CHmBrowsedMap::Drop(CHmContentBaseObject* object)
{
    delete object;
}

void CHmBrowsedMap::Copy(CHmContentBaseObject& target, const CHmContentBaseObject& source)
{
    // The assignment leaves the target's server, map and parent id alone, so an object replaced in
    // the map keeps its place among the others.
    target = source;
}

CHmContentBaseObject::~CHmContentBaseObject()
{
    // The worker uses this object and waits on parentCancel_, so it has to be joined before any
    // member is released or the handle is closed.
    CancelGetParent();
    delete senaClient_;
    if (parentCancel_) CloseHandle(parentCancel_);
}

// Takes over what the object is and its properties, but not the protocol version or the password
// ids, which operator= does carry over.
void CHmContentBaseObject::CopyContentFrom(const CHmContentBaseObject& source)
{
    searchCriteria_ = source.searchCriteria_;
    contentType_ = source.contentType_;
    container_ = source.container_;
    // Both mutexes are taken together by scoped_lock, which avoids a deadlock when two objects are
    // copied into each other at the same time.
    std::scoped_lock lock(propertyLock_, source.propertyLock_);
    properties_ = source.properties_;
}

// Copies the data but not the links: server, browsed map, parent id, parent worker and event
// client stay those of the target.
CHmContentBaseObject& CHmContentBaseObject::operator=(const CHmContentBaseObject& other)
{
    if (this == &other) return *this;
    searchCriteria_ = other.searchCriteria_;
    contentType_ = other.contentType_;
    container_ = other.container_;
    protocolVersion_ = other.protocolVersion_;
    // The ids go through a local copy so that the two passwordLock_ mutexes are never held at
    // once.
    std::vector<std::string> ids;
    {
        std::lock_guard lock(other.passwordLock_);
        ids = other.neededPasswords_;
    }
    {
        std::lock_guard lock(passwordLock_);
        // The source's ids are added after the target's own, which stay in the list.
        neededPasswords_.insert(neededPasswords_.end(), ids.begin(), ids.end());
    }
    std::lock_guard lock(propertyLock_);
    std::lock_guard sourceLock(other.propertyLock_);
    properties_ = other.properties_;
    return *this;
}

// ---- properties ------------------------------------------------------------

bool CHmContentBaseObject::LookUp(const std::u16string& name, unsigned index, std::u16string& value) const
{
    // Callers such as GetPropertyByNameAndIndex already hold propertyLock_, so the mutex has to be
    // recursive. On a miss value is left unchanged; operator== relies on that to compare an absent
    // id as empty text.
    std::lock_guard lock(propertyLock_);
    auto it = properties_.find({name, index});
    if (it == properties_.end()) return false;
    value = it->second;
    return true;
}

int CHmContentBaseObject::GetPropertyByName(const char16_t* name, HmWString* out) const
{
    return GetPropertyByNameAndIndex(name, 0, out);
}

int CHmContentBaseObject::GetPropertyByNameAndIndex(const char16_t* name, unsigned index, HmWString* out) const
{
    if (!name || !out) return HM_FAILED;
    const std::u16string key(name);
    // Held over both lookups, so that the fallback to "dc:date" sees the same table as the first
    // miss.
    std::lock_guard lock(propertyLock_);
    std::u16string value;
    if (!LookUp(key, index, value)) {
        // The maker's second generation has no "av:dateTime": its "dc:date"
        // carries the time, without milliseconds.
        if (protocolVersion_ == 1 && key == u"av:dateTime" && LookUp(u"dc:date", index, value)) {
            // "2008-05-01T10:20:30" becomes "2008-05-01T10:20:30.000"; a value that already has a
            // fraction is passed on as it is.
            if (value.find(u'.') == std::u16string::npos) value += u".000";
            *out = Wide(value);
            return HM_OK;
        }
        return HM_FAILED;
    }
    // For this version "dc:date" answers only the part before the "T": "2008-05-01T10:20:30" gives
    // "2008-05-01". Without a "T", find returns npos and substr keeps the whole value.
    if (protocolVersion_ == 1 && key == u"dc:date") {
        *out = Wide(value.substr(0, value.find(u'T')));
        return HM_OK;
    }
    if (key == u"av:originalFileFormat") {
        // A protocolInfo-like value answers its third field.
        const std::size_t first = value.find(u':');
        // In "http-get:*:video/mp4:*" the colons are at 8, 10 and 20, so the field is the 9
        // characters from 11: "video/mp4". With fewer than two colons the value is answered
        // unchanged.
        const std::size_t second = first == std::u16string::npos ? first : value.find(u':', first + 1);
        if (second != std::u16string::npos) {
            const std::size_t third = value.find(u':', second + 1);
            const std::u16string field = value.substr(second + 1, third == std::u16string::npos ? third : third - second - 1);
            // An empty third field is no useful answer, so the full value is kept instead.
            if (!field.empty()) value = field;
        }
    }
    *out = Wide(value);
    return HM_OK;
}

int CHmContentBaseObject::GetNubmerOfPropertyByName(const char16_t* name, int* count) const
{
    if (!count) return HM_OK;
    std::u16string base = Text(name);
    // An attribute is counted by its element: "res@size" counts the "res" entries, so the result
    // covers elements that lack the attribute too.
    if (HasAttributeMark(base)) base.resize(base.find(u'@'));
    std::lock_guard lock(propertyLock_);
    int n = 0;
    // Keys are sorted by name and then index, so all entries of one name are adjacent and the walk
    // can stop at the first other name.
    for (auto it = properties_.lower_bound({base, 0}); it != properties_.end() && it->first.first == base; ++it) ++n;
    *count = n;
    return HM_OK;
}

int CHmContentBaseObject::IsContainer(bool* out) const
{
    if (out) *out = container_;
    return HM_OK;
}

int CHmContentBaseObject::GetContentType(HM_CONTENT_TYPE* out) const
{
    if (out) *out = contentType_;
    return HM_OK;
}

bool CHmContentBaseObject::operator==(const CHmContentBaseObject& other) const
{
    // Objects are the same when their "@id" values are equal; the other properties play no part.
    // Two objects that both lack an id compare as equal.
    std::u16string mine, theirs;
    LookUp(u"@id", 0, mine);
    other.LookUp(u"@id", 0, theirs);
    return mine == theirs;
}

// Because the first value stays, copying a property again does not refresh it. Newer values get in
// only by replacing the whole table, as operator= and CopyContentFrom do.
int CHmContentBaseObject::SetAttributeByName(const char16_t* name, const char16_t* value, unsigned index)
{
    if (!name || !value) return HM_FAILED;
    std::lock_guard lock(propertyLock_);
    properties_.emplace(Key{name, index}, value); // a key keeps its first value
    return HM_OK;
}

int CHmContentBaseObject::CopyPropertyFromCDSObject(HncCDSBaseObject* source, const char16_t* name)
{
    if (!source || !name) return HM_FAILED;
    const std::u16string key(name);
    // Stays 0 if the source does not fill it in, and then nothing is copied and the result is
    // still HM_OK.
    unsigned count = 0;
    source->GetNumberOfProperty(name, &count);
    for (unsigned i = 0; i < count; ++i) {
        HncString value;
        if (source->GetPropertyValue(name, i, &value) != HNC_OK) continue;
        if (HasAttributeMark(key)) {
            // i counts occurrences of the attribute, not elements. If the first "res" lacks the
            // attribute and the second has it, occurrence 0 belongs to element 1 and is stored
            // under index 1, so that the attribute and its element share one index.
            unsigned element = 0;
            if (source->GetElementIndexByPropertyName(name, i, &element) != HNC_OK) continue;
            SetAttributeByName(name, value.c_str(), element);
        } else {
            // Older servers name the file format "av:originalFormat".
            if (key == u"av:originalFormat") SetAttributeByName(u"av:originalFileFormat", value.c_str(), i);
            SetAttributeByName(name, value.c_str(), i);
        }
    }
    return HM_OK;
}

int CHmContentBaseObject::FillContentProperty(HncCDSBaseObject* source, CHmContentBaseObject* target,
                                              const HmWString* names, int count)
{
    // Null names are accepted with a count of 0, which copies nothing.
    if (!source || !target || (count > 0 && !names)) return HM_FAILED;
    for (int i = 0; i < count; ++i) target->CopyPropertyFromCDSObject(source, names[i].c_str());
    return HM_OK;
}

int CHmContentBaseObject::CopyList(HncCDSBaseObject* source, const char16_t* const* names, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) CopyPropertyFromCDSObject(source, names[i]);
    return HM_OK;
}

int CHmContentBaseObject::CreateFilterFromPropertyList(const HmWString* names, int count, HmWString* filter) const
{
    if (!filter) return HM_FAILED;
    // This version is asked for every property, whatever names the caller lists.
    if (protocolVersion_ == 1) {
        *filter = u"*";
        return HM_OK;
    }
    std::u16string text;
    for (int i = 0; i < count; ++i) {
        // The comma goes before each name but the first, so no names give an empty filter.
        if (i) text += u',';
        text += names[i].c_str();
    }
    *filter = Wide(text);
    return HM_OK;
}

// Creates an empty object of the type its class selects, and the caller owns it. It still needs
// its properties, server, protocol version and browsed map, which ParentWorker sets next.
int CHmContentBaseObject::CreateContent(HncCDSBaseObject* source, CHmContentBaseObject** out) const
{
    if (!out) return HM_FAILED;
    HncString upnpClass;
    // With a null source or no "upnp:class" the text stays empty, which TypeOfClass turns into
    // HM_CONTENT_ITEM.
    if (source) source->GetPropertyValue(u"upnp:class", 0, &upnpClass);
    *out = NewContentOfType(TypeOfClass(upnpClass.str(), protocolVersion_));
    return HM_OK;
}

int CHmContentBaseObject::SetServer(IHmContentServer* server)
{
    // Only the pointer is kept; the destructor does not delete the server, which therefore has to
    // outlive its use here.
    server_ = server;
    return HM_OK;
}

int CHmContentBaseObject::SetProtocolVersion(int version)
{
    protocolVersion_ = version;
    return HM_OK;
}

int CHmContentBaseObject::SetBrowsedMap(CHmBrowsedMap* map)
{
    browsedMap_ = map;
    return HM_OK;
}

int CHmContentBaseObject::SetContentType(HM_CONTENT_TYPE type)
{
    contentType_ = type;
    return HM_OK;
}

// Remembers the parent by id and not by pointer, so a parent deleted from the map leaves nothing
// dangling here. A parent without "@id" is refused and the earlier parent id stays.
int CHmContentBaseObject::SetParent(CHmContentBaseObject* parent)
{
    if (!parent) return HM_FAILED;
    std::u16string id;
    // The parent's lock is released again before this object's own is taken, so the two are not
    // held together.
    if (!parent->LookUp(u"@id", 0, id)) return HM_FAILED;
    std::lock_guard lock(propertyLock_);
    parentId_ = Wide(id);
    return HM_OK;
}

HmWString CHmContentBaseObject::GetParentID() const
{
    std::lock_guard lock(propertyLock_);
    return parentId_;
}

// ---- permissions and passwords ------------------------------------------

int CHmContentBaseObject::Permission(unsigned resourceIndex, const char16_t* operation, bool defaultWhenAbsent,
                                     bool* out) const
{
    if (!out) return HM_FAILED;
    // Version 0 allows every operation without looking at the properties.
    if (protocolVersion_ == 0) {
        *out = true;
        return HM_OK;
    }
    std::u16string list;
    // The list of the single resource takes precedence; the list of the whole object is consulted
    // only when the resource has none.
    if (!LookUp(u"res@av:allowedOperation", resourceIndex, list) && !LookUp(u"av:allowedOperation", 0, list)) {
        // With no list at all the caller's default decides: true for playing, while downloading
        // gives HM_FAILED and leaves out untouched.
        if (!defaultWhenAbsent) return HM_FAILED;
        *out = true;
        return HM_OK;
    }
    if (protocolVersion_ == 1) {
        std::vector<HmWString> entries;
        if (HmSplitEscapedComma(list.c_str(), entries) != HM_OK) return HM_FAILED;
        for (const HmWString& entry : entries) {
            *out = EntryMatches(entry.c_str(), operation);
            // Stopping at the first match keeps a later entry from overwriting true with false.
            if (*out) break;
        }
        return HM_OK;
    }
    return HmIsInList(list.c_str(), operation, out);
}

int CHmContentBaseObject::IsPlayingAllowed(unsigned resourceIndex, bool* out) const
{
    return Permission(resourceIndex, u"Play", true, out);
}

int CHmContentBaseObject::IsDownloadingAllowed(unsigned resourceIndex, bool* out) const
{
    return Permission(resourceIndex, u"Download", false, out);
}

// Answers 0 for no read protection, 1 for read protection by password and 2 for read protection by
// another method. Without the protection property it answers 0 but returns HM_FAILED, so callers
// have to look at both.
int CHmContentBaseObject::IsPasswordProtected(int* out) const
{
    if (!out) return HM_FAILED;
    std::u16string kinds;
    if (!LookUp(u"av:passwordProtection", 0, kinds)) {
        *out = 0;
        return HM_FAILED;
    }
    std::vector<HmWString> entries;
    HmSplitEscapedComma(kinds.c_str(), entries);
    // entries.size() stands for "not found", as no valid index can reach it.
    std::size_t position = entries.size();
    for (std::size_t k = 0; k < entries.size(); ++k)
        if (entries[k].compare(u"read") == 0) {
            position = k;
            break;
        }
    if (position == entries.size()) {
        *out = 0;
        return HM_OK;
    }
    std::u16string params;
    // With no parameters given, protection by password is assumed.
    if (!LookUp(u"av:passwordProtection@av:authParam", 0, params)) {
        *out = 1;
        return HM_OK;
    }
    // The two lists run in parallel. For kinds "write,read" the position is 1, so the second
    // method decides: "password" gives 1, while another text or a list that is too short gives 2.
    std::vector<HmWString> methods;
    HmSplitEscapedComma(params.c_str(), methods);
    *out = position < methods.size() && methods[position].compare(u"password") == 0 ? 1 : 2;
    return HM_OK;
}

int CHmContentBaseObject::AddContentIDOfNeededPassword(const char* id)
{
    if (!id) return HM_FAILED;
    std::lock_guard lock(passwordLock_);
    // No check for duplicates: an id added twice is listed twice and also counts twice in
    // GetPassword.
    neededPasswords_.emplace_back(id);
    return HM_OK;
}

int CHmContentBaseObject::GetPassword(HM_PASSWORD_INFO* out, int* count)
{
    if (!count) return HM_FAILED;
    std::lock_guard lock(passwordLock_);
    const int needed = static_cast<int>(neededPasswords_.size());
    // A count that is too small is raised to the number needed and nothing is filled in. With 3
    // ids and a count of 1 the caller gets 3 and HM_OK, so it has to compare the counts and call
    // again with more room.
    if (*count < needed) {
        *count = needed;
        return HM_OK;
    }
    int filled = 0;
    for (int i = 0; i < needed; ++i) {
        std::string password;
        if (!server_ || !out || server_->_GetPasswordByID(neededPasswords_[i].c_str(), &password) != HM_OK) continue;
        out[i].Set(neededPasswords_[i].c_str(), password.c_str());
        // The string's destructor would free the text without clearing it. explicit_bzero is used
        // because a plain memset before the release may be optimised away.
        explicit_bzero(password.data(), password.size());
        ++filled;
    }
    *count = filled;
    return HM_OK;
}

// ---- content-directory requests ------------------------------------------

int CHmContentBaseObject::ReplaceHncStatusToHmErrorCode(int* status)
{
    if (!status) return HM_FAILED;
    struct Row {
        int status;
        int code;
    };
    // Several statuses share one code (busy counts as unreachable, a missing container as a
    // missing object), so the original status cannot be recovered afterwards.
    static constexpr Row kRows[] = {
        {0, HM_OK},
        {HNC_ERR_UNREACHABLE, HM_CDS_UNREACHABLE},
        {HNC_ERR_BUSY, HM_CDS_UNREACHABLE},
        {HNC_ERR_NO_SUCH_OBJECT, HM_CDS_NO_SUCH_OBJECT},
        {HNC_ERR_NO_SUCH_CONTAINER, HM_CDS_NO_SUCH_OBJECT},
        {HNC_ERR_AUTHENTICATION, HM_CDS_AUTHENTICATION},
        {HNC_ERR_INVALID_ARGUMENT, HM_CDS_INVALID_ARGUMENT},
        {HNC_ERR_RESTRICTED, HM_CDS_RESTRICTED},
        {HNC_ERR_PEER, HM_CDS_PEER},
        {HNC_ERR_TIMEOUT, HM_CDS_TIMEOUT},
        {HNC_ERR_MALFORMED, HM_CDS_MALFORMED},
        {HNC_ERR_TOO_LARGE, HM_CDS_TOO_LARGE},
    };
    for (const Row& row : kRows)
        if (row.status == *status) {
            *status = row.code;
            return HM_OK;
        }
    *status = HM_FAILED;
    return HM_OK;
}

namespace {

// Passwords of the listed ids that the server holds, handed to the proxy.
int GivePasswords(IHmContentServer* server, const std::vector<std::string>& ids, HncContentDirectory* directory)
{
    // With no ids the directory's password setting is left untouched.
    if (ids.empty()) return HM_OK;
    HncPasswordSetting setting;
    for (const std::string& id : ids) {
        std::string password;
        // An id whose password the server does not have is skipped, and the request then goes out
        // without it.
        if (!server || server->_GetPasswordByID(id.c_str(), &password) != HM_OK) continue;
        const hncStatus added = setting.AddPassword(HncPasswordSetting::Read, id.c_str(), password.c_str());
        // Cleared before the result is checked, so that the early return on failure does not skip
        // it.
        explicit_bzero(password.data(), password.size());
        if (added != HNC_OK) return HM_FAILED;
    }
    return directory->SetPasswordInfo(setting) == HNC_OK ? HM_OK : HM_FAILED;
}

} // namespace

// The common frame of _Browse and _Search. It returns HM_FAILED when the request could not be
// prepared, and otherwise the converted result of the request itself.
int CHmContentBaseObject::RunDirectoryRequest(HncContentDirectory* directory, const std::function<int()>& request)
{
    if (!directory) return HM_FAILED;
    {
        // The lock covers only the handing over of passwords. The request runs without it, so
        // other threads can still add ids while the server is answering.
        std::lock_guard lock(passwordLock_);
        if (GivePasswords(server_, neededPasswords_, directory) != HM_OK) return HM_FAILED;
    }
    // Clears the results of an earlier request, so that GetContainer(0) afterwards refers to this
    // one.
    directory->DeleteAllItemsAndContainers();
    int status = request();
    if (status == HNC_OK) {
        directory->CancelPasswordInfo();
        return HM_OK;
    }
    ReplaceHncStatusToHmErrorCode(&status);
    return status;
}

// A child lies behind the same protected containers as this object, so it needs the same
// passwords, plus its own if it is protected itself.
void CHmContentBaseObject::PassNeededPasswordsTo(CHmContentBaseObject* child) const
{
    // Copied first so that this object's passwordLock_ is free again when the child takes its own.
    std::vector<std::string> ids;
    {
        std::lock_guard lock(passwordLock_);
        ids = neededPasswords_;
    }
    for (const std::string& id : ids) child->AddContentIDOfNeededPassword(id.c_str());
    int protection = 0;
    HmWString childId;
    // Both 1 and 2 count as protected here. The child's properties must be filled in before this
    // call, or its protection and id are not found.
    if (child->IsPasswordProtected(&protection) == HM_OK && protection != 0 &&
        child->GetPropertyByName(u"@id", &childId) == HM_OK)
        child->AddContentIDOfNeededPassword(Discaro::Text::Utf16ToUtf8(childId.c_str(), U'?').c_str());
}

int CHmContentBaseObject::_Browse(HncContentDirectory* directory, const char16_t* objectId, const char16_t* browseFlag,
                                  const char16_t* filter, unsigned startingIndex, unsigned requestedCount,
                                  const char16_t* sortCriteria, unsigned* numberReturned, unsigned* totalMatches,
                                  unsigned* updateId)
{
    return RunDirectoryRequest(directory, [&] {
        return directory->Browse(objectId, browseFlag, filter, startingIndex, requestedCount, sortCriteria,
                                 numberReturned, totalMatches, updateId);
    });
}

int CHmContentBaseObject::_Search(HncContentDirectory* directory, const char16_t* searchCriteria,
                                  const char16_t* filter, unsigned startingIndex, unsigned requestedCount,
                                  const char16_t* sortCriteria, unsigned* numberReturned, unsigned* totalMatches,
                                  unsigned* updateId)
{
    // Searches always cover the whole server.
    return RunDirectoryRequest(directory, [&] {
        return directory->Search(u"0", searchCriteria, filter, startingIndex, requestedCount, sortCriteria,
                                 numberReturned, totalMatches, updateId);
    });
}

// ---- parent lookup -------------------------------------------------------

int CHmContentBaseObject::AnswerParentFromCache()
{
    // Starts out as a failure with this object as the content; only a parent that is really found
    // changes that. The answer is delivered on the caller's thread, before GetParent returns.
    HM_GETCONTENTS_RESULT_INFO info;
    info.requestKind = kRequestParent;
    info.state = kStateFailed;
    info.errorCode = HM_FAILED;
    info.content = this;
    const HmWString parentId = GetParentID();
    CHmContentBaseObject* parent = nullptr;
    // "0" is the id of the root container, which is asked from the server and not looked up in the
    // browsed map.
    if (parentId.compare(u"0") == 0) {
        if (server_ && server_->GetRootContainer(&parent) == HM_OK && parent) {
            info.content = parent;
            info.state = kStateDone;
            info.errorCode = HM_OK;
        }
    } else if (browsedMap_ && browsedMap_->FindContent(parentId.c_str(), &parent) == HM_OK) {
        info.content = parent;
        info.state = kStateDone;
        info.errorCode = HM_OK;
    }
    if (server_) server_->NotifyGetContentResult(&info);
    return HM_OK;
}

int CHmContentBaseObject::GetParent(const HmWString* names, int count)
{
    {
        // The cached answer looks into the browsed map, whose lock comes
        // before any object's: it is given outside this object's lock.
        std::lock_guard lock(parentLock_);
        // A lookup is already under way and its notification will answer this call too; the names
        // passed now are not used.
        if (parentWorker_.joinable() && parentRunning_) return HM_OK;
        // A finished worker stays joinable until CancelGetParent joins it. Until then further
        // calls are answered from the cache, and only after it does GetParent start a new lookup.
        if (!parentWorker_.joinable()) return StartParentWorker(names, count);
    }
    return AnswerParentFromCache();
}

// GetParent calls this with parentLock_ held, which keeps two callers from each starting a worker.
int CHmContentBaseObject::StartParentWorker(const HmWString* names, int count)
{
    if (count > 0 && !names) return HM_FAILED;
    HANDLE started = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!started) return HM_FAILED;
    // The event may still be set from cancelling a worker that had already passed its check.
    // Without the reset the new lookup would report itself cancelled.
    if (parentCancel_) ResetEvent(parentCancel_);
    else parentCancel_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!parentCancel_) {
        CloseHandle(started);
        return HM_FAILED;
    }
    // Set before the thread starts: set afterwards, it could overwrite the false of a worker that
    // had already finished.
    parentRunning_ = true;
    try {
        parentWorker_ = std::thread([this, names, count, started] {
            // The names belong to the caller, so the worker copies them before it signals started.
            std::vector<HmWString> copied(names, names + std::max(count, 0));
            SetEvent(started);
            ParentWorker(std::move(copied));
        });
    } catch (const std::system_error&) {
        parentRunning_ = false;
        CloseHandle(started);
        return HM_FAILED;
    }
    // Returning earlier would let the caller release names while the worker is still copying them.
    // After this wait the worker no longer uses the started handle, so it can be closed.
    WaitForSingleObject(started, INFINITE);
    CloseHandle(started);
    return HM_OK;
}

// Tries the known parent id first, through the server or the browsed map, and asks the directory
// only when that gives no answer. Each path ends in one notification, a cancelled or failed lookup
// included.
void CHmContentBaseObject::ParentWorker(std::vector<HmWString> names)
{
    HM_GETCONTENTS_RESULT_INFO info;
    info.requestKind = kRequestParent;
    // Failure is the default state, so the error branches below only set the code.
    info.state = kStateFailed;
    info.content = this;
    HmWString filter;
    CreateFilterFromPropertyList(names.data(), static_cast<int>(names.size()), &filter);

    const HmWString parentId = GetParentID();
    CHmContentBaseObject* parent = nullptr;
    bool answered = false;
    if (parentId.size()) {
        if (parentId.compare(u"0") == 0) {
            // The root counts as answered even when the server cannot supply it, so no browse
            // follows and the failure is reported.
            answered = true;
            if (server_ && server_->GetRootContainer(&parent) == HM_OK && parent) {
                info.content = parent;
                info.state = kStateDone;
            } else {
                info.errorCode = HM_FAILED;
            }
        } else if (browsedMap_ && browsedMap_->FindContent(parentId.c_str(), &parent) == HM_OK) {
            answered = true;
            info.content = parent;
            info.state = kStateDone;
        }
    }
    HncContentDirectory* directory = nullptr;
    if (!answered) {
        // parentId_ is known only after SetParent; "@parentID" comes from the object's own copied
        // properties and serves the first lookup.
        HmWString parentOfRecord;
        if (!server_ || server_->GetNewContentDirectory(&directory) != HM_OK || !directory) {
            info.errorCode = HM_FAILED;
        } else if (GetPropertyByName(u"@parentID", &parentOfRecord) != HM_OK) {
            info.errorCode = HM_FAILED;
        } else if (int rc = _Browse(directory, parentOfRecord.c_str(), u"BrowseMetadata", filter.c_str(), 0, 0, u"",
                                    nullptr, nullptr, nullptr);
                   rc != HM_OK) {
            // _Browse has already converted the status, so the code is passed on as it is.
            info.errorCode = static_cast<uint32_t>(rc);
        } else if (WaitForSingleObject(parentCancel_, 0) == WAIT_OBJECT_0) {
            info.state = kStateCancelled;
        } else {
            HncCDSBaseObject found;
            int status = directory->GetContainer(0, &found);
            HncString id;
            if (status != HNC_OK) {
                ReplaceHncStatusToHmErrorCode(&status);
                info.errorCode = static_cast<uint32_t>(status);
            } else if (found.GetPropertyValue(u"@id", 0, &id) != HNC_OK || !browsedMap_) {
                info.errorCode = HM_FAILED;
            } else {
                // An object already in the map is preferred over a new one, so that pointers held
                // elsewhere keep meaning the same parent.
                if (browsedMap_->FindContent(id.c_str(), &parent) != HM_OK) {
                    CreateContent(&found, &parent);
                    if (parent) {
                        FillContentProperty(&found, parent, names.data(), static_cast<int>(names.size()));
                        // The links are set before AddContent, because from then on other threads
                        // can find the object and use it.
                        parent->SetServer(server_);
                        parent->SetProtocolVersion(protocolVersion_);
                        parent->SetBrowsedMap(browsedMap_);
                        if (browsedMap_->AddContent(id.c_str(), parent) != HM_OK) {
                            // Another worker added it meanwhile: use the map's.
                            delete parent;
                            parent = nullptr;
                            browsedMap_->FindContent(id.c_str(), &parent);
                        }
                    }
                }
                if (parent) {
                    // Stores the parent's id so that AnswerParentFromCache can find it later.
                    // SetParent reads "@id" from the parent's properties, so for a new parent
                    // "@id" has to be among the requested names.
                    SetParent(parent);
                    info.content = parent;
                    info.state = kStateDone;
                } else {
                    info.errorCode = HM_FAILED;
                }
            }
        }
    }
    // The worker owns the directory it asked for; where none was obtained the pointer is null and
    // delete does nothing.
    delete directory;
    // The lookup is over once its answer is known: a GetParent made while
    // the answer is being delivered (from the receiver, say) is answered
    // from what this one found instead of being dropped.
    parentRunning_ = false;
    if (server_) server_->NotifyGetContentResult(&info);
}

int CHmContentBaseObject::CancelGetParent()
{
    // Ends the lookup in either state, running or finished, and waits until the worker has
    // delivered its notification. It must not be called on the worker's own thread, which cannot
    // join itself.
    std::lock_guard lock(parentLock_);
    if (!parentWorker_.joinable()) return HM_OK;
    SetEvent(parentCancel_);
    parentWorker_.join();
    parentRunning_ = false;
    return HM_OK;
}

// ---- streaming events ------------------------------------------------------------

int CHmContentBaseObject::StreamingContent(HmWString* subscriptionId)
{
    HmWString url;
    // Only an object that has an "av:eventingURI" can be subscribed to.
    if (!subscriptionId || GetPropertyByName(u"av:eventingURI", &url) != HM_OK) return HM_FAILED;
    // A client left from an earlier call is used again.
    if (!senaClient_) senaClient_ = new CHmSENAClient;
    // Set before Subscribe, so that an event arriving right after the subscription already has a
    // receiver. The lambda captures nothing and gets the server through the context pointer
    // instead.
    senaClient_->SetCallback(
        [](HM_SERVER_EVENT_INFO* info, void* server) {
            if (server) static_cast<IHmContentServer*>(server)->NotifySENAEvent(info);
        },
        server_);
    if (senaClient_->Subscribe(url.c_str(), subscriptionId) != HM_OK) {
        // A client exists only after a successful subscription, which is how StopStreamingContent
        // can tell that there is something to stop.
        delete senaClient_;
        senaClient_ = nullptr;
        return HM_FAILED;
    }
    return HM_OK;
}

int CHmContentBaseObject::StopStreamingContent()
{
    // HM_FAILED here means that no streaming was active; a second stop in a row gets it too.
    if (!senaClient_) return HM_FAILED;
    senaClient_->Unsubscribe();
    delete senaClient_;
    // Cleared so that the destructor does not delete the client again and the next
    // StreamingContent creates a new one.
    senaClient_ = nullptr;
    return HM_OK;
}
