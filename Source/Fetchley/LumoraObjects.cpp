// The object tree: shared node behaviour, containers, items, video items and
// servers, and the keeper of the servers of the current search.
#include "LumoraInternal.h"

#include "Nestora/HmMIMEType.h"
#include "Utility/LUnique.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <strings.h>
#include <typeinfo>

namespace Varnis {

ILLumoraObjectVisitor::~ILLumoraObjectVisitor() = default;
ILLumoraObject::~ILLumoraObject() = default;
ILLumoraContainer::~ILLumoraContainer() = default;
ILLumoraItem::~ILLumoraItem() = default;
ILLumoraVideoItem::~ILLumoraVideoItem() = default;
ILLumoraServer::~ILLumoraServer() = default;
LLumoraClientResult::LLumoraClientResult() = default;
LLumoraClientResult::~LLumoraClientResult() = default;

// ---- LumoraObject ---------------------------------------------------------

LumoraObject::LumoraObject(LumoraClientManager* owner, LumoraObject* parent)
    : owner_(owner), parent_(parent), original_(this)
{
}

// original_ comes from the source and is not set to this node. That link is what UpdateCopy and
// the keeper use to match a copy with its kept node.
LumoraObject::LumoraObject(const LumoraObject& other)
    : ILLumoraObject(other), owner_(other.owner_), parent_(other.parent_), title_(other.title_),
      original_(other.original_), status_(other.status_), password_(other.password_), updated_(other.updated_),
      expanded_(other.expanded_)
{
}

LumoraObject::~LumoraObject() = default;

// The node must have been made with new, and the caller must not touch it afterwards. Containers
// end their children this way as well.
void LumoraObject::Release() { delete this; }
void LumoraObject::Accept(ILLumoraObjectVisitor*) { }
ILLumoraObject* LumoraObject::GetParent() { return parent_; }
bool LumoraObject::IsUpdated() { return updated_; }
bool LumoraObject::IsExpanded() { return expanded_; }
const LString& LumoraObject::GetTitle() { return title_; }
ILLumoraObject* LumoraObject::GetOriginal() { return original_; }
int LumoraObject::GetStatus() { return status_; }
// 50 is the answer of nodes that take no password; containers and items override this and ask the
// manager.
int LumoraObject::SetPassword(const LString&) { return 50; }
const LString& LumoraObject::GetPassword() { return password_; }

LumoraObject* LumoraObject::getOriginalObject()
{
    if (!original_) throw NoSuchElementException("LumoraObject::getOriginalObject");
    return original_;
}

namespace {
// Applies a change to the node and then to its original. A missing original is no error here: the
// exception is swallowed and the change to the node itself stays.
template <typename Set> void OnBoth(LumoraObject* self, Set set)
{
    set(self);
    try {
        LumoraObject* original = self->getOriginalObject();
        if (original != self) set(original);
    } catch (...) {
    }
}
} // namespace

void LumoraObject::SetUpdated() { OnBoth(this, [](LumoraObject* o) { o->updated_ = true; }); }
void LumoraObject::ClearUpdated() { OnBoth(this, [](LumoraObject* o) { o->updated_ = false; }); }
// Must reach the original too: UpdateCopy writes the kept node's expanded_ into the copy, so a
// flag set on the copy alone would be lost at the next merge.
void LumoraObject::SetExpanded() { OnBoth(this, [](LumoraObject* o) { o->expanded_ = true; }); }
void LumoraObject::ClearExpanded() { OnBoth(this, [](LumoraObject* o) { o->expanded_ = false; }); }

// Climbs to the node without a parent and returns its original, so a copied node yields the kept
// server rather than the copy it came in.
LumoraObject* LumoraObject::GetServer() { return parent_ ? parent_->GetServer() : original_; }

LumoraObject* LumoraObject::Copy()
{
    auto* copy = new (std::nothrow) LumoraObject(*this);
    if (!copy) throw OutOfMemoryException("LumoraObject::Copy");
    return copy;
}

bool LumoraObject::UpdateCopy(LumoraObject* copy)
{
    // A copy of some other node is left untouched, as its fields have nothing to do with this one.
    if (!copy || copy->original_ != original_) return false;
    bool changed = false;
    if (copy->title_ != title_.GetString()) {
        copy->title_ = title_;
        changed = true;
    }
    if (copy->status_ != status_) {
        copy->status_ = status_;
        changed = true;
    }
    if (copy->password_ != password_.GetString()) {
        copy->password_ = password_;
        changed = true;
    }
    if (copy->expanded_ != expanded_) {
        copy->expanded_ = expanded_;
        changed = true;
    }
    // The copy's flag is sticky and also takes over this node's flag, while the result tells of
    // real differences alone. With equal fields, updated_ true here and false in the copy, the
    // copy becomes updated but false is returned.
    copy->updated_ = copy->updated_ || changed || updated_;
    return changed;
}

void LumoraObject::InitStatus(CHmContentBaseObject* content)
{
    // Without an owner there is no one to ask, and the status stays at 0.
    status_ = owner_ ? owner_->IsPasswordProtected(this, content) : 0;
}

int LumoraObject::TryPassword(const LString& password, int (*apply)(LumoraObject*, const LString&))
{
    // The new status and password are in place before apply runs, because apply hands this node to
    // the manager. If apply fails, the old status returns but the password becomes empty, not the
    // one held before.
    const int oldStatus = status_;
    status_ = 1;
    password_ = password;
    const int result = apply(this, password);
    if (result != 0) {
        password_ = LString();
        status_ = oldStatus;
    }
    return result;
}

bool LumoraObject::ReadTextProperty(const CHmContentBaseObject* content, const char16_t* name, unsigned index,
                                    LString& value)
{
    if (!content) return false;
    try {
        HmWString text;
        // The library reports success as 0. value is assigned only after that, so a failed read
        // leaves it alone.
        if (content->GetPropertyByNameAndIndex(name, index, &text) != 0) return false;
        value = LString(text.c_str());
        return true;
    } catch (...) {
        return false;
    }
}

bool LumoraObject::ReadNumberProperty(const CHmContentBaseObject* content, const char16_t* name, unsigned index,
                                      std::uint32_t& value)
{
    LString text;
    if (!ReadTextProperty(content, name, index, text)) return false;
    // A number too large for 32 bits reads as the largest (a server's
    // nonsense must not wrap into a plausible value).
    std::uint64_t number = 0;
    // Reads leading digits and stops at the first other character: "12abc" gives 12, and "abc" or
    // an empty text gives 0 with a true result. "5000000000" stops at 4294967295; since number
    // never exceeds that, the product fits in 64 bits.
    for (const char16_t* p = text.GetString(); *p >= u'0' && *p <= u'9'; ++p)
        number = std::min<std::uint64_t>(number * 10 + static_cast<std::uint64_t>(*p - u'0'), UINT32_MAX);
    value = static_cast<std::uint32_t>(number);
    return true;
}

bool LumoraObject::ReadLongProperty(const CHmContentBaseObject* content, const char16_t* name, unsigned index,
                                    std::int64_t& value)
{
    LString text;
    if (!ReadTextProperty(content, name, index, text)) return false;
    // An empty property counts as a successful read of 0. strtoll ignores what follows the digits
    // and clamps values beyond 64 bits.
    value = text.GetLength() == 0 ? 0 : std::strtoll(text.GetMBCSString(), nullptr, 10);
    return true;
}

bool LumoraObject::ReadMimeType(const CHmContentBaseObject* content, unsigned resourceIndex, LString& result)
{
    // Emptied first, so that after a failure the caller does not see the type of an earlier
    // resource.
    result = LString();
    LString info;
    if (!ReadTextProperty(content, u"res@protocolInfo", resourceIndex, info)) return false;
    try {
        CHmProtocolInfo protocol;
        if (protocol.SetProtocolInfo(info.GetString()) != 0) return false;
        CHmMIMEType mime;
        if (protocol.GetMIMETypeValue(&mime) != 0) return false;
        HmWString type;
        if (mime.GetTopLevelAndSubType(&type) != 0) return false;
        result = LString(type.c_str());
        return true;
    } catch (...) {
        return false;
    }
}

bool LumoraObject::ParseTimeText(const char* text, int& milliseconds)
{
    if (!text || !*text) return false;
    int hours = 0, minutes = 0, seconds = 0, fraction = 0;
    // All four parts are required, so "01:02:03" is refused while "01:02:03.004" gives 3600000 +
    // 120000 + 3000 + 4 = 3723004. The field widths keep the sum far below the limit of an int.
    // milliseconds is not touched on failure.
    if (std::sscanf(text, "%2d:%2d:%2d.%3d", &hours, &minutes, &seconds, &fraction) != 4) return false;
    milliseconds = hours * 3600000 + minutes * 60000 + seconds * 1000 + fraction;
    return true;
}

LString LumoraObject::ReadTitle(const CHmContentBaseObject* content)
{
    if (!content) return LString();
    try {
        HmWString text;
        if (content->GetPropertyByName(u"dc:title", &text) == 0) return LString(text.c_str());
    } catch (...) {
    }
    // Reached when the property is missing or the library throws; the node then simply has an
    // empty title.
    return LString();
}

// ---- LumoraContainer ------------------------------------------------------

LumoraContainer::LumoraContainer(LumoraClientManager* owner, CHmContentBaseObject* content, LumoraObject* parent,
                                 bool root)
    : LumoraObject(owner, parent), content_(content), root_(root)
{
    title_ = ReadTitle(content);
    // Comes last because it hands this node to the manager: content_, root_ and title_ are set by
    // then.
    InitStatus(content);
}

LumoraContainer::LumoraContainer(const LumoraContainer& other)
    : ILLumoraObject(other), ILLumoraContainer(other), LumoraObject(other), content_(other.content_),
      root_(other.root_)
{
    // With the room reserved, Append's push_back cannot fail for lack of memory and lose the child
    // that was just copied.
    children_.reserve(other.children_.size());
    try {
        // IdOf(nullptr) yields an empty key, which makes Append skip the index.
        for (LumoraObject* child : other.children_) Append(child->Copy(), IdOf(nullptr));
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the children
        // copied so far have to be released here.
        for (LumoraObject* child : children_) child->Release();
        throw;
    }
}

LumoraContainer::~LumoraContainer()
{
    for (LumoraObject* child : children_) child->Release();
    for (LumoraObject* child : dropped_) child->Release();
}

// An empty result means that there is no content or that it gives no id. AddChild then falls back
// to comparing contents.
std::u16string LumoraContainer::IdOf(const CHmContentBaseObject* content)
{
    if (!content) return {};
    HmWString id;
    if (content->GetPropertyByNameAndIndex(u"@id", 0, &id) != 0) return {};
    return id.c_str();
}

void LumoraContainer::Append(LumoraObject* child, const std::u16string& key)
{
    children_.push_back(child);
    // Children without an id stay out of the index; they are in children_ alone. emplace keeps an
    // entry that is already there.
    if (!key.empty()) byId_.emplace(key, child);
}

int LumoraContainer::GetContents() { return owner_ ? owner_->GetContents(this) : -1; }
int LumoraContainer::GetNumberOfChildren() { return static_cast<int>(children_.size()); }

ILLumoraObject* LumoraContainer::GetChild(int index)
{
    if (children_.empty()) throw NoSuchElementException("LumoraObject::GetChild");
    // The cast turns a negative index into a huge one, -1 into 4294967295, so a single comparison
    // refuses both ends. An empty container has already thrown a different exception.
    if (static_cast<unsigned>(index) >= children_.size()) throw ArrayIndexOutOfBoundsException("LumoraObject::GetChild");
    return children_[static_cast<unsigned>(index)];
}

bool LumoraContainer::IsTunerContainer()
{
    HM_CONTENT_TYPE type{};
    if (!content_) return false;
    try {
        return content_->GetContentType(&type) == 0 && type == HM_CONTENT_ALL_VIDEO_TUNERS;
    } catch (...) {
        return false;
    }
}

void LumoraContainer::Accept(ILLumoraObjectVisitor* visitor)
{
    visitor->VisitContainer(this);
    // Depth first, each container before its children. The visitor must not add or remove children
    // here, since that would invalidate the loop's iterator.
    for (LumoraObject* child : children_) child->Accept(visitor);
}

void LumoraContainer::SetExpanded()
{
    LumoraObject::SetExpanded();
    // Opening the root also opens its server, and the server opens its root in turn. The check at
    // the start of LumoraServer::SetExpanded ends that circle.
    if (root_ && parent_) parent_->SetExpanded();
}

int LumoraContainer::SetPassword(const LString& password)
{
    // TryPassword takes a plain function pointer, so the lambda may capture nothing and gets the
    // node and the text as arguments.
    return TryPassword(password, [](LumoraObject* self, const LString& text) {
        auto* container = static_cast<LumoraContainer*>(self);
        return container->owner_ ? container->owner_->SetPassword(container, text) : 50;
    });
}

LumoraObject* LumoraContainer::Copy()
{
    LumoraContainer* copy = nullptr;
    try {
        copy = new LumoraContainer(*this);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("LumoraContainer::Copy");
    }
    return copy;
}

// Rebuilds the copy's child list in this container's order while reusing the copy's own nodes, so
// pointers a caller holds stay good. With children A, B, C here and copies of A, C and X there,
// the copy ends with its A, a new B and its C, and X goes to dropped_.
bool LumoraContainer::UpdateCopy(LumoraObject* target)
{
    auto* copy = dynamic_cast<LumoraContainer*>(target);
    if (!copy) return false;
    bool changed = LumoraObject::UpdateCopy(copy);
    // The copy's children by their original, so that a merge of n children
    // costs n look-ups rather than n scans.
    std::unordered_map<LumoraObject*, std::size_t> byOriginal;
    byOriginal.reserve(copy->children_.size());
    for (std::size_t i = 0; i < copy->children_.size(); ++i) {
        LumoraObject* original = copy->children_[i]->OriginalOrNull();
        // Copies without an original are left out; nothing can match them, so they end in dropped_
        // below.
        if (original) byOriginal.emplace(original, i);
    }
    // Marks by position which of the copy's children have been used, so none enters the merged
    // list twice and the rest can be found afterwards.
    std::vector<bool> taken(copy->children_.size(), false);
    std::vector<LumoraObject*> merged;
    merged.reserve(children_.size());
    for (LumoraObject* child : children_) {
        LumoraObject* original = child->OriginalOrNull();
        auto found = original ? byOriginal.find(original) : byOriginal.end();
        if (found == byOriginal.end() || taken[found->second]) {
            merged.push_back(child->Copy());
            changed = true;
        } else {
            LumoraObject* mine = copy->children_[found->second];
            // The operator |= always evaluates its right side. A short-circuiting || would skip
            // the merge of later children once one change had been seen.
            changed |= child->UpdateCopy(mine);
            merged.push_back(mine);
            taken[found->second] = true;
        }
    }
    for (std::size_t i = 0; i < copy->children_.size(); ++i)
        if (!taken[i]) {
            copy->dropped_.push_back(copy->children_[i]);
            changed = true;
        }
    // Done after the merged list is complete; until here the copy still lists its former children.
    copy->children_.swap(merged);
    // Old entries could name children that have just moved to dropped_.
    copy->byId_.clear();
    // Goes through OnBoth, so the original is marked as updated along with the copy.
    if (changed) copy->SetUpdated();
    return changed;
}

bool LumoraContainer::IsVideoItemContent(const CHmContentBaseObject* content)
{
    if (!content) return false;
    try {
        HM_CONTENT_TYPE type{};
        // The library's own type is enough. The codecs are looked at when it says something else
        // or cannot be read.
        if (content->GetContentType(&type) == 0 && type == HM_CONTENT_RECORDED_VIDEO) return true;
        int count = 0;
        if (content->GetNubmerOfPropertyByName(u"res@av:codec", &count) != 0) return false;
        for (int i = 0; i < count; ++i) {
            LString codec;
            if (!ReadTextProperty(content, u"res@av:codec", static_cast<unsigned>(i), codec)) continue;
            const int kind = LumoraVideoItem::CodecOf(codec);
            // Kinds 1 and 2 are MPEG1V and MPEG2V. A content whose only codec is MPEG4V, kind 3,
            // is therefore not taken for video unless its type said so. One matching resource is
            // enough.
            if (kind == 1 || kind == 2) return true;
        }
    } catch (...) {
    }
    return false;
}

template <typename Kind, typename Make>
void LumoraContainer::AddChild(CHmContentBaseObject* content, char16_t kind, Make make)
{
    // A child already present (same kind, same object id) stays as it is,
    // with its flags, password and children.
    std::u16string key = IdOf(content);
    if (!key.empty()) {
        // The kind letter keeps items and containers with equal ids apart: id 7 becomes "I7" for
        // an item and "C7" for a container.
        key.insert(key.begin(), kind);
        if (byId_.count(key)) return;
    } else {
        // No id to index by: compare the way the library compares objects.
        for (LumoraObject* child : children_) {
            auto* other = dynamic_cast<Kind*>(child);
            // Two null contents never count as equal, so a child without content is added each
            // time.
            if (other && other->Content() && content && *other->Content() == *content) return;
        }
    }
    Append(make(), key);
}

void LumoraContainer::AddItemChild(CHmContentBaseObject* content)
{
    // Plain and video items share the letter I, so an id listed as one of them is not added again
    // as the other.
    AddChild<LumoraItem>(content, u'I', [&]() -> LumoraObject* {
        if (IsVideoItemContent(content)) return new LumoraVideoItem(owner_, content, this);
        return new LumoraItem(owner_, content, this);
    });
}

void LumoraContainer::AddContainerChild(CHmContentBaseObject* content)
{
    AddChild<LumoraContainer>(content, u'C',
                              [&]() -> LumoraObject* { return new LumoraContainer(owner_, content, this, false); });
}

// ---- LumoraItem -----------------------------------------------------------

LumoraItem::LumoraItem(LumoraClientManager* owner, CHmContentBaseObject* content, LumoraObject* parent)
    : LumoraObject(owner, parent), content_(content)
{
    title_ = ReadTitle(content);
    LString dateTime;
    if (ReadTextProperty(content, u"av:dateTime", 0, dateTime) && dateTime.GetLength() > 0)
        recordingTime_ = ParseDateTime(dateTime.GetMBCSString());
    // Gives null, not an error, when the content is no CHmContentItem or is null.
    contentItem_ = dynamic_cast<CHmContentItem*>(content);
    InitStatus(content);
    if (content) {
        try {
            int count = 0;
            if (content->GetNubmerOfPropertyByName(u"res@av:allowedOperation", &count) == 0) {
                // Stops at the first resource that may be downloaded. One that cannot be asked
                // about is passed over, and the next is tried.
                for (int i = 0; i < count && !downloadable_; ++i) {
                    bool allowed = false;
                    if (content->IsDownloadingAllowed(static_cast<unsigned>(i), &allowed) != 0) continue;
                    downloadable_ = allowed;
                }
            }
        } catch (...) {
            // An exception from the library leaves the item not downloadable rather than failing
            // its construction.
            downloadable_ = false;
        }
    }
}

// The held file is duplicated because each item deletes its own. The content pointers are shared,
// as items do not delete those.
LumoraItem::LumoraItem(const LumoraItem& other)
    : ILLumoraObject(other), ILLumoraItem(other), LumoraObject(other), content_(other.content_),
      contentItem_(other.contentItem_), recordingTime_(other.recordingTime_),
      downloadedFile_(other.downloadedFile_ ? new LFile(*other.downloadedFile_) : nullptr),
      resourceIndex_(other.resourceIndex_), selected_(other.selected_), downloadable_(other.downloadable_)
{
}

LumoraItem::~LumoraItem() { delete downloadedFile_; }

int LumoraItem::ParseDateTime(const char* text)
{
    if (!text) return -1;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0;
    char zone[8] = {};
    // The zone is read into room for seven characters and the terminator; a
    // longer one is cut, which does not change the result.
    if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d.%3d%7s", &year, &month, &day, &hour, &minute, &second, &fraction,
                    zone) != 8)
        return -1;
    // The zone must be there to make eight parts but is not used. "2024-05-01T12:30:00.000+09:00"
    // is read as 12:30 local time, and the same text without "+09:00" gives -1.
    std::tm local{};
    // mktime counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime decide whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    return seconds == static_cast<std::time_t>(-1) ? -1 : static_cast<int>(seconds);
}

