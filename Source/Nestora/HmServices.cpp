// What a media server offers as a whole: waking it over the network, the
// passwords the user typed (read passwords per object id, one write
// password), and the film-roll operations of its recordings.
#include "HmContentClasses.h"
#include "HmFilmRoll.h"
#include "HmMediaServer.h"
#include "HmWakeOnLan.h"

#include "Base/Utf8.h"

#include <cstring>

namespace {

// Answers the calls made on a whole media server, largely by turning the caller's object into the
// server's own through GetEntityContent and passing the request on to it. The passwords live here
// under passwordLock_: one per object id in passwords_, and a single write password. Operations
// that change content take a copy of the write password along and wipe it when the call returns,
// while the change itself runs on a thread of the content object. Film-roll calls pass through
// KnownRecording, which admits recorded videos alone.
constexpr std::size_t kMaxPasswordBytes = 20;

// The limit counts bytes, not characters: 20 bytes pass and 21 do not, so a password with
// multi-byte characters reaches it sooner. Null passes, since it asks for the password to be
// removed.
bool TooLong(const char* password) { return password && std::strlen(password) > kMaxPasswordBytes; }

// Gives the key under which passwords_ is kept. IsPasswordAlreadySet converts its id with the same
// call and arguments, and the two have to stay alike or a stored password would not be found.
std::string NarrowId(const HmWString& id) { return Discaro::Text::Utf16ToUtf8(std::u16string_view(id.c_str(), id.size()), U'?'); }

} // namespace

int CHmMediaServer::WakeOnLAN()
{
    if (IsActive()) return HM_ALREADY_ACTIVE;
    std::vector<unsigned char> address;
    {
        // The address is copied under the lock, so that the packet is sent without holding it and
        // a new address set meanwhile cannot change the bytes in use.
        std::lock_guard lock(identityLock_);
        address = hardwareAddress_;
    }
    return HmSendWakeOnLan(address.data(), address.size());
}

// ---- passwords ---------------------------------------------------------------

int CHmMediaServer::SetPassword(CHmContentBaseObject* object, const char* password)
{
    if (TooLong(password)) return HM_PASSWORD_TOO_LONG;
    CHmContentBaseObject* own = nullptr;
    // The id comes from the server's own object and not from the caller's, so an object the server
    // does not know is refused before anything is stored.
    if (GetEntityContent(object, &own) != HM_OK) return HM_FAILED;
    HmWString id;
    if (own->GetPropertyByName(u"@id", &id) != HM_OK) return HM_FAILED;
    const std::string key = NarrowId(id);
    std::lock_guard lock(passwordLock_);
    // Null removes the entry, and removing one that is not there still gives HM_OK. An empty
    // password is stored like any other, so IsPasswordProtected then answers 3 for a protected
    // object.
    if (password) {
        std::string& stored = passwords_[key];
        // The old text is overwritten before the assignment, which may move to new memory or write
        // a shorter text and so leave old characters behind.
        explicit_bzero(stored.data(), stored.size());
        stored = password;
    } else if (auto found = passwords_.find(key); found != passwords_.end()) {
        explicit_bzero(found->second.data(), found->second.size());
        passwords_.erase(found);
    }
    return HM_OK;
}

int CHmMediaServer::GetPassword(CHmContentBaseObject* object, HM_PASSWORD_INFO* info, int* count)
{
    CHmContentBaseObject* own = nullptr;
    if (GetEntityContent(object, &own) != HM_OK) return HM_FAILED;
    return own->GetPassword(info, count);
}

int CHmMediaServer::IsPasswordProtected(CHmContentBaseObject* object, int* out)
{
    if (!out) return HM_FAILED;
    CHmContentBaseObject* own = nullptr;
    if (GetEntityContent(object, &own) != HM_OK) return HM_FAILED;
    int state = 0;
    if (const int code = own->IsPasswordProtected(&state); code != HM_OK) return code;
    // State 1 is refined below by what is stored here: 3 if a password is held for the id, 1 if
    // none is. Other states go to the caller unchanged.
    if (state != 1) {
        *out = state;
        return HM_OK;
    }
    HmWString id;
    if (own->GetPropertyByName(u"@id", &id) != HM_OK) return HM_FAILED;
    std::lock_guard lock(passwordLock_);
    *out = passwords_.count(NarrowId(id)) ? 3 : 1;
    return HM_OK;
}

