#pragma once
// Nestora's exported values: the wide string, the HM_ records with value
// semantics, the library codes and enumerations, and the small text helpers
// several classes share.
#include <cstddef>
#include <cstdint>
#include <vector>

#define NESTORA_API __attribute__((visibility("default")))

class CHmContentBaseObject;
class IHmMediaServer;

// Owned UTF-16 text ending in 0; null until first assigned.
class NESTORA_API HmWString {
public:
    HmWString() = default;
    HmWString(const HmWString& other);
    HmWString(const char16_t* text);
    virtual ~HmWString();

    // A null text changes nothing.
    void assign(const char16_t* text);
    void assign(const char16_t* text, std::size_t length);
    HmWString& operator=(const HmWString& other);
    HmWString& operator=(const char16_t* text);

    const char16_t* c_str() const { return buffer_ ? buffer_ : u""; }
    std::size_t size() const { return length_; }
    bool isNull() const { return buffer_ == nullptr; }
    void erase();
    // 0 when equal, 1 otherwise (not an ordering); a null text is unequal.
    int compare(const char16_t* text) const;
    bool operator<(const HmWString& other) const;

private:
    char16_t* buffer_ = nullptr;
    std::size_t length_ = 0;
};

// ---- enumerations -------------------------------------------------------

enum HmMediaType {
    HM_MEDIA_MUSIC = 1,
    HM_MEDIA_PHOTO = 2,
    HM_MEDIA_VIDEO = 4,
    HM_MEDIA_LIVE_VIDEO = 1000,
};

enum HmMediaServerEvent {
    HM_SERVER_ADDED = 0,
    HM_SERVER_UPDATED = 1,
    HM_SERVER_REMOVED = 2,
};

// Kinds of HM_SERVER_EVENT_INFO, also bits of a server's event mask.
enum HmServerEventKind {
    HM_EVENT_SYSTEM_UPDATE_ID = 1,
    HM_EVENT_CONTAINER_UPDATE_IDS = 2,
    HM_EVENT_SENA_TYPE0 = 4,
    HM_EVENT_TRANSPORT_STATE = 8,
    HM_EVENT_CURRENT_CHANNEL = 16,
    HM_EVENT_TRANSPORT_URI = 32,
    HM_EVENT_STREAM_BUFFER_STATUS = 64,
    HM_EVENT_SENA_TYPE5 = 128,
    HM_EVENT_SENA_TYPE6 = 256,
    HM_EVENT_SENA_TYPE1 = 512,
    HM_EVENT_SENA_STATUS53 = 1024,
    HM_EVENT_SENA_OTHER_STATUS = 2048, // not a DVD number: a status bit
    HM_EVENT_CURRENT_CONNECTION_IDS = 4096,
    HM_EVENT_OTHER = 32768,
};

// What a film-roll index reader reports.
enum HM_GETFILMROLLINDEX_STATE {
    HM_FILMROLLINDEX_ENTRY = 0,
    HM_FILMROLLINDEX_FAILED = 1,
    HM_FILMROLLINDEX_END = 2,
};

// What a film-roll image reader reports.
enum HM_GETFILMROLL_STATE {
    HM_FILMROLL_DONE = 0, // read to the end or to the wanted number of images
    HM_FILMROLL_FAILED = 1,
    HM_FILMROLL_STOPPED = 2,
};

// Kind of a content object (which upnp:class selects which: CreateContent).
enum HM_CONTENT_TYPE {
    HM_CONTENT_ITEM = 0,
    HM_CONTENT_CONTAINER = 1,
    HM_CONTENT_ROOT = 2,
    HM_CONTENT_SEARCH_RESULT = 3,
    HM_CONTENT_ALL_SEARCH_RESULT = 4,
    HM_CONTENT_ALL_MUSIC_PLAYLISTS = 5,
    HM_CONTENT_ALL_MUSIC_ALBUMS = 6,
    HM_CONTENT_ALL_MUSIC_ARTISTS = 7,
    HM_CONTENT_ALL_MUSIC_GENRES = 8,
    HM_CONTENT_ALL_MUSIC_SEARCH = 9,
    HM_CONTENT_ALL_MUSIC_TRACKS = 10,
    HM_CONTENT_ALL_MUSIC_ALBUM_CABINETS = 11,
    HM_CONTENT_MUSIC_TRACK = 12,
    HM_CONTENT_MUSIC_PLAYLIST = 13,
    HM_CONTENT_MUSIC_PLAYLIST_FOLDER = 14,
    HM_CONTENT_MUSIC_ALBUM = 15,
    HM_CONTENT_MUSIC_GENRE = 16,
    HM_CONTENT_MUSIC_ARTIST = 17,
    HM_CONTENT_MUSIC_SEARCH = 18,
    HM_CONTENT_MUSIC_ALBUM_CABINET = 19,
    HM_CONTENT_PHOTO = 20,
    HM_CONTENT_PHOTO_ALBUM = 21,
    HM_CONTENT_ALL_VIDEO_CABINETS = 22,
    HM_CONTENT_ALL_VIDEO_GENRES = 23,
    HM_CONTENT_ALL_VIDEO_TUNERS = 24,
    HM_CONTENT_VIDEO_SOURCE_MEDIUM = 25,
    HM_CONTENT_ALL_VIDEO_SOURCE_MEDIA = 26,
    HM_CONTENT_RECORDED_VIDEO = 27,
    HM_CONTENT_VIDEO_CABINET = 28,
    HM_CONTENT_VIDEO_GENRE = 29,
    HM_CONTENT_VIDEO_TUNER = 30,
    HM_CONTENT_CHANNEL = 31,
};