int LumoraItem::GetDuration()
{
    LString text;
    int milliseconds = 0;
    if (!ReadTextProperty(content_, u"res@duration", static_cast<unsigned>(resourceIndex_), text)) return 0;
    // A missing or malformed duration reads as 0, so 0 does not tell an unknown length from an
    // empty one.
    return ParseTimeText(text.GetMBCSString(), milliseconds) ? milliseconds : 0;
}

std::int64_t LumoraItem::GetSize()
{
    std::int64_t size = 0;
    return ReadLongProperty(content_, u"res@size", static_cast<unsigned>(resourceIndex_), size) ? size : 0;
}

bool LumoraItem::Select()
{
    selected_ = true;
    return true;
}

void LumoraItem::ClearSelectFlag()
{
    selected_ = false;
    // Sends the property reads back to resource 0 as well, so GetSize and GetDuration may answer
    // differently after the flag is cleared.
    resourceIndex_ = 0;
}

LFile* LumoraItem::GetDownloadedFile(int* resourceIndex)
{
    if (!downloadedFile_) return nullptr;
    // Written only when a file is held, so the caller's variable keeps its value when null is
    // returned.
    if (resourceIndex) *resourceIndex = resourceIndex_;
    return new LFile(*downloadedFile_);
}

void LumoraItem::ClearDownloadedFile()
{
    delete downloadedFile_;
    downloadedFile_ = nullptr;
    resourceIndex_ = 0;
}