int CHmMediaServer::IsWritePasswordProtected(int* out)
{
    if (!out) return HM_FAILED;
    *out = 1;
    // out already holds 1 at this point, so a caller that looks at the value despite
    // HM_SERVER_NOT_ACTIVE sees the server as protected.
    if (!IsActive() || !root_) return HM_SERVER_NOT_ACTIVE;
    HmWString kinds;
    // A root without the property counts as not write-protected: the answer is 0 with HM_OK, not
    // an error. Where the property exists, the answer depends on whether its text contains
    // writeDB.
    if (root_->GetPropertyByName(u"av:passwordProtection", &kinds) != HM_OK) {
        *out = 0;
        return HM_OK;
    }
    *out = std::u16string_view(kinds.c_str(), kinds.size()).find(u"writeDB") != std::u16string_view::npos ? 1 : 0;
    return HM_OK;
}

int CHmMediaServer::SetWritePassword(const char* password)
{
    if (TooLong(password)) return HM_PASSWORD_TOO_LONG;
    std::lock_guard lock(passwordLock_);
    // Wiped over its full length first, as assigning a shorter password would leave the tail of
    // the old one in memory. After a null or empty password ChangePasswords adds no write entry to
    // a request.
    explicit_bzero(writePassword_.data(), writePassword_.size());
    writePassword_ = password ? password : "";
    return HM_OK;
}

int CHmMediaServer::IsPasswordAlreadySet(const char16_t* id, bool* out)
{
    if (!id || !out) return HM_FAILED;
    // Fetching the password is itself the test, so the copy is wiped again whether it was found or
    // not.
    std::string password;
    *out = _GetPasswordByID(Discaro::Text::Utf16ToUtf8(id, U'?').c_str(), &password) == HM_OK;
    explicit_bzero(password.data(), password.size());
    return HM_OK;
}

int CHmMediaServer::_GetWritePassword(std::string* out)
{
    if (!out) return HM_FAILED;
    // Hands out a copy taken under the lock. Wiping it is the caller's duty; the operations below
    // leave that to WritePassword.
    std::lock_guard lock(passwordLock_);
    *out = writePassword_;
    return HM_OK;
}

// ---- film rolls ----------------------------------------------------------------

int CHmMediaServer::KnownRecording(CHmContentBaseObject* object, CHmOrvelle** out)
{
    CHmContentBaseObject* own = nullptr;
    HM_CONTENT_TYPE type = HM_CONTENT_ITEM;
    // Both the content type and, below, the class have to fit. A failed cast sets the caller's
    // pointer to null and returns HM_FAILED, while a failure here leaves it untouched, so callers
    // must go by the result code.
    if (GetEntityContent(object, &own) != HM_OK || own->GetContentType(&type) != HM_OK ||
        type != HM_CONTENT_RECORDED_VIDEO)
        return HM_FAILED;
    *out = dynamic_cast<CHmOrvelle*>(own);
    return *out ? HM_OK : HM_FAILED;
}

int CHmMediaServer::StartGetFilmRollIndex(CHmContentBaseObject* object, HM_TIME_POSITION* position)
{
    CHmOrvelle* recording = nullptr;
    return KnownRecording(object, &recording) == HM_OK ? recording->StartGetFilmRollIndex(position) : HM_FAILED;
}

int CHmMediaServer::StopGetFilmRollIndex(CHmContentBaseObject* object)
{
    CHmOrvelle* recording = nullptr;
    return KnownRecording(object, &recording) == HM_OK ? recording->StopGetFilmRollIndex() : HM_FAILED;
}

int CHmMediaServer::GetFilmRollImageData(CHmContentBaseObject* object, HM_TIME_POSITION* position, int count)
{
    CHmOrvelle* recording = nullptr;
    return KnownRecording(object, &recording) == HM_OK ? recording->GetFilmRollImageData(position, count) : HM_FAILED;
}

int CHmMediaServer::StopGetFilmRollImageData(CHmContentBaseObject* object)
{
    CHmOrvelle* recording = nullptr;
    return KnownRecording(object, &recording) == HM_OK ? recording->StopGetFilmRollImageData() : HM_FAILED;
}

// ---- uploads, changes, pictures and streaming of an object --------------------------

namespace {

// The write password as the content operations take it (none: empty),
// wiped when the request has been handed on.
struct WritePassword {
    // The string outlives the call it is passed to, because the destructor runs after the return
    // expression has been evaluated. A receiver that works on after returning needs its own copy,
    // which the content object's start functions take in their closures.
    std::string text;
    ~WritePassword() { explicit_bzero(text.data(), text.size()); }
};

} // namespace

int CHmMediaServer::PutContent(CHmContentBaseObject* container, const char16_t* title, const char* filePath,
                               const char16_t* upnpClass, int formatKind, HmChangeNotifyFunc fn, void* userData,
                               unsigned chunkSize, bool progress)
{
    CHmContentBaseObject* own = nullptr;
    if (GetEntityContent(container, &own) != HM_OK) return HM_FAILED;
    // The server may know the object without its being a container. The cast then gives null and
    // the upload is refused before the password is fetched.
    auto* target = dynamic_cast<CHmContentContainer*>(own);
    if (!target) return HM_FAILED;
    WritePassword password;
    _GetWritePassword(&password.text);
    return target->PutContent(title, filePath, upnpClass, formatKind, fn, userData, password.text.c_str(), chunkSize,
                              progress);
}

