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

// A container. Walking its children (FindChildContents and the operations
// around it), sort and upload are the media server object's work; a
// container that no server object drives answers them with 1.
class NESTORA_API CHmContentContainer : public CHmContentBaseObject {
public:
    CHmContentContainer();
    CHmContentContainer(const CHmContentContainer& other);
    CHmContentContainer& operator=(const CHmContentContainer& other);
    ~CHmContentContainer() override;
    int FillProperty(HncCDSBaseObject* source) override;
    NESTORA_CHILDLESS_OPERATIONS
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
NESTORA_TYPED_CLASS(CHmOrvelle, CHmContentItem);
NESTORA_TYPED_CLASS(CHmChannel, CHmContentItem);
NESTORA_TYPED_CLASS(CHmMusicPlaylist, CHmContentContainer);
NESTORA_TYPED_CLASS(CHmMusicPlaylistFolder, CHmContentContainer);
NESTORA_TYPED_CLASS(CHmPhotoAlbum, CHmContentContainer);
NESTORA_TYPED_CLASS(CHmVideoCabinet, CHmContentContainer);
NESTORA_TYPED_CLASS(CHmRootContainer, CHmContentContainer);
NESTORA_TYPED_CLASS(CHmSearchResult, CHmContentContainer);
NESTORA_TYPED_CLASS(CHmAllSearchResult, CHmContentContainer);
NESTORA_TYPED_CLASS(CHmTuner, CHmContentContainer);

#undef NESTORA_TYPED_CLASS