int LumoraItem::Download(int resourceIndex)
{
    // A file already held for this resource is not fetched again; 1 tells the caller so. Another
    // index, or no file, goes on to the manager.
    if (resourceIndex == resourceIndex_ && downloadedFile_) return 1;
    // Written only when it changes: a repeat while the download of this
    // resource runs must not touch what its thread reads.
    if (resourceIndex_ != resourceIndex) resourceIndex_ = resourceIndex;
    return owner_ ? owner_->DownloadItem(resourceIndex, this) : -1;
}

bool LumoraItem::IsDownloadingAllowed(int resourceIndex)
{
    if (!content_) return false;
    try {
        bool allowed = false;
        return content_->IsDownloadingAllowed(static_cast<unsigned>(resourceIndex), &allowed) == 0 && allowed;
    } catch (...) {
        return false;
    }
}

void LumoraItem::SelectResource(int resourceIndex)
{
    selected_ = true;
    resourceIndex_ = resourceIndex;
}

// Both parts are needed: resourceIndex_ is 0 in a fresh item, and without the flag resource 0
// would seem selected.
bool LumoraItem::IsResourceSelected(int resourceIndex) { return resourceIndex == resourceIndex_ && selected_; }

void LumoraItem::Accept(ILLumoraObjectVisitor* visitor) { visitor->VisitItem(this); }