// Library codes every operation returns.
enum HmLibraryCode {
    HM_OK = 0,
    HM_FAILED = 1,
    HM_ALREADY_INITIALISED = 2,
    HM_DISCOVERY_NOT_STARTED = 3,
    HM_NO_SUCH_MANAGER = 4,
    HM_SERVER_NOT_ACTIVE = 5,
    HM_ALREADY_ACTIVE = 7,
    HM_CDS_UNREACHABLE = 9,
    HM_CDS_NO_SUCH_OBJECT = 10,
    HM_CDS_AUTHENTICATION = 11,
    HM_CDS_INVALID_ARGUMENT = 12,
    HM_CDS_RESTRICTED = 13,
    HM_CDS_PEER = 14,
    HM_CDS_TIMEOUT = 15,
    HM_CDS_MALFORMED = 16,
    HM_CDS_TOO_LARGE = 17,
    HM_RENDERER_NO_TUNER_INPUT = 18, // the renderer offers no connection for the tuner
    HM_RENDERER_RESTRICTED = 19,     // the renderer refuses the connection
    HM_RENDERER_NO_RESOURCES = 20,   // the renderer has no resources for it
    HM_PASSWORD_TOO_LONG = 47,
};

// ---- records --------------------------------------------------------------

struct NESTORA_API HM_SERVER_INFO {
    HmWString udn;
    HmWString friendlyName;
    int protocolVersion = 0;
    bool active = false;
    bool makerServer = false;
    bool localMachine = false;
    unsigned functionalCode = 0;
};

struct NESTORA_API HM_SELECTED_SERVERINFO : HM_SERVER_INFO {
    unsigned char hardwareAddress[256] = {};
    unsigned hardwareAddressLength = 0;
};

struct HM_GETSERVER_RESULT {
    int status = 0;
    IHmMediaServer* server = nullptr;
};

struct NESTORA_API HM_SERVER_EVENT_INFO {
    int kind = 0;
    HmWString value;
};

struct NESTORA_API HM_GETCONTENTS_RESULT_INFO {
    HM_GETCONTENTS_RESULT_INFO();
    HM_GETCONTENTS_RESULT_INFO(const HM_GETCONTENTS_RESULT_INFO&) = default;
    HM_GETCONTENTS_RESULT_INFO& operator=(const HM_GETCONTENTS_RESULT_INFO&) = default;
    uint32_t requestKind;
    uint32_t state;
    uint32_t errorCode;
    CHmContentBaseObject* content;
    uint32_t fetchedCount;
    uint32_t returnedCount;
    uint32_t totalCount;
};

struct NESTORA_API HM_IMAGE_DATA {
    int state = 0;
    CHmContentBaseObject* content = nullptr;
    HmWString url;
    void* image = nullptr;
    bool playAllowed = false;
    bool downloadAllowed = false;
    HmWString protection;
};

struct NESTORA_API HM_PUT_OVERWRITE_CONTENT_RESULT {
    int state = 0;
    CHmContentBaseObject* content = nullptr;
    HmWString text;
};

struct NESTORA_API HM_IMAGETRANSLATE_INFO {
    HmWString protocolInfo;
    HmWString resolution;
    HmWString convertMode;
    HmWString convertBGColor;
    HmWString convertSettings;
    HmWString criteria;
    bool IsNoTranslate() const;
};

struct NESTORA_API HM_TIME_POSITION {
    HM_TIME_POSITION() = default;
    HM_TIME_POSITION(unsigned a, unsigned b, unsigned c, unsigned d) : v1(a), v2(b), v3(c), v4(d) { }
    unsigned v1 = 0, v2 = 0, v3 = 0, v4 = 0;
    bool IsAllZERO() const { return !v1 && !v2 && !v3 && !v4; }
};

struct NESTORA_API HM_FILMROLLINDEX_INFO {
    HM_FILMROLLINDEX_INFO() = default;
    HM_FILMROLLINDEX_INFO(const HM_FILMROLLINDEX_INFO& other);
    HM_FILMROLLINDEX_INFO& operator=(const HM_FILMROLLINDEX_INFO& other);
    ~HM_FILMROLLINDEX_INFO();
    int number = 0;
    char* text = nullptr;
    int values[4] = {};
};

