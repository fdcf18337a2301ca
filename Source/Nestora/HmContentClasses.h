#pragma once
// The typed content classes: items and containers and the maker's typed
// classes, each with its content type, container flag and the properties
// its FillProperty copies.
#include "HmContentBaseObject.h"

// The child, sort and upload operations of an object without children.
#define NESTORA_CHILDLESS_OPERATIONS                                                                                   \
    int GetSortProperty(HmWString* out) override;                                                                      \
    int DeleteChildContents() override;                                                                                \
    int FindChildContents(const HmWString* names, int count) override;                                                 \
    int RemoveContent(CHmContentBaseObject* child) override;                                                           \
    int GetChildContentByIndex(unsigned index, CHmContentBaseObject** out) override;                                   \
    int PauseFindChildContents() override;                                                                             \
    int ResumeFindChildContents() override;                                                                            \
    int GetCurrentNumberOfChildContents(unsigned* out) override;                                                       \
    int GetTotalNumberOfChildContents(unsigned* out) override;                                                         \
    int PutContent(const char16_t* path, const char16_t* title) override;                                              \
    int CancelPutContent() override;                                                                                   \
    int RemoveChildEntryFromMap() override;                                                                            \
    int UpdateChildren() override;                                                                                     \
    int SetSortProperty(const char16_t* sort) override;

// An item has no children, no sort and no upload: those operations answer 1.
class NESTORA_API CHmContentItem : public CHmContentBaseObject {
public:
    CHmContentItem();
    CHmContentItem(const CHmContentItem& other);
    CHmContentItem& operator=(const CHmContentItem& other);
    ~CHmContentItem() override;
    int FillProperty(HncCDSBaseObject* source) override;
    NESTORA_CHILDLESS_OPERATIONS
};

// A container: its children are browsed page by page on a worker thread
// of its own and reported through the server's notifications (request
// kind 0); the children belong to the server's browsed map, the container
// keeps their ids in browse order.
class NESTORA_API CHmContentContainer : public CHmContentBaseObject {
public:
    // States of the children's notifications.
    enum { kBrowseStarted = 0, kBrowsePage = 1, kBrowseOver = 2, kBrowseCannotStart = 3, kBrowsePaused = 4,
           kBrowseFailed = 5, kBrowseResumed = 6 };

    CHmContentContainer();
    CHmContentContainer(const CHmContentContainer& other);
    CHmContentContainer& operator=(const CHmContentContainer& other);
    ~CHmContentContainer() override;
    int FillProperty(HncCDSBaseObject* source) override;

    // The stored sort property (its order through GetSortOrder).
    int GetSortProperty(HmWString* out) override;
    int DeleteChildContents() override;
    // Every child in one page, the stored sort and browse settings.
    int FindChildContents(const HmWString* names, int count) override;
    int RemoveContent(CHmContentBaseObject* child) override;
    int GetChildContentByIndex(unsigned index, CHmContentBaseObject** out) override;
    int PauseFindChildContents() override;
    int ResumeFindChildContents() override;
    int GetCurrentNumberOfChildContents(unsigned* out) override;
    int GetTotalNumberOfChildContents(unsigned* out) override;
    // Uploads come with the put operations of the server.
    int PutContent(const char16_t* path, const char16_t* title) override;
    int CancelPutContent() override;
    int RemoveChildEntryFromMap() override;
    // Browses again with everything stored (one page of everything).
    int UpdateChildren() override;
    int SetSortProperty(const char16_t* sort) override;

    // A browse of requestCount children per page (0: the server's choice),
    // or the running or ended one when the sort is the same.
    int FindChildContents(int requestCount, int kind, int lookAhead, const HmWString* names, int count, int sortOrder,
                          const char16_t* sortProperty, const HM_IMAGETRANSLATE_INFO* translate);
    int UpdateChildren(int requestCount, const HmWString* names, int count, int sortOrder,
                       const char16_t* sortProperty);
    int StopFindChildContents();
    // Stops the walk and forgets the children's ids.
    int ForgetChildren();
    int SetSortProperty(int order, const char16_t* property);
    int GetSortOrder(int* out);
    static int CreateSortCriteria(int order, const char16_t* property, HmWString* criteria);
    // The server's count of this container's children of one class.
    int GetNumberOfChildContentsAboutOneClass(const char16_t* upnpClass, int* count);
    // A new child on the server, with the bytes of filePath (null or empty:
    // the object only); 1 while an upload of this container runs.
    int PutContent(const char16_t* title, const char* filePath, const char16_t* upnpClass, int formatKind,
                   HmChangeNotifyFunc fn, void* context, const char* writePassword, unsigned chunkSize,
                   bool progress);
    // Thumbnails of a child container (kind 1 photo album, 2 video cabinet,
    // 3 music playlist folder; lookAhead of them at most), and the address
    // of a photo's converted picture.
    int SetChildThumbnail(int kind, CHmContentBaseObject* child, const char16_t* childId, int lookAhead);
    int SetChildPhotoThumbnail(CHmContentBaseObject* album, const char16_t* albumId, int lookAhead);
    int SetChildVideoThumbnail(CHmContentBaseObject* cabinet, const char16_t* cabinetId, int lookAhead);
    int SetChildMusicThumbnail(CHmContentBaseObject* folder, const char16_t* folderId, int lookAhead);
    int SetTranslatedResourceURL(CHmContentBaseObject* item);

protected:
    // A child's id at the end of the list (the child goes to the browsed map).
    void AppendChildId(const HmWString& id);
    // Converted addresses by object id that wait for their objects, the
    // next search start, and whether the search has run dry: one per walk.
    struct HmTranslatedResources {
        struct Entry {
            std::u16string url;
            bool hasOperations = false;
            std::u16string operations;
            std::u16string protection;
        };
        std::map<std::u16string, Entry> pending;
        unsigned start = 0;
        bool exhausted = false;
    };
    // Once per page of a photo walk when a conversion is wanted.
    void TranslatedResourceStep(bool search, HncContentDirectory* proxy, unsigned requestCount,
                                const HmWString& sort, HmTranslatedResources* state);

public:

protected:
    // A walk over pages of children: a browse of this container, or a
    // search of the whole server (children without a parent, at most limit
    // of them when limit > 0). The same sort (and limit) as the walk that
    // exists is answered by that walk.
    struct Walk {
        bool search = false;
        int limit = 0;
    };
    int StartWalk(const Walk& walk, int requestCount, int kind, int lookAhead, const HmWString* names, int count,
                  int sortOrder, const char16_t* sortProperty, const HM_IMAGETRANSLATE_INFO* translate);
    // Stops this container's own walk (no notification), waiting for it.
    void StopWalk();
    bool WalkExists();
    void RequestPause();
    int GetBrowseSettings(int* kind, int* lookAhead, HM_IMAGETRANSLATE_INFO* translate);
    // A null translate keeps the stored image-translate settings.
    void StoreBrowseSettings(int kind, int lookAhead, const HM_IMAGETRANSLATE_INFO* translate);
    int GetWalkLimit();

private:
    struct Browsing;
    enum Step { kStarted, kPage, kOver, kCannotStart, kPaused, kFailed, kResumed };
    void Worker(Walk walk, int requestCount, std::vector<HmWString> names, int order, HmWString property);
    // false when stopped; pauses in between.
    bool CheckPoint(const Walk& walk, HM_GETCONTENTS_RESULT_INFO* info);
    void Notify(const Walk& walk, HM_GETCONTENTS_RESULT_INFO* info, Step step);
    void Store(CHmContentBaseObject* child, const HmWString& id, bool adopt);
    Browsing* browsing_;
};