int LumoraItem::SetPassword(const LString& password)
{
    return TryPassword(password, [](LumoraObject* self, const LString& text) {
        auto* item = static_cast<LumoraItem*>(self);
        return item->owner_ ? item->owner_->SetPasswordAndPlay(item, text) : 50;
    });
}

LumoraObject* LumoraItem::Copy()
{
    try {
        return new LumoraItem(*this);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("LumoraItem::Copy");
    }
}

bool LumoraItem::UpdateCopy(LumoraObject* copy)
{
    if (!copy || copy->GetOriginal() != GetOriginal()) return false;
    // Title, status, password and the expanded and updated flags are merged. The copy's selection,
    // resource index and downloaded file stay as the caller left them.
    return LumoraObject::UpdateCopy(copy);
}

void LumoraItem::SetDownloadedFile(const LFile& file)
{
    // The new file is made before the old one is deleted: a throw leaves the item as it was, and
    // file may even refer to the one held now.
    auto* held = new LFile(file);
    delete downloadedFile_;
    downloadedFile_ = held;
}

// ---- LumoraVideoItem ------------------------------------------------------

LumoraFilmRollInfo::LumoraFilmRollInfo(const HM_FILMROLLINDEX_INFO& record)
    : time_(0), first_(record.values[1]), second_(record.values[2]), third_(record.values[3])
{
    // Parses into time_, which stays 0 on failure; the throw makes sure no such entry is used.
    // AddFilmRollIndex catches it.
    if (!LumoraObject::ParseTimeText(record.text, time_))
        throw IllegalArgumentException("LumoraFilmRollInfo::LumoraFilmRollInfo");
}