struct NESTORA_API HM_FILMROLLIMAGE_INFO {
    HM_FILMROLLIMAGE_INFO() = default;
    HM_FILMROLLIMAGE_INFO(const char* tag, unsigned a, unsigned b, unsigned c, unsigned d, const unsigned char* block,
                          unsigned length, const unsigned char* bytes);
    HM_FILMROLLIMAGE_INFO(const HM_FILMROLLIMAGE_INFO& other);
    HM_FILMROLLIMAGE_INFO& operator=(const HM_FILMROLLIMAGE_INFO& other);
    ~HM_FILMROLLIMAGE_INFO();
    char tag[4] = {};
    int reserved1 = 0;
    unsigned values[4] = {};
    unsigned char block[32] = {};
    int reserved2 = 0;
    unsigned dataLength = 0;
    unsigned char* data = nullptr;
};

struct NESTORA_API HM_SEARCHCLASS {
    HM_SEARCHCLASS() = default;
    HM_SEARCHCLASS(const HM_SEARCHCLASS& other);
    HM_SEARCHCLASS& operator=(const HM_SEARCHCLASS& other);
    ~HM_SEARCHCLASS();
    HmWString className;
    int count = 0;
    HmWString* properties = nullptr;
    int* operators = nullptr;
};

struct NESTORA_API HM_SORTCAPABILITY {
    HM_SORTCAPABILITY() = default;
    HM_SORTCAPABILITY(const HM_SORTCAPABILITY& other);
    HM_SORTCAPABILITY& operator=(const HM_SORTCAPABILITY& other);
    ~HM_SORTCAPABILITY();
    int count = 0;
    HmWString* names = nullptr;
};
using HM_SEARCHCAPABILITY = HM_SORTCAPABILITY;

struct NESTORA_API HM_PROPERTYINFO {
    HM_PROPERTYINFO() = default;
    HM_PROPERTYINFO(const HM_PROPERTYINFO& other);
    HM_PROPERTYINFO& operator=(const HM_PROPERTYINFO& other);
    ~HM_PROPERTYINFO();
    HmWString name;
    int minOccurs = 0;
    int maxOccurs = 0;
    HmWString operations;
    int allowedValueCount = 0;
    HmWString* allowedValues = nullptr;
    HmWString rangeMinimum;
    HmWString rangeMaximum;
    HmWString rangeStep;

    bool IsAppearedInBrowseAndSearchResult() const { return Has(u'r'); }
    bool CanCreateProperty() const { return Has(u'c'); }
    bool CanUpdateProperty() const { return Has(u'w'); }
    bool CanExpandPropertyByUpdateContent() const { return Has(u'a'); }
    bool CanDeletePropertyByUpdateContent() const { return Has(u'd'); }
    bool IsAvaliableForSort() const { return Has(u's'); }
    bool IsExistsInAllowedValueList(const char16_t* text) const;

private:
    bool Has(char16_t letter) const;
};

struct NESTORA_API HM_CLASSSCHEMA {
    HM_CLASSSCHEMA() = default;
    HM_CLASSSCHEMA(const HM_CLASSSCHEMA& other);
    HM_CLASSSCHEMA& operator=(const HM_CLASSSCHEMA& other);
    ~HM_CLASSSCHEMA();
    HmWString className;
    int count = 0;
    HM_PROPERTYINFO* properties = nullptr;
    // 0 and a copy of the first property of that exact name; 1 when none.
    int GetPropertyInfoByPropertyName(const char16_t* name, HM_PROPERTYINFO* out) const;
};

struct NESTORA_API HM_PASSWORD_INFO {
    HM_PASSWORD_INFO() = default;
    HM_PASSWORD_INFO(const HM_PASSWORD_INFO& other);
    HM_PASSWORD_INFO& operator=(const HM_PASSWORD_INFO& other);
    ~HM_PASSWORD_INFO();
    void Set(const char* newId, const char* newPassword);
    char* id = nullptr;
    char* password = nullptr;
};

// ---- shared helpers -----------------------------------------------------

// Appends the pieces of text between commas; "\," does not split (the
// backslash is dropped); a trailing comma gives a last empty piece; an
// empty text gives none. Serialised by one process-wide lock. Returns 0.
NESTORA_API int HmSplitEscapedComma(const char16_t* text, std::vector<HmWString>& out);
// Whether one piece of the list equals item exactly; 1 when the split fails.
NESTORA_API int HmIsInList(const char16_t* list, const char16_t* item, bool* found);
// Makes the maker's UDNs that differ only in their node part equal.
NESTORA_API int HmNormalizeUdn(HmWString* udn);
// Every character 7-bit (an empty text counts).
NESTORA_API bool HmIsAscii(const char16_t* text);

// The node part UDNs of the maker's servers end in after normalising: the
// maker's three-byte company identifier, then three zero bytes.
inline constexpr char16_t kHmMakerNodePart[] = u"ACDE48000000";
