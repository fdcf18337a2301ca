// Content objects without a network: the property store and its lookups,
// the class a upnp:class selects, permissions and passwords, the typed
// classes, the browsed map and the parent lookup's answers from the map.
#include "Nestora/HmBrowsedMap.h"
#include "Nestora/HmContentClasses.h"
#include "Nestora/HmTuner.h"
#include "RecordingServer.h"

#include "Tervaneuppc/HncCDSBaseObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>

namespace {

// One property to put into a content source. The element defaults to 0, so the tables below can
// leave it out and write only name and value. The pointers are kept as given, so they must outlive
// the table; all uses pass string literals.
struct Prop {
    const char16_t* name;
    const char16_t* value;
    unsigned element = 0;
};

// The properties go in one by one in list order, each at its own element, so {res, r0, 0} and
// {res, r1, 1} become two values of the same name.
HncCDSBaseObject Source(const std::vector<Prop>& props)
{
    HncCDSBaseObject source;
    for (const Prop& p : props) source.SetNewPropertyAndValue(p.name, p.value, p.element);
    return source;
}

// An item of a protocol version with properties copied from a source.
std::unique_ptr<CHmContentItem> Item(int version, const std::vector<Prop>& props)
{
    auto item = std::make_unique<CHmContentItem>();
    item->SetProtocolVersion(version);
    HncCDSBaseObject source = Source(props);
    // The copy is by name, once for each listed property. A name listed twice, as res is in the
    // next test, is therefore copied twice, and the count of 2 expected there shows that the
    // repeat adds nothing.
    for (const Prop& p : props) item->CopyPropertyFromCDSObject(&source, p.name);
    return item;
}

std::u16string Get(const CHmContentBaseObject& object, const char16_t* name, unsigned index = 0)
{
    HmWString out(u"<none>");
    object.GetPropertyByNameAndIndex(name, index, &out);
    return out.c_str();
}

TEST(NestoraContent, AttributesKeepTheirElementsIndexAndCountTheirElements)
{
    // Two res elements, with the attribute on element 1 only, so that the lookups can tell an
    // attribute's element from its place among the attributes.
    auto item = Item(2, {{u"res", u"r0", 0}, {u"res", u"r1", 1}, {u"res@protocolInfo", u"p1", 1}});
    EXPECT_EQ(Get(*item, u"res@protocolInfo", 1), u"p1");
    HmWString out;
    // Element 0 has no protocolInfo, so the answer is 1 and the value of element 1 does not move
    // down to fill the gap.
    EXPECT_EQ(item->GetPropertyByNameAndIndex(u"res@protocolInfo", 0, &out), 1);
    int count = -1;
    EXPECT_EQ(item->GetNubmerOfPropertyByName(u"res@protocolInfo", &count), 0);
    // The count of an attribute is that of its elements: 2 for the two res, though only one of
    // them carries it. A caller that loops up to this count must expect result 1 for some indexes.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(item->GetNubmerOfPropertyByName(u"res", &count), 0);
    EXPECT_EQ(count, 2);
    // With no upnp:albumArtURI stored, its attribute counts 0. The variable still held 2 from the
    // call before, so the 0 was really written.
    EXPECT_EQ(item->GetNubmerOfPropertyByName(u"upnp:albumArtURI@av:size", &count), 0);
    EXPECT_EQ(count, 0);

    item->SetAttributeByName(u"dc:title", u"first", 0);
    // A second value for the same name and index is ignored without any sign to the caller.
    // Changing a value this way does not work; the first one stays.
    item->SetAttributeByName(u"dc:title", u"second", 0);
    EXPECT_EQ(Get(*item, u"dc:title"), u"first");
    EXPECT_EQ(item->GetNubmerOfPropertyByName(u"@id", &count), 0);
    EXPECT_EQ(count, 0);
}

// Each case stores properties as given and checks what the lookup makes of them for the version,
// since the adjustments show at lookup.
TEST(NestoraContent, LookupAdjustmentsByProtocolVersion)
{
    struct Case {
        int version;
        std::vector<Prop> stored;
        const char16_t* name;
        int result;
        const char16_t* value;
    };
    // In version 1 dc:date ends before its T, so "T10:20" becomes empty yet still succeeds, and
    // av:dateTime is made from dc:date, with ".000" added only where no fraction is present. A
    // stored av:dateTime wins over that. Version 2 does neither. For av:originalFileFormat the
    // third of the colon-separated fields is returned, "c" from "a:b:c"; with fewer fields, or an
    // empty third one as in "a:b::d", the whole value comes back.
    const Case cases[] = {
        {1, {{u"dc:date", u"2005-03-01T10:20:30"}}, u"dc:date", 0, u"2005-03-01"},
        {1, {{u"dc:date", u"2005-03-01T10:20:30"}}, u"av:dateTime", 0, u"2005-03-01T10:20:30.000"},
        {1, {{u"dc:date", u"2005-03-01T10:20:30.5"}}, u"av:dateTime", 0, u"2005-03-01T10:20:30.5"},
        {1, {{u"dc:date", u"T10:20"}}, u"dc:date", 0, u""},
        {1, {{u"dc:date", u"2005"}, {u"av:dateTime", u"own"}}, u"av:dateTime", 0, u"own"},
        {1, {}, u"av:dateTime", 1, u"<none>"},
        {2, {{u"dc:date", u"2005-03-01T10:20:30"}}, u"av:dateTime", 1, u"<none>"},
        {2, {{u"dc:date", u"2005-03-01T10:20:30"}}, u"dc:date", 0, u"2005-03-01T10:20:30"},
        {0, {{u"av:originalFileFormat", u"http-get:*:image/jpeg:*"}}, u"av:originalFileFormat", 0, u"image/jpeg"},
        {2, {{u"av:originalFileFormat", u"jpeg"}}, u"av:originalFileFormat", 0, u"jpeg"},
        {2, {{u"av:originalFileFormat", u"a:b"}}, u"av:originalFileFormat", 0, u"a:b"},
        {2, {{u"av:originalFileFormat", u"a:b:c"}}, u"av:originalFileFormat", 0, u"c"},
        {2, {{u"av:originalFileFormat", u"a:b::d"}}, u"av:originalFileFormat", 0, u"a:b::d"},
        {1, {{u"av:originalFormat", u"x:y:image/png:z"}}, u"av:originalFileFormat", 0, u"image/png"},
    };
    for (const Case& c : cases) {
        auto item = Item(c.version, c.stored);
        // Set anew for each case, so that result 1 can be checked together with the output having
        // been left alone.
        HmWString out(u"<none>");
        EXPECT_EQ(item->GetPropertyByNameAndIndex(c.name, 0, &out), c.result);
        EXPECT_EQ(std::u16string(out.c_str()), c.value);
    }
}

// The source holds both names with different values. The one from av:originalFormat is stored
// under both names, and as a stored value is not replaced, "other" never gets in. Reversing that
// order inside FillProperty would change the second expectation.
TEST(NestoraContent, OriginalFormatIsStoredUnderTheFileFormatNameFirst)
{
    HncCDSBaseObject source = Source({{u"av:originalFormat", u"raw"}, {u"av:originalFileFormat", u"other"}});
    CHmPhotoImage photo;
    ASSERT_EQ(photo.FillProperty(&source), 0);
    EXPECT_EQ(Get(photo, u"av:originalFormat"), u"raw");
    EXPECT_EQ(Get(photo, u"av:originalFileFormat"), u"raw"); // first value kept
}

TEST(NestoraContent, CreateContentPicksTheClassByUpnpClassAndVersion)
{
    // The kind and the C++ class are checked apart because they do not go together one to one. The
    // type_info reference may be kept in the table, as such objects live until the program ends.
    struct Case {
        int version;
        const char16_t* upnpClass; // null: none
        HM_CONTENT_TYPE type;
        const std::type_info& cls;
    };
    // Version 0 knows names with the av prefix and version 1 those with tervane, so avOrvelle in
    // version 1 is a plain item and tervanePhotoAlbum in version 2 a plain container. A kind
    // without a class of its own, such as HM_CONTENT_MUSIC_ALBUM, is held by CHmContentContainer.
    // A name that is not recognized falls back to container or item by its second component, and a
    // missing or unknown one there gives an item.
    const Case cases[] = {
        {0, u"object.container.album.photoAlbum.avPhotoAlbum", HM_CONTENT_PHOTO_ALBUM, typeid(CHmPhotoAlbum)},
        {2, u"object.container.album.photoAlbum.tervanePhotoAlbum", HM_CONTENT_CONTAINER, typeid(CHmContentContainer)},
        {1, u"object.container.album.photoAlbum.tervanePhotoAlbum", HM_CONTENT_PHOTO_ALBUM, typeid(CHmPhotoAlbum)},
        {0, u"object.container.album.photoAlbum", HM_CONTENT_CONTAINER, typeid(CHmContentContainer)},
        {0, u"object.container.album.musicAlbum.avMusicAlbum", HM_CONTENT_MUSIC_ALBUM, typeid(CHmContentContainer)},
        {0, u"object.container.album.avVideoCabinet", HM_CONTENT_VIDEO_CABINET, typeid(CHmVideoCabinet)},
        {0, u"object.container.genre.musicGenre.avMusicGenre", HM_CONTENT_MUSIC_GENRE, typeid(CHmContentContainer)},
        {0, u"object.container.genre.avVideoGenre", HM_CONTENT_VIDEO_GENRE, typeid(CHmContentContainer)},
        {1, u"object.container.person.musicArtist.tervaneMusicArtist", HM_CONTENT_MUSIC_ARTIST,
         typeid(CHmContentContainer)},
        {0, u"object.container.function.avVideoTuner", HM_CONTENT_VIDEO_TUNER, typeid(CHmContentContainer)},
        {0, u"object.container.playlistContainer.avMusicPlaylist", HM_CONTENT_MUSIC_PLAYLIST, typeid(CHmMusicPlaylist)},
        {0, u"object.container.playlistContainer.avMusicSearch", HM_CONTENT_MUSIC_SEARCH, typeid(CHmContentContainer)},
        {0, u"object.container.playlistContainer", HM_CONTENT_CONTAINER, typeid(CHmContentContainer)},
        {0, u"object.container.avMusicPlaylistFolder", HM_CONTENT_MUSIC_PLAYLIST_FOLDER, typeid(CHmMusicPlaylistFolder)},
        {0, u"object.container.avAllMusicTracks", HM_CONTENT_ALL_MUSIC_TRACKS, typeid(CHmContentContainer)},
        {1, u"object.container.tervaneAllVideoSourceMedium", HM_CONTENT_ALL_VIDEO_SOURCE_MEDIA,
         typeid(CHmContentContainer)},
        {0, u"object.container.storageFolder", HM_CONTENT_CONTAINER, typeid(CHmContentContainer)},
        {0, u"object.item.imageItem.photo", HM_CONTENT_ITEM, typeid(CHmContentItem)},
        {2, u"object.item.imageItem.photo.avPhoto", HM_CONTENT_PHOTO, typeid(CHmPhotoImage)},
        {0, u"object.item.videoItem.avOrvelle", HM_CONTENT_RECORDED_VIDEO, typeid(CHmOrvelle)},
        {1, u"object.item.videoItem.avOrvelle", HM_CONTENT_ITEM, typeid(CHmContentItem)},
        {1, u"object.item.audioItem.musicTrack.tervaneMusicTrack", HM_CONTENT_MUSIC_TRACK, typeid(CHmMusicTrack)},
        {0, u"object.item.audioItem.musicTrack", HM_CONTENT_ITEM, typeid(CHmContentItem)},
        {0, u"object.foo", HM_CONTENT_ITEM, typeid(CHmContentItem)},
        {0, nullptr, HM_CONTENT_ITEM, typeid(CHmContentItem)},
        // A component matches a name beginning with it; an empty one matches any.
        {0, u"object.container.album.photo.avPhoto", HM_CONTENT_PHOTO_ALBUM, typeid(CHmPhotoAlbum)},
        {0, u"object.container..photoAlbum.avPhotoAlbum", HM_CONTENT_PHOTO_ALBUM, typeid(CHmPhotoAlbum)},
        {0, u"x.cont", HM_CONTENT_CONTAINER, typeid(CHmContentContainer)},
    };
    for (const Case& c : cases) {
        // The maker is an item and yet makes containers too: its version counts here, not its own
        // kind.
        CHmContentItem maker;
        maker.SetProtocolVersion(c.version);
        HncCDSBaseObject source;
        if (c.upnpClass) source.SetNewPropertyAndValue(u"upnp:class", c.upnpClass);
        CHmContentBaseObject* made = nullptr;
        ASSERT_EQ(maker.CreateContent(&source, &made), 0);
        ASSERT_NE(made, nullptr);
        // The new object belongs to the caller. It is wrapped at once, so it is deleted at the end
        // of each pass whatever the checks below say.
        std::unique_ptr<CHmContentBaseObject> owned(made);
        HM_CONTENT_TYPE type;
        made->GetContentType(&type);
        // Each UTF-16 unit is narrowed to one char, which is enough for these ASCII class names;
        // the text is used only in failure messages.
        const std::string label = c.upnpClass ? std::string(c.upnpClass, c.upnpClass + std::char_traits<char16_t>::length(c.upnpClass)) : "none";
        EXPECT_EQ(type, c.type) << label;
        // The pointer is dereferenced inside typeid, which for a polymorphic class yields the
        // class of the object itself. Without the star it would name the pointer's type in every
        // case.
        EXPECT_EQ(typeid(*made), c.cls) << label;
        HmWString nothing;
        EXPECT_EQ(made->GetPropertyByName(u"upnp:class", &nothing), 1) << "a new object carries only its kind";
    }
}

TEST(NestoraContent, PermissionsByProtocolVersion)
{
    struct Case {
        int version;
        std::vector<Prop> stored;
        bool download; // else play
        unsigned index;
        int result;
        int out; // -1: left as the caller set it
    };
    // Version 0 allows both operations, even with an empty list or none. Version 1 ignores case
    // and accepts a shortened entry, so "Pl" allows playing but "Player" does not; version 2
    // refuses the lower-case "play". With no list at all, version 1 allows playing but answers 1
    // for downloading. In the last two cases the res attribute of element 1 decides for index 1,
    // while index 0 has none and falls back to the object's own list, which holds only Play.
    const Case cases[] = {
        {0, {{u"av:allowedOperation", u""}}, true, 0, 0, 1},
        {0, {}, false, 0, 0, 1},
        {1, {{u"av:allowedOperation", u"play,COPY"}}, false, 0, 0, 1},
        {1, {{u"av:allowedOperation", u"play,COPY"}}, true, 0, 0, 0},
        {2, {{u"av:allowedOperation", u"play,COPY"}}, false, 0, 0, 0},
        {2, {{u"av:allowedOperation", u"Play,Download"}}, true, 0, 0, 1},
        {1, {{u"av:allowedOperation", u"Pl"}}, false, 0, 0, 1},
        {1, {{u"av:allowedOperation", u"Player"}}, false, 0, 0, 0},
        {1, {{u"av:allowedOperation", u""}}, false, 0, 0, -1},
        {1, {}, false, 0, 0, 1},
        {1, {}, true, 0, 1, -1},
        {2, {{u"av:allowedOperation", u"Play"}, {u"res@av:allowedOperation", u"Download", 1}}, true, 1, 0, 1},
        {2, {{u"av:allowedOperation", u"Play"}, {u"res@av:allowedOperation", u"Download", 1}}, true, 0, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto item = Item(c.version, c.stored);
        // Each case runs with both starting values. With one alone, an output left untouched could
        // pass for a real answer: a preset of false looks the same as a refusal.
        for (const bool preset : {false, true}) {
            bool out = preset;
            // An empty list in version 1 returns 0 without writing the output, so the result code
            // alone does not say that the flag was set. Callers need a starting value of their
            // own.
            const int rc = c.download ? item->IsDownloadingAllowed(c.index, &out) : item->IsPlayingAllowed(c.index, &out);
            EXPECT_EQ(rc, c.result) << "case " << n;
            EXPECT_EQ(out, c.out < 0 ? preset : c.out == 1) << "case " << n;
        }
        ++n;
    }
}

TEST(NestoraContent, PasswordProtectionFollowsThePositionOfRead)
{
    struct Case {
        const char16_t* kinds; // null: absent
        const char16_t* params;
        int result;
        int out;
    };
    // The place of "read" in the first list picks the entry at the same place in the second. In
    // "write,read" with "digest,password" that is the second entry, password, giving 1. With only
    // "password" there, the second place is empty and the answer is 2, as for digest. Without the
    // second list, "read" gives 1. The match is case-sensitive, so "Read" counts as unprotected.
    for (const Case& c : {Case{u"write,read", u"digest,password", 0, 1}, Case{u"read", nullptr, 0, 1},
                          Case{u"write", nullptr, 0, 0}, Case{nullptr, nullptr, 1, 0}, Case{u"read", u"digest", 0, 2},
                          Case{u"read,write", u"password", 0, 1}, Case{u"write,read", u"password", 0, 2},
                          Case{u"Read", u"password", 0, 0}}) {
        CHmContentItem item;
        if (c.kinds) item.SetAttributeByName(u"av:passwordProtection", c.kinds, 0);
        if (c.params) item.SetAttributeByName(u"av:passwordProtection@av:authParam", c.params, 0);
        // No case expects -1, so the output is written each time, also when the attribute is
        // absent and the result is 1.
        int out = -1;
        EXPECT_EQ(item.IsPasswordProtected(&out), c.result);
        EXPECT_EQ(out, c.out);
    }
}

TEST(NestoraContent, NeededPasswordsAreSizedThenFilledFromTheServer)
{
    RecordingServer server;
    server.passwords["b"] = "pw-b";
    CHmContentItem item;
    item.SetServer(&server);
    item.AddContentIDOfNeededPassword("a");
    item.AddContentIDOfNeededPassword("b");
    int count = 0;
    // A null buffer asks only for the number of ids. Both are counted, although the server holds a
    // password for just one of them.
    EXPECT_EQ(item.GetPassword(nullptr, &count), 0);
    EXPECT_EQ(count, 2);
    HM_PASSWORD_INFO out[2];
    // On the way in the count is the room in the buffer, on the way out the number of entries
    // filled.
    count = 2;
    EXPECT_EQ(item.GetPassword(out, &count), 0);
    // The entries keep the places of their ids, so the one filled entry is the second. A caller
    // has to walk the whole buffer and skip those with a null id; going by the returned count of 1
    // would look only at the empty first entry.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(out[0].id, nullptr); // no password held for "a"
    EXPECT_STREQ(out[1].id, "b");
    EXPECT_STREQ(out[1].password, "pw-b");
}

TEST(NestoraContent, FilterIdentityAndStatusMapping)
{
    const HmWString names[] = {HmWString(u"a"), HmWString(u"b"), HmWString(u"c")};
    struct Case {
        int version;
        int count;
        const char16_t* filter;
    };
    // Version 1 answers "*" whatever the count, even 0. The others join the first count names with
    // commas, so a count of 1 gives "a" though three names are in the array.
    for (const Case& c : {Case{0, 3, u"a,b,c"}, Case{2, 1, u"a"}, Case{1, 3, u"*"}, Case{0, 0, u""}, Case{1, 0, u"*"}}) {
        CHmContentItem item;
        item.SetProtocolVersion(c.version);
        HmWString filter;
        EXPECT_EQ(item.CreateFilterFromPropertyList(names, c.count, &filter), 0);
        EXPECT_EQ(std::u16string(filter.c_str()), c.filter);
    }

    CHmContentItem a, b, none;
    a.SetAttributeByName(u"@id", u"7", 0);
    b.SetAttributeByName(u"@id", u"7", 0);
    EXPECT_TRUE(a == b);
    // Index 0 already holds "7" and the new value goes to index 1, so the objects still compare
    // equal: only the first id counts.
    b.SetAttributeByName(u"@id", u"8", 1);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == none);
    CHmContentItem emptyId;
    emptyId.SetAttributeByName(u"@id", u"", 0);
    // A missing id compares like an empty one. Two objects that both lack an id are therefore
    // equal, whatever else they hold.
    EXPECT_TRUE(none == emptyId);

    struct Map {
        int status;
        int code;
    };
    // The status is replaced in place. Several can share a code, as 21 and 25 both become 9, and
    // those without a code of their own, negative ones included, become 1.
    for (const Map& m : {Map{0, 0}, Map{21, 9}, Map{25, 9}, Map{82, 10}, Map{173, 10}, Map{38, 11}, Map{106, 12},
                         Map{109, 13}, Map{163, 14}, Map{110, 15}, Map{132, 16}, Map{148, 17}, Map{1, 1}, Map{208, 1},
                         Map{248, 1}, Map{-5, 1}}) {
        int status = m.status;
        // The 0 says only that the replacement was done, also for statuses that turn into the
        // general error 1. The outcome is in the variable.
        EXPECT_EQ(CHmContentBaseObject::ReplaceHncStatusToHmErrorCode(&status), 0);
        EXPECT_EQ(status, m.code) << m.status;
    }
}

TEST(NestoraContent, AssignmentTakesVersionAndPasswordsButCopiesDoNot)
{
    RecordingServer server;
    server.passwords["p1"] = "x";
    server.passwords["p2"] = "y";
    CHmContentItem source;
    source.SetProtocolVersion(2);
    source.SetAttributeByName(u"dc:title", u"new", 0);
    source.AddContentIDOfNeededPassword("p2");
    CHmContentItem target;
    target.SetServer(&server);
    target.SetAttributeByName(u"dc:title", u"old", 0);
    target.SetAttributeByName(u"dc:date", u"gone", 0);
    target.AddContentIDOfNeededPassword("p1");
    // Assignment treats the parts differently: the properties are replaced as a whole, so dc:date
    // is gone and not merged; the version is taken over; the needed ids are added to those already
    // there; and the server stays.
    target = source;
    EXPECT_EQ(target.GetProtocolVersion(), 2);
    EXPECT_EQ(Get(target, u"dc:title"), u"new");
    EXPECT_EQ(Get(target, u"dc:date"), u"<none>");
    int count = 0;
    target.GetPassword(nullptr, &count);
    // The target's own p1 and the source's p2.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(target.GetServer(), &server); // not taken from the source

    CHmMusicTrack track;
    track.SetProtocolVersion(1);
    track.SetAttributeByName(u"dc:title", u"song", 0);
    CHmMusicTrack copy(track);
    // Copy construction starts again at version 0 although the original has 1, so a copy needs its
    // version set before lookups that depend on it.
    EXPECT_EQ(copy.GetProtocolVersion(), 0);
    EXPECT_EQ(Get(copy, u"dc:title"), u"song");
    HM_CONTENT_TYPE type;
    copy.GetContentType(&type);
    EXPECT_EQ(type, HM_CONTENT_MUSIC_TRACK);
}

TEST(NestoraContent, TypedClassesHaveTheirKindAndItemsHaveNoChildren)
{
    struct Case {
        std::function<CHmContentBaseObject*()> make;
        HM_CONTENT_TYPE type;
        bool container;
    };
    // The objects are made inside the loop, one at a time, through functions that return the base
    // pointer. Kind and container flag then have to come from the object itself.
    const Case cases[] = {
        {[] { return new CHmContentItem; }, HM_CONTENT_ITEM, false},
        {[] { return new CHmMusicTrack; }, HM_CONTENT_MUSIC_TRACK, false},
        {[] { return new CHmPhotoImage; }, HM_CONTENT_PHOTO, false},
        {[] { return new CHmOrvelle; }, HM_CONTENT_RECORDED_VIDEO, false},
        {[] { return new CHmChannel; }, HM_CONTENT_CHANNEL, false},
        {[] { return new CHmContentContainer; }, HM_CONTENT_CONTAINER, true},
        {[] { return new CHmMusicPlaylist; }, HM_CONTENT_MUSIC_PLAYLIST, true},
        {[] { return new CHmMusicPlaylistFolder; }, HM_CONTENT_MUSIC_PLAYLIST_FOLDER, true},
        {[] { return new CHmPhotoAlbum; }, HM_CONTENT_PHOTO_ALBUM, true},
        {[] { return new CHmVideoCabinet; }, HM_CONTENT_VIDEO_CABINET, true},
        {[] { return new CHmRootContainer; }, HM_CONTENT_ROOT, true},
        {[] { return new CHmSearchResult; }, HM_CONTENT_SEARCH_RESULT, true},
        {[] { return new CHmAllSearchResult; }, HM_CONTENT_ALL_SEARCH_RESULT, true},
        {[] { return new CHmTuner; }, HM_CONTENT_VIDEO_TUNER, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CHmContentBaseObject> object(c.make());
        HM_CONTENT_TYPE type;
        // Starts as the opposite of what is expected, so a call that wrote nothing would fail the
        // check.
        bool container = !c.container;
        EXPECT_EQ(object->GetContentType(&type), 0);
        EXPECT_EQ(object->IsContainer(&container), 0);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(container, c.container);
    }
    CHmMusicTrack item;
    CHmContentBaseObject* child = nullptr;
    unsigned count = 0;
    HmWString sort;
    // The calls are collected first and run in the loop below. They capture the locals by
    // reference, which holds because all of them live until the end of the test.
    const std::vector<std::function<int()>> childOperations = {
        [&] { return item.GetSortProperty(&sort); }, [&] { return item.DeleteChildContents(); },
        [&] { return item.FindChildContents(nullptr, 0); }, [&] { return item.RemoveContent(&item); },
        [&] { return item.GetChildContentByIndex(0, &child); }, [&] { return item.PauseFindChildContents(); },
        [&] { return item.ResumeFindChildContents(); }, [&] { return item.GetCurrentNumberOfChildContents(&count); },
        [&] { return item.GetTotalNumberOfChildContents(&count); }, [&] { return item.PutContent(u"/x", u"x"); },
        [&] { return item.CancelPutContent(); }, [&] { return item.RemoveChildEntryFromMap(); },
        [&] { return item.UpdateChildren(); }, [&] { return item.SetSortProperty(u"+dc:title"); }};
    // On an item each of these answers 1, even when handed a null pointer or the item itself, so
    // code that works on a base pointer can call them without asking IsContainer first.
    for (const auto& operation : childOperations) EXPECT_EQ(operation(), 1);
}

TEST(NestoraContent, FillPropertyCopiesTheClassListOnly)
{
    HncCDSBaseObject source = Source({{u"@id", u"9"},
                                      {u"dc:title", u"t"},
                                      {u"res", u"r"},
                                      {u"res@resolution", u"640x480"},
                                      {u"upnp:genre", u"g"},
                                      {u"av:physicalFileName", u"a.jpg"}});
    // The source is the same for all three classes and each takes what its own list names. A
    // property missing from the list is dropped silently: the photo loses upnp:genre, the plain
    // item loses res. A new property of a class has to be added to its list to be seen here.
    CHmPhotoImage photo;
    photo.FillProperty(&source);
    EXPECT_EQ(Get(photo, u"res@resolution"), u"640x480");
    EXPECT_EQ(Get(photo, u"av:physicalFileName"), u"a.jpg");
    EXPECT_EQ(Get(photo, u"upnp:genre"), u"<none>");
    CHmContentItem item;
    item.FillProperty(&source);
    EXPECT_EQ(Get(item, u"@id"), u"9");
    EXPECT_EQ(Get(item, u"res"), u"<none>");
    CHmSearchResult result;
    result.FillProperty(&source);
    // A search result does not even take the id, so its "@id" lookup fails after a successful
    // fill.
    EXPECT_EQ(Get(result, u"@id"), u"<none>");
}

// Counts its destructions, to see who deletes what.
struct Counted : CHmContentItem {
    // The counter belongs to the test and must outlive the objects, whose destructors write to it.
    explicit Counted(int* deleted) : deleted_(deleted) { }
    ~Counted() override { ++*deleted_; }
    int* deleted_;
};

TEST(NestoraBrowsedMap, AddFindReplaceDelete)
{
    int deleted = 0;
    auto* first = new Counted(&deleted);
    auto* second = new Counted(&deleted);
    {
        CHmBrowsedMap map;
        EXPECT_EQ(map.AddContent(u"a", first), 0);
        // A key already present is refused with 3 and the first object stays. The map has not
        // taken the second one, which is why it can be added under another key further down.
        EXPECT_EQ(map.AddContent(u"a", second), 3);
        CHmContentBaseObject* found = nullptr;
        EXPECT_EQ(map.FindContent(u"a", &found), 0);
        EXPECT_EQ(found, first);
        found = nullptr;
        // Keys are case-sensitive; a miss answers 2 and gives no object.
        EXPECT_EQ(map.FindContent(u"A", &found), 2);
        EXPECT_EQ(found, nullptr);

        CHmContentItem fresh;
        fresh.SetAttributeByName(u"dc:title", u"renamed", 0);
        fresh.SetProtocolVersion(2);
        // Replacing a key that is not there answers 100, unlike the 2 of a lookup or a deletion,
        // and adds nothing.
        EXPECT_EQ(map.ReplaceContent(u"b", &fresh), 100);
        // The new values are copied into the object the map already holds. The replacement itself
        // stays with the caller, here on the stack, and is not taken over.
        EXPECT_EQ(map.ReplaceContent(u"a", &fresh), 0);
        EXPECT_EQ(Get(*first, u"dc:title"), u"renamed"); // a pointer taken before sees the new values
        EXPECT_EQ(first->GetProtocolVersion(), 2);

        EXPECT_EQ(map.DeleteContent(u"b"), 2);
        // Deleting an entry also destroys its object, so the pointer in first dangles from here
        // on.
        EXPECT_EQ(map.DeleteContent(u"a"), 0);
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(map.AddContent(u"c", second), 0);
    }
    EXPECT_EQ(deleted, 1); // destroying the map deletes nothing
    {
        CHmBrowsedMap map;
        map.AddContent(u"c", second);
        map.AddContent(u"d", new Counted(&deleted));
        // Unlike the destructor, this destroys the objects along with their entries: two more,
        // which makes 3 with the one deleted above.
        EXPECT_EQ(map.DeleteAllContents(), 0);
        CHmContentBaseObject* found = nullptr;
        EXPECT_EQ(map.FindContent(u"c", &found), 2);
        EXPECT_EQ(map.FindContent(u"d", &found), 2);
    }
    EXPECT_EQ(deleted, 3);
}

TEST(NestoraParent, KnownParentsAreAnsweredFromTheMapOrTheRootWithoutARequest)
{
    // Server and map come before the items that are given plain pointers to them, so they are
    // destroyed after those items.
    RecordingServer server;
    CHmBrowsedMap map;
    auto* album = new CHmPhotoAlbum;
    album->SetAttributeByName(u"@id", u"10", 0);
    map.AddContent(u"10", album);

    CHmContentItem child;
    child.SetServer(&server);
    child.SetBrowsedMap(&map);
    // The parent is remembered by its id, which is why a parent without one is refused at the end
    // of this test.
    ASSERT_EQ(child.SetParent(album), 0);
    ASSERT_EQ(child.GetParent(nullptr, 0), 0);
    // The answer comes through the server, not from GetParent, whose 0 only says that the lookup
    // was accepted. The number is the total so far, so it grows from one lookup to the next.
    ASSERT_TRUE(server.WaitForResults(1));
    EXPECT_EQ(server.Result(0).requestKind, 1u);
    EXPECT_EQ(server.Result(0).state, 7u);
    // The very object in the map, not a copy: the caller gets a pointer that the map's deletion
    // calls can invalidate.
    EXPECT_EQ(server.Result(0).content, album);
    // Once ended, the answer comes at once, again from the map.
    ASSERT_EQ(child.GetParent(nullptr, 0), 0);
    ASSERT_TRUE(server.WaitForResults(2));
    EXPECT_EQ(server.Result(1).content, album);
    // Stays 0 as long as map and root can answer; the lookup of an unknown parent further down
    // raises it.
    EXPECT_EQ(server.Directories(), 0);

    CHmContentItem top;
    top.SetServer(&server);
    top.SetBrowsedMap(&map);
    // The root was never added to the map and is still found, so the lookup knows it apart from
    // the map's entries.
    ASSERT_EQ(top.SetParent(server.Root()), 0);
    ASSERT_EQ(top.GetParent(nullptr, 0), 0);
    ASSERT_TRUE(server.WaitForResults(3));
    EXPECT_EQ(server.Result(2).content, server.Root());
    EXPECT_EQ(server.Result(2).state, 7u);

    // Unknown parent and no directory to ask: state 9, error 1; after a
    // cancel a new lookup starts.
    CHmContentItem orphan;
    orphan.SetServer(&server);
    orphan.SetBrowsedMap(&map);
    // The parent is given by its id alone. No entry "77" is in the map, so the lookup has to turn
    // to the directory.
    orphan.SetAttributeByName(u"@parentID", u"77", 0);
    ASSERT_EQ(orphan.GetParent(nullptr, 0), 0);
    ASSERT_TRUE(server.WaitForResults(4));
    EXPECT_EQ(server.Result(3).state, 9u);
    EXPECT_EQ(server.Result(3).errorCode, 1u);
    EXPECT_EQ(server.Directories(), 1);
    EXPECT_EQ(orphan.CancelGetParent(), 0);
    ASSERT_EQ(orphan.GetParent(nullptr, 0), 0);
    ASSERT_TRUE(server.WaitForResults(5));
    // One request for each lookup: the failed answer was not kept as a result for the second one.
    EXPECT_EQ(server.Directories(), 2);

    EXPECT_EQ(CHmContentItem().SetParent(&orphan), 1); // a parent without "@id"
    // Needed because the map's destructor leaves its objects alone; the album would otherwise
    // leak.
    map.DeleteAllContents();
}

} // namespace