// 0 stands for any other text. IsVideoItemContent relies on the values 1 and 2, so they must
// change together.
int LumoraVideoItem::CodecOf(const LString& value)
{
    if (value == u"MPEG1V") return 1;
    if (value == u"MPEG2V") return 2;
    if (value == u"MPEG4V") return 3;
    return 0;
}

LumoraVideoItem::LumoraVideoItem(LumoraClientManager* owner, CHmContentBaseObject* content, LumoraObject* parent)
    : LumoraItem(owner, content, parent)
{
    LString text;
    // Always resource 0, so GetCodec does not follow a later selection, while IsMpeg2 reads the
    // resource chosen now.
    if (ReadTextProperty(content, u"res@av:codec", 0, text)) codec_ = CodecOf(text);
    if (ReadTextProperty(content, u"av:recordStatus", 0, text)) {
        const char* status = text.GetMBCSString();
        // Case is ignored here; a text that is none of the three leaves the status at 0.
        if (strcasecmp(status, "Timed") == 0) recordStatus_ = 1;
        else if (strcasecmp(status, "Recording") == 0) recordStatus_ = 2;
        else if (strcasecmp(status, "Recorded") == 0) recordStatus_ = 3;
    }
}

// The most derived class builds the virtual bases, so what LumoraItem's copy constructor passes to
// them has no effect here and the interfaces have to be named again.
LumoraVideoItem::LumoraVideoItem(const LumoraVideoItem& other)
    : ILLumoraObject(other), ILLumoraItem(other), ILLumoraVideoItem(other), LumoraItem(other),
      filmRoll_(other.filmRoll_), codec_(other.codec_), recordStatus_(other.recordStatus_)
{
}