int CHmMediaServer::OverWriteItemBinary(CHmContentBaseObject* item, const char* localFile, int contentTypeIndex,
                                        HmChangeNotifyFunc fn, void* userData, unsigned chunkSize, bool progress)
{
    CHmContentBaseObject* own = nullptr;
    if (GetEntityContent(item, &own) != HM_OK) return HM_FAILED;
    WritePassword password;
    _GetWritePassword(&password.text);
    return own->OverWriteItemBinary(localFile, contentTypeIndex, fn, userData, password.text.c_str(), chunkSize,
                                    progress);
}

int CHmMediaServer::UpdateServerContentProperty(CHmContentBaseObject* object, const char16_t* name,
                                                const char16_t* currentValue, const char16_t* newValue,
                                                HmChangeNotifyFunc fn, void* userData)
{
    CHmContentBaseObject* own = nullptr;
    if (GetEntityContent(object, &own) != HM_OK) return HM_FAILED;
    WritePassword password;
    _GetWritePassword(&password.text);
    return own->UpdateServerContentProperty(name, currentValue, newValue, fn, userData, password.text.c_str());
}

int CHmMediaServer::DeleteServerContent(CHmContentBaseObject* object, HmChangeNotifyFunc fn, void* userData)
{
    CHmContentBaseObject* own = nullptr;
    if (GetEntityContent(object, &own) != HM_OK) return HM_FAILED;
    WritePassword password;
    _GetWritePassword(&password.text);
    return own->DeleteServerContent(fn, userData, password.text.c_str());
}

// The cancels and the picture operations: the server's own object's.
#define NESTORA_DISPATCH(Operation, Call)                                                                          \
    int CHmMediaServer::Operation(CHmContentBaseObject* object)                                                    \
    {                                                                                                              \
        CHmContentBaseObject* own = nullptr;                                                                       \
        return GetEntityContent(object, &own) == HM_OK ? own->Call() : HM_FAILED;                                  \
    }

// The first name is the server's method and the second the content object's. They are the same
// except for the last, where ClearBinaryImageData calls ClearBinaryImage. An object the lookup
// refuses gives HM_FAILED.
NESTORA_DISPATCH(CancelPutContent, CancelPutContent)
NESTORA_DISPATCH(CancelOverWriteItemBinary, CancelOverWriteItemBinary)
NESTORA_DISPATCH(CancelUpdateServerContentProperty, CancelUpdateServerContentProperty)
NESTORA_DISPATCH(CancelDeleteServerContent, CancelDeleteServerContent)
NESTORA_DISPATCH(ClearBinaryImageData, ClearBinaryImage)

#undef NESTORA_DISPATCH

int CHmMediaServer::GetBinaryImageDataWithTranslate(CHmContentBaseObject* object, const char16_t* name,
                                                    const HM_IMAGETRANSLATE_INFO* info, const char* filePath)
{
    CHmContentBaseObject* own = nullptr;
    if (GetEntityContent(object, &own) != HM_OK) return HM_FAILED;
    return own->GetBinaryImageDataWithTranslate(name, info, filePath, true);
}

int CHmMediaServer::GetTranslateResourceURL(CHmContentBaseObject* object, const char16_t* name,
                                            const HM_IMAGETRANSLATE_INFO* info)
{
    CHmContentBaseObject* own = nullptr;
    if (GetEntityContent(object, &own) != HM_OK) return HM_FAILED;
    // The same content call as in GetBinaryImageDataWithTranslate, told apart by the null path and
    // the false at the end.
    return own->GetBinaryImageDataWithTranslate(name, info, nullptr, false);
}

int CHmMediaServer::StreamingContent(CHmContentBaseObject* object, HmWString* subscriptionId)
{
    if (!object) return HM_FAILED;
    CHmContentBaseObject* own = object;
    // The result is ignored on purpose of the line before: own starts as the caller's object, so
    // one that the lookup does not replace is still streamed. The other operations refuse such an
    // object. StopStreamingContent works the same way, so that start and stop reach the same
    // object.
    GetEntityContent(object, &own);
    return own->StreamingContent(subscriptionId);
}

int CHmMediaServer::StopStreamingContent(CHmContentBaseObject* object)
{
    if (!object) return HM_FAILED;
    CHmContentBaseObject* own = object;
    GetEntityContent(object, &own);
    return own->StopStreamingContent();
}