// The matches of one search criteria over the whole server, found page by
// page as a browse finds children (request kind 2).
class NESTORA_API CHmSearchResult : public CHmContentContainer {
public:
    CHmSearchResult();
    CHmSearchResult(const CHmSearchResult& other);
    CHmSearchResult& operator=(const CHmSearchResult& other);
    ~CHmSearchResult() override;
    int FillProperty(HncCDSBaseObject* source) override;

    int StartSearch(int requestCount, const HmWString* names, int count, int sortOrder, const char16_t* sortProperty,
                    int limit);
    int UpdateSearch(int requestCount, const HmWString* names, int count, int sortOrder, const char16_t* sortProperty);
    int SortSearch(int sortOrder, const char16_t* sortProperty, int requestCount, const HmWString* names, int count);
    int PauseSearch();
    int ResumeSearch();
    int CancelSearch();
    int SetSearchCriteria(const char16_t* criteria);
    int GetSearchCriteria(HmWString* out) const;
    // The browse kind and look-ahead the search's children are made with.
    int SetBrowseSettings(int kind, int lookAhead, const HM_IMAGETRANSLATE_INFO& translate);
};

#undef NESTORA_CHILDLESS_OPERATIONS

#define NESTORA_TYPED_CLASS(Name, Base)                                                                                \
    class NESTORA_API Name : public Base {                                                                             \
    public:                                                                                                            \
        Name();                                                                                                        \
        Name(const Name& other);                                                                                       \
        Name& operator=(const Name& other);                                                                            \
        ~Name() override;                                                                                              \
        int FillProperty(HncCDSBaseObject* source) override;                                                           \
    }

NESTORA_TYPED_CLASS(CHmMusicTrack, CHmContentItem);
NESTORA_TYPED_CLASS(CHmPhotoImage, CHmContentItem);
NESTORA_TYPED_CLASS(CHmMusicPlaylist, CHmContentContainer);
NESTORA_TYPED_CLASS(CHmMusicPlaylistFolder, CHmContentContainer);
NESTORA_TYPED_CLASS(CHmPhotoAlbum, CHmContentContainer);
NESTORA_TYPED_CLASS(CHmVideoCabinet, CHmContentContainer);
NESTORA_TYPED_CLASS(CHmRootContainer, CHmContentContainer);
NESTORA_TYPED_CLASS(CHmAllSearchResult, CHmContentContainer);

#undef NESTORA_TYPED_CLASS

class CHmFilmRollIndexReader;

// A recording of the maker's servers, with its film roll: the scene index
// (a subscription) and the still images (a worker thread). A copy starts
// idle and shares nothing; the destructor stops both readers and waits.
class NESTORA_API CHmOrvelle : public CHmContentItem {
public:
    CHmOrvelle();
    CHmOrvelle(const CHmOrvelle& other);
    CHmOrvelle& operator=(const CHmOrvelle& other);
    ~CHmOrvelle() override;
    int FillProperty(HncCDSBaseObject* source) override;

    int StartGetFilmRollIndex(HM_TIME_POSITION* position);
    int StopGetFilmRollIndex();
    // A null position reads from the previous request's position.
    int GetFilmRollImageData(HM_TIME_POSITION* position, int count);
    int StopGetFilmRollImageData();
    int _NotifyGetFilmRollIndex(int state, HM_FILMROLLINDEX_INFO* info);

private:
    void FilmRollWorker(HM_TIME_POSITION position, int count);
    void StopWorker(); // under filmRollLock_
    // The passwords the server holds for the ids this object needs.
    std::vector<HM_PASSWORD_INFO> NeededPasswords();

    std::mutex filmRollLock_; // serialises the requests
    std::thread worker_;
    std::atomic<bool> stop_{false};
    HM_TIME_POSITION position_;
    int count_ = 0;
    CHmFilmRollIndexReader* indexReader_ = nullptr;
};