LumoraVideoItem::~LumoraVideoItem() = default;

std::uint32_t LumoraVideoItem::Number(const char16_t* name)
{
    std::uint32_t value = 0;
    // 0 stands for a missing property too, and GetDvdSuitability treats a rate or GOP size of 0 as
    // unknown.
    return ReadNumberProperty(content_, name, static_cast<unsigned>(resourceIndex_), value) ? value : 0;
}

bool LumoraVideoItem::IsMpeg2()
{
    LString codec;
    return ReadTextProperty(content_, u"res@av:codec", static_cast<unsigned>(resourceIndex_), codec) &&
           codec == u"MPEG2V";
}

bool LumoraVideoItem::IsMpeg2Ts()
{
    LString mime;
    return ReadMimeType(content_, static_cast<unsigned>(resourceIndex_), mime) &&
           strcasecmp(mime.GetMBCSString(), "video/x-mp2t") == 0;
}

namespace {
int BitsPerSecond(std::uint32_t bytesPerSecond)
{
    // Multiplies in 64 bits and clamps: 1000000 gives 8000000, while 300000000 would give
    // 2400000000 and becomes 2147483647 instead of turning negative.
    return static_cast<int>(std::min<std::uint64_t>(std::uint64_t{bytesPerSecond} * 8, INT32_MAX));
}
} // namespace

int LumoraVideoItem::GetBitrate() { return BitsPerSecond(Number(u"res@bitrate")); }
int LumoraVideoItem::GetMaxBitrate() { return BitsPerSecond(Number(u"res@av:maxBitrate")); }
int LumoraVideoItem::GetGopSize() { return static_cast<int>(Number(u"res@av:videoGOP")); }

int LumoraVideoItem::GetFrameRate()
{
    LString rate;
    if (!ReadTextProperty(content_, u"res@av:videoFrameRate", static_cast<unsigned>(resourceIndex_), rate)) return 0;
    // Matched as text, so another spelling of the same rate, such as "25.0", gives 0.
    if (rate == u"29.97") return 1;
    if (rate == u"25") return 2;
    return 0;
}

int LumoraVideoItem::GetBitrateMode()
{
    LString mode;
    // A missing property is unknown, 2, but an empty one counts as constant, 0.
    if (!ReadTextProperty(content_, u"res@av:bitrateMode", static_cast<unsigned>(resourceIndex_), mode)) return 2;
    if (mode.GetLength() == 0 || mode == u"CBR") return 0;
    if (mode == u"VBR") return 1;
    return 2;
}

// Answers 1 when the known figures fit, 2 when one exceeds its limit and 0 when it cannot be told.
// At 1000000 bytes per second, constant rate and a GOP of 16, system 1 gets 1, system 2 gets 2 and
// any other value 0.
int LumoraVideoItem::GetDvdSuitability(int videoSystem)
{
    constexpr int kMaxRate = 9800000;
    if (!IsMpeg2()) return 0;
    // A transport stream is judged by a program-wide setting alone; its rates and GOP size are not
    // looked at.
    if (IsMpeg2Ts()) return LUnique::GetInstance()->ShouldDownloadMpeg2TsFile() ? 1 : 2;
    int result = 1;
    const int rate = GetBitrate();
    // An unknown rate lowers the answer but does not end the checks: a later figure above its
    // limit can still make it 2.
    if (rate == 0) result = 0;
    else if (rate > kMaxRate) return 2;
    const int mode = GetBitrateMode();
    if (mode == 2) {
        result = 0;
    } else if (mode == 1) {
        // The maximum matters for a variable rate only, where the plain rate does not show the
        // peaks.
        const int maximum = GetMaxBitrate();
        if (maximum == 0) result = 0;
        else if (maximum > kMaxRate) return 2;
    }
    const int gop = GetGopSize();
    // Without a GOP size the verdict rests on the rates.
    if (gop == 0) return result;
    if (videoSystem == 1) return gop > 18 ? 2 : result;
    if (videoSystem == 2) return gop > 15 ? 2 : result;
    // The system is not given as 1 or 2 here. Above 18 the GOP fails both limits; from 16 to 18 it
    // fits system 1 but not system 2, so the answer is open.
    if (gop > 18) return 2;
    if (gop > 15) return 0;
    return result;
}

ILLumoraFilmRollInfo* LumoraVideoItem::GetFilmRollIndex(int index)
{
    // at() throws std::out_of_range for a bad index; a negative one becomes huge in the cast and
    // is caught the same way.
    return &filmRoll_.at(static_cast<std::size_t>(index));
}

void LumoraVideoItem::Accept(ILLumoraObjectVisitor* visitor) { visitor->VisitVideoItem(this); }

LumoraObject* LumoraVideoItem::Copy()
{
    try {
        return new LumoraVideoItem(*this);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("LumoraItem::Copy");
    }
}

void LumoraVideoItem::AddFilmRollIndex(const HM_FILMROLLINDEX_INFO& record)
{
    try {
        // A record whose time cannot be parsed is dropped and the list stays as it was, so the
        // count may be lower than the number of records received.
        filmRoll_.emplace_back(record);
    } catch (...) {
    }
}

// ---- LumoraServer ---------------------------------------------------------

LumoraServer::LumoraServer(LumoraClientManager* owner, const HM_SERVER_INFO& info)
    : LumoraObject(owner, nullptr), udn_(info.udn.c_str()),
      kind_(info.protocolVersion == 0 ? 2 : (info.makerServer ? 0 : 1)), local_(info.localMachine),
      version_(info.protocolVersion)
{
    title_ = LString(info.friendlyName.c_str());
}

LumoraServer::LumoraServer(const LumoraServer& other)
    : ILLumoraObject(other), ILLumoraServer(other), LumoraObject(other), udn_(other.udn_), kind_(other.kind_),
      local_(other.local_), version_(other.version_), hmServer_(other.hmServer_)
{
    // Copies the whole tree below the server. The cast holds because LumoraContainer::Copy creates
    // a LumoraContainer.
    if (other.root_) root_ = static_cast<LumoraContainer*>(other.root_->Copy());
}

LumoraServer::~LumoraServer() { delete root_; }

int LumoraServer::GetRootContainerContents() { return owner_ ? owner_->GetRootContainerContents(this) : -1; }
int LumoraServer::DownloadSelected() { return owner_ ? owner_->DownloadSelected(this) : -1; }
int LumoraServer::Cancel() { return owner_ ? owner_->CancelDownloadSelected(this) : -1; }

void LumoraServer::ClearSelectFlags()
{
    struct ClearSelectFlagsVisitor : ILLumoraObjectVisitor {
        void VisitItem(ILLumoraItem* item) override { item->ClearSelectFlag(); }
        // Needed besides VisitItem, because a video item's Accept calls this one instead.
        void VisitVideoItem(ILLumoraVideoItem* item) override { item->ClearSelectFlag(); }
    } visitor;
    // The user-interface thread clears the kept server's flags while the
    // library's notification thread adds children to its containers under
    // the keeper's monitor.
    if (!owner_) {
        Accept(&visitor);
        return;
    }
    SKSynchronized hold(owner_->Keeper());
    Accept(&visitor);
}

void LumoraServer::Accept(ILLumoraObjectVisitor* visitor)
{
    visitor->VisitServer(this);
    // The root is missing until the server is attached; the visitor then sees the server alone.
    if (root_) root_->Accept(visitor);
}

void LumoraServer::SetExpanded()
{
    // Ends the mutual call with the root container: the flag is set below before root_ is opened,
    // so when the root calls back, the server returns here at once.
    if (expanded_) return;
    LumoraObject::SetExpanded();
    if (root_) root_->SetExpanded();
}

int LumoraServer::SetPassword(const LString&) { return 50; }

LumoraObject* LumoraServer::Copy()
{
    try {
        return new LumoraServer(*this);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("LumoraServer::Copy");
    }
}

bool LumoraServer::UpdateCopy(LumoraObject* target)
{
    // The cast to a reference throws std::bad_cast when the target is no server, unlike the
    // containers, which answer false.
    auto& copy = dynamic_cast<LumoraServer&>(*target);
    const bool changed = LumoraObject::UpdateCopy(&copy);
    if (!root_ && !copy.root_) return changed;
    if (root_ && copy.root_) return root_->UpdateCopy(copy.root_);
    if (root_) {
        // The kept server got its root after the copy was made, so the copy receives the whole
        // tree at once.
        copy.root_ = static_cast<LumoraContainer*>(root_->Copy());
        return copy.root_ != nullptr;
    }
    // The copy has a root that the kept server lacks. Deleting it ends its nodes, so pointers into
    // that tree must not be used after the merge.
    delete copy.root_;
    copy.root_ = nullptr;
    return true;
}

IHmMediaServer* LumoraServer::GetHmServer()
{
    // A copy made before Attach has no library server of its own; it takes the original's on first
    // use and keeps it. The original does not ask itself.
    if (!hmServer_ && original_ && original_ != this) hmServer_ = static_cast<LumoraServer*>(original_)->hmServer_;
    return hmServer_;
}

bool LumoraServer::Attach(IHmMediaServer* server)
{
    // A server is attached once; a later call returns false and changes nothing.
    if (GetHmServer() || !original_ || !server) return false;
    CHmContentBaseObject* content = nullptr;
    // Without a root content nothing is stored, so attaching can be tried again.
    if (server->GetRootContainer(&content) == 0 && content) {
        root_ = new LumoraContainer(owner_, content, this, true);
        // Stored in the original as well, so that copies made earlier find it through GetHmServer.
        // For a kept server both writes go to the same object.
        static_cast<LumoraServer*>(original_)->hmServer_ = server;
        hmServer_ = server;
    }
    return hmServer_ != nullptr;
}

int LumoraServer::SetContentNotifyCallback(HmGetContentNotifyFunc function, void* context)
{
    IHmMediaServer* server = GetHmServer();
    // -1 means that the server is not attached yet; any other value is the library's own answer.
    // The three requests below follow the same rule.
    return server ? server->SetCallBackFuncForGetContentNotify(function, context) : -1;
}

int LumoraServer::SetCallbackForFilmRollIndex(HmFilmRollIndexFunc function, void* context)
{
    IHmMediaServer* server = GetHmServer();
    return server ? server->SetCallbackForFilmRollIndex(function, context) : -1;
}

int LumoraServer::FindChildContents(CHmContentBaseObject* parent)
{
    IHmMediaServer* server = GetHmServer();
    return server ? server->FindChildContents(parent, 10, 0, nullptr, nullptr, 0) : -1;
}

int LumoraServer::PauseFindChildContents(CHmContentBaseObject* parent)
{
    IHmMediaServer* server = GetHmServer();
    return server ? server->PauseFindChildContents(parent) : -1;
}

// ---- LumoraObjectsKeeper --------------------------------------------------

LumoraObjectsKeeper::~LumoraObjectsKeeper() = default;

// Returns the kept server itself, not a copy, and null when it could not be made. A UDN seen again
// returns the server already kept, with its old title.
LumoraServer* LumoraObjectsKeeper::AddServer(const HM_SERVER_INFO& info)
{
    SKSynchronized hold(this);
    for (LumoraServer* server : servers_)
        if (server->GetUDN() == info.udn.c_str()) return server;
    try {
        auto* server = new LumoraServer(owner_, info);
        // With servers A, local L and B reported in that order, the list becomes L, A, B.
        if (info.localMachine) servers_.push_front(server);
        else servers_.push_back(server);
        return server;
    } catch (...) {
        return nullptr;
    }
}

LumoraServer* LumoraObjectsKeeper::FindServer(ILLumoraObject* object)
{
    SKSynchronized hold(this);
    // Compares with the originals, so the caller passes what GetOriginal returned; the address of
    // a copy matches nothing. The copy is made under the monitor, as another thread may be adding
    // children.
    for (LumoraServer* server : servers_)
        if (static_cast<ILLumoraObject*>(server->OriginalOrNull()) == object && object)
            return static_cast<LumoraServer*>(server->Copy());
    return nullptr;
}

int LumoraObjectsKeeper::GetNumberOfServers()
{
    SKSynchronized hold(this);
    return static_cast<int>(servers_.size());
}

LumoraServer* LumoraObjectsKeeper::GetServerAt(int index)
{
    SKSynchronized hold(this);
    if (servers_.empty()) throw NoSuchElementException("LumoraObject::GetChild");
    // The list may have changed since GetNumberOfServers was called, so an index that was good
    // then can throw here.
    if (static_cast<unsigned>(index) >= servers_.size()) throw ArrayIndexOutOfBoundsException("LumoraObject::GetChild");
    return static_cast<LumoraServer*>(servers_[static_cast<unsigned>(index)]->Copy());
}

LumoraServer* LumoraObjectsKeeper::KeptServerOf(LumoraObject* object)
{
    if (!object) return nullptr;
    // Accepts a kept server or a copy of one, since both carry the same original. The caller must
    // hold the monitor while it uses the result.
    LumoraObject* original = object->OriginalOrNull();
    for (LumoraServer* server : servers_)
        if (server->OriginalOrNull() == original) return server;
    return nullptr;
}

bool LumoraObjectsKeeper::UpdateServer(ILLumoraServer* copy)
{
    auto& server = dynamic_cast<LumoraServer&>(*copy);
    SKSynchronized hold(this);
    LumoraServer* kept = KeptServerOf(&server);
    // Merges the kept tree into the caller's copy. False also comes back when the server is no
    // longer kept, and the copy then stays as it was.
    return kept ? kept->UpdateCopy(&server) : false;
}

bool LumoraObjectsKeeper::AttachServer(LumoraObject* object, IHmMediaServer* server)
{
    SKSynchronized hold(this);
    LumoraServer* kept = KeptServerOf(object);
    return kept ? kept->Attach(server) : false;
}

bool LumoraObjectsKeeper::AddChildren(LumoraServer* server, LumoraContainer* container,
                                      const HM_GETCONTENTS_RESULT_INFO& record)
{
    SKSynchronized hold(this);
    // The browse may run for a copy of the server: the kept one is filled.
    LumoraServer* kept = KeptServerOf(server);
    IHmMediaServer* library = kept ? kept->GetHmServer() : nullptr;
    if (!library) return false;
    // Goes to the original container, because only that one has the index of ids that keeps
    // children from being listed twice. The caller's copies get the new children at the next
    // UpdateServer.
    auto* target = container->OriginalOrNull() ? static_cast<LumoraContainer*>(container->OriginalOrNull()) : container;
    const std::uint32_t so = record.fetchedCount;
    // Caps the page at the total, so that so - now cannot wrap: 5 returned of 3 fetched counts as
    // 3.
    const std::uint32_t now = record.returnedCount > so ? so : record.returnedCount;
    // Takes just the newest page, which lies at the end of what was fetched: with 30 fetched and
    // 10 returned, indexes 20 to 29.
    for (std::uint32_t index = so - now; index < so; ++index) {
        CHmContentBaseObject* child = nullptr;
        // A child that cannot be had is skipped and the rest of the page is still added.
        if (library->GetChildContentByIndex(target->Content(), index, &child) != 0 || !child) continue;
        bool isContainer = false;
        // When the library cannot say whether the child is a container, it is added as an item.
        if (child->IsContainer(&isContainer) == 0 && isContainer) target->AddContainerChild(child);
        else target->AddItemChild(child);
    }
    return true;
}

void LumoraObjectsKeeper::ClearServers()
{
    SKSynchronized hold(this);
    // Deletes the kept trees. Copies handed out before still hold original_ and parent_ pointers
    // into them, so nothing may be reached through those afterwards.
    for (LumoraServer* server : servers_) delete server;
    servers_.clear();
}

} // namespace Varnis
