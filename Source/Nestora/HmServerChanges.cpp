// A content object's changes on the server, each on a worker thread of its
// own with its callback: the overwrite of an item's resource by a local
// file (POST to the resource's import address), the update of one property
// (UpdateObject) and the deletion (the maker's absolute destroy).
#include "HmContentBaseObject.h"
#include "HmContentServer.h"

#include "Base/Utf8.h"
#include "Tervaneuppc/HncCDSBaseObject.h"
#include "Tervaneuppc/HncContentDirectory.h"
#include "Tervaneuppc/HncPOSTContents.h"
#include "Tervaneuppc/HncPasswordSetting.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>

namespace {

// Change states (the object's own kState* names are its parent lookup's).
constexpr int kChangeDone = 0;
// Other states appear below as bare numbers: the status tables use several from 2 to 16,
// UploadWorker returns 2 and 6 directly, StateOf falls back on 4, and the results of Poll (18 and
// -1) pass through as they are. A new state has to stay clear of all of these.
constexpr int kChangeFailed = 1;
constexpr int kChangeRefusedPassword = 3;
constexpr int kChangeWriteFailed = 5;
constexpr int kChangeNoFile = 13;
constexpr int kChangeNoContentType = 14;
// The server has confirmed the deletion, but RemoveContent did not return HM_OK for the object on
// this side.
constexpr int kChangeRemovedOnlyThere = 17;
// Not an end state: it is reported from the middle of SendFile, while the change is still running,
// and just when the caller asked for progress. A callback has to tell it from the final report
// that follows.
constexpr int kChangeChunkSent = 19;

struct StatusRow {
    int status;
    int state;
};

// The state of a finished request by its status; otherwise for any status
// the table does not name.
int StateOf(int status, std::initializer_list<StatusRow> rows, int otherwise = 4)
{
    // The first matching row wins, so a status entered twice would keep the state of its earlier
    // row. UpdateState(109), for example, passes four rows and returns 7 from the fifth.
    for (const StatusRow& row : rows)
        if (row.status == status) return row.state;
    // UpdateState and DeleteState leave the fallback at 4, while UploadWorker passes
    // kChangeFailed, so the same unlisted status is reported as 4 by one operation and as 1 by
    // another.
    return otherwise;
}

// This table and the one of DeleteState agree except at their ends: 125 gives 12 here and falls
// back to 4 for a deletion, while 144 and 158 give 15 and 16 there and 4 here. A change to a
// shared row belongs in both if callers are to see the same state for it.
int UpdateState(int status)
{
    return StateOf(status, {{0, 0}, {106, 2}, {114, 2}, {38, 3}, {109, 7}, {119, 7}, {122, 7}, {138, 7}, {148, 7},
                            {110, 9}, {140, 10}, {136, 11}, {125, 12}});
}

// Status 0 has to keep mapping to kChangeDone, because DeleteWorker goes on to RemoveContent for
// that state alone.
int DeleteState(int status)
{
    return StateOf(status, {{0, 0}, {106, 2}, {114, 2}, {38, 3}, {109, 7}, {119, 7}, {122, 7}, {138, 7}, {148, 7},
                            {110, 9}, {140, 10}, {136, 11}, {144, 15}, {158, 16}});
}

// A property name the update may put between angle brackets: an XML name
// (with a namespace prefix), nothing that could open another element.
bool IsElementName(const std::u16string& name)
{
    // An empty name would leave TagValue with tags that name nothing.
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        const bool other = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u':';
        // Digits, hyphen, dot and colon pass from the second character on: dc:title is accepted,
        // 2title is not. A space, a slash or an angle bracket fails at any position. So does the @
        // of a name such as res@size, which means that attributes cannot be updated this way.
        if (!(letter || (i > 0 && other))) return false;
    }
    return true;
}

// Reads up to the first null character, so text must not be a null pointer. The single pass looks
// at source characters, never at its own output, so the ampersand of an inserted entity is not
// escaped a second time. Quotation marks stay as they are, which suits element text but not an
// attribute value.
std::u16string EscapeXmlText(const char16_t* text)
{
    std::u16string out;
    for (const char16_t* p = text; *p; ++p) {
        switch (*p) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        default: out += *p;
        }
    }
    return out;
}

// The element an update sends: the value XML-escaped, then its commas.
std::u16string TagValue(const std::u16string& name, const HmWString& value)
{
    // UpdateObject takes its tag values as comma-separated lists, so a bare comma inside the value
    // would be read as the start of another entry.
    const HmWString escaped = CHmContentBaseObject::EscapeCSVComma(HmWString(EscapeXmlText(value.c_str()).c_str()));
    // The name goes in unescaped, so it must have passed IsElementName first, as it does in
    // UpdateWorker.
    return u"<" + name + u">" + escaped.c_str() + u"</" + name + u">";
}

// The HTTP content type of an upload type ("http-get:*:image/jpeg:*" sends
// image/jpeg; any type, application/octet-stream).
std::u16string MimeOf(const HmWString& protocolInfo)
{
    const std::u16string text(protocolInfo.c_str(), protocolInfo.size());
    std::size_t start = 0;
    // Steps over two colons to stand at the third field. For http-get:*:image/jpeg:* start moves
    // from 0 to 9 to 11, and the text from 11 up to the next colon is image/jpeg. Text with fewer
    // than two colons leaves start at npos.
    for (int field = 0; field < 2 && start != std::u16string::npos; ++field) {
        start = text.find(u':', start);
        if (start != std::u16string::npos) ++start;
    }
    if (start == std::u16string::npos) return u"application/octet-stream";
    // When no colon follows the third field, the count computed from npos is huge and substr cuts
    // it at the end of the text, so a:b:image/png still yields image/png.
    const std::u16string mime = text.substr(start, text.find(u':', start) - start);
    return mime.empty() || mime == u"*" ? u"application/octet-stream" : mime;
}

// Sends a file of size bytes in chunks, looking at the worker's flags
// before each: 0 once sent and the upload ended, 3 for a refused password,
// 5 for another failed write, 1 for a failed read or end, 18 cancelled, -1
// stopped. With emptyLast a file of whole chunks ends with an empty chunk
// (counted, with nothing to send: the upload already holds its length).
int SendFile(FILE* file, uint64_t size, unsigned chunkSize, bool emptyLast, const CHmContentWorkers::Change& change,
             HncPOSTContents& upload, const std::function<void()>& chunkSent)
{
    std::vector<char> buffer(chunkSize);
    uint64_t sent = 0;
    for (;;) {
        // Without emptyLast the loop ends once the full size has gone out: 4096 bytes in chunks of
        // 1024 take four rounds and four calls of chunkSent. With emptyLast a fifth round reads
        // nothing and chunkSent runs five times. An empty file leaves here at once, but makes one
        // round with emptyLast.
        if (!emptyLast && sent == size) break;
        // A cancel or stop takes effect between two chunks. A Write already under way is not
        // interrupted, and the upload is then left without its WriteEnd.
        if (const int polled = change.Poll(); polled != 0) return polled;
        std::fill(buffer.begin(), buffer.end(), 0);
        const std::size_t count = std::fread(buffer.data(), 1, chunkSize, file);
        // A short count can simply mean the end of the file, so a read error has to be told apart
        // before the count is used.
        if (std::ferror(file)) return kChangeFailed;
        const hncStatus written = count ? upload.Write(buffer.data(), static_cast<unsigned>(count), nullptr) : HNC_OK;
        if (written == HNC_ERR_AUTHENTICATION) return kChangeRefusedPassword;
        if (written != HNC_OK) return kChangeWriteFailed;
        sent += count;
        chunkSent();
        // A short read ends the loop in both modes: 2500 bytes in chunks of 1000 go out as 1000,
        // 1000 and 500, with no empty chunk after them.
        if (count < chunkSize) break;
    }
    // The change counts as done once WriteEnd succeeds too. Whatever else WriteEnd returns becomes
    // kChangeFailed, so a password refused at this point is not reported as 3.
    return upload.WriteEnd() == HNC_OK ? kChangeDone : kChangeFailed;
}

// Runs on the worker's thread, and result lives on this call's stack: the callback has to copy
// what it wants to keep. With a null fn the change runs without reports.
void Report(HmChangeNotifyFunc fn, void* context, int state, CHmContentBaseObject* object, const HmWString& text)
{
    if (!fn) return;
    HM_PUT_OVERWRITE_CONTENT_RESULT result;
    result.state = state;
    result.content = object;
    result.text = text;
    fn(context, result);
}

// Starts a change worker unless one of its kind still runs.
template <typename Body> int StartChange(CHmContentWorkers::Change& change, Body body)
{
    // Held from the check to the new thread, so two starts at the same time cannot both find the
    // change idle; the second one sees running set.
    std::lock_guard lock(change.lock);
    // From the worker's own callback it cannot be waited for.
    if (change.running || (change.worker.joinable() && change.worker.get_id() == std::this_thread::get_id()))
        return HM_FAILED;
    // A worker clears running before its last callback, so this join may wait for that callback to
    // return. It cannot be left out: assigning to a std::thread that is still joinable terminates
    // the program.
    if (change.worker.joinable()) change.worker.join();
    // The flags are set before the thread exists. A cancel meant for the previous change must not
    // end the new one at its first Poll, and running must be true before the new worker can clear
    // it in its finish.
    change.cancel = false;
    change.stop = false;
    change.running = true;
    try {
        change.worker = std::thread(std::move(body));
    } catch (const std::system_error&) {
        // No worker exists that would clear the flag, and left set it would refuse later starts
        // for good.
        change.running = false;
        return HM_FAILED;
    }
    return HM_OK;
}

// Leaves a request and returns at once; the worker notices it at its next Poll. HM_OK therefore
// does not say that the change was prevented: a worker past its last Poll still completes and
// reports its real outcome.
int CancelChange(CHmContentWorkers::Change& change)
{
    std::lock_guard lock(change.lock);
    if (!change.running) return HM_FAILED;
    change.cancel = true;
    return HM_OK;
}

} // namespace

// Unlike a cancel, a stop gives the worker a negative state, for which its finish makes no report.
// A worker past its last Poll still finishes and reports before the join returns.
void CHmContentWorkers::Change::StopAndWait()
{
    std::lock_guard hold(lock);
    if (!worker.joinable()) return;
    stop = true;
    worker.join();
}

// A std::thread destroyed while joinable terminates the program, so the threads are joined here.
// The four changes are stopped one after the other; the image worker is given no stop flag here
// and is waited for until it ends.
CHmContentWorkers::~CHmContentWorkers()
{
    overwrite.StopAndWait();
    put.StopAndWait();
    update.StopAndWait();
    remove.StopAndWait();
    std::lock_guard hold(imageWorkerLock);
    if (imageWorker.joinable()) imageWorker.join();
}

// Gathers the read passwords stored for the ids in neededPasswords_ and adds the write password if
// there is one. An id without a stored password is passed over, not treated as a failure. False
// means that AddPassword refused an entry. With nothing to add, setting stays without entries and
// the workers skip SetPasswordInfo.
bool CHmContentBaseObject::ChangePasswords(const char* writePassword, HncPasswordSetting* setting)
{
    std::lock_guard lock(passwordLock_);
    for (const std::string& id : neededPasswords_) {
        std::string password;
        if (!server_ || server_->_GetPasswordByID(id.c_str(), &password) != HM_OK) continue;
        const hncStatus added = setting->AddPassword(HncPasswordSetting::Read, id.c_str(), password.c_str());
        // Wiped before the result is looked at, so that the early return below leaves no copy
        // behind either.
        explicit_bzero(password.data(), password.size());
        if (added != HNC_OK) return false;
    }
    return !(writePassword && *writePassword) ||
           setting->AddPassword(HncPasswordSetting::Write, "", writePassword) == HNC_OK;
}

// ---- overwrite ---------------------------------------------------------------------

int CHmContentBaseObject::OverWriteItemBinary(const char* localFile, int contentTypeIndex, HmChangeNotifyFunc fn,
                                              void* context, const char* writePassword, unsigned chunkSize,
                                              bool progress)
{
    // A chunk of nothing would never reach the end of the file.
    if (chunkSize == 0) return HM_FAILED;
    // The texts are copied into the closure because the caller's pointers may be gone by the time
    // the thread runs. HM_OK means that the worker was started; its failures arrive through fn.
    return StartChange(workers_.overwrite, [=, this, file = std::string(localFile ? localFile : ""),
                                            password = std::string(writePassword ? writePassword : "")] {
        OverwriteWorker(file, contentTypeIndex, fn, context, password, chunkSize, progress);
    });
}

int CHmContentBaseObject::CancelOverWriteItemBinary() { return CancelChange(workers_.overwrite); }

void CHmContentBaseObject::OverwriteWorker(std::string localFile, int contentTypeIndex, HmChangeNotifyFunc fn,
                                           void* context, std::string writePassword, unsigned chunkSize,
                                           bool progress)
{
    HmWString id;
    // The worker's way out on every path: wipe its copy of the password, free the change for the
    // next start, then report. The order matters, because the callback should already find the
    // change ended. A negative state, from a stop, is not reported. As id is captured by
    // reference, reports carry it once it has been read.
    auto finish = [&](int state) {
        explicit_bzero(writePassword.data(), writePassword.size());
        // Ended before its last word: the caller may start the next one.
        workers_.overwrite.running = false;
        if (state >= 0) Report(fn, context, state, this, id);
    };
    // Opened before the server is asked for anything, so a missing file costs no request.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(localFile.c_str(), "rb"), &std::fclose);
    if (!file) return finish(kChangeNoFile);
    HmWString contentType;
    if (_MakeContentMIMEType(contentTypeIndex, &contentType) != HM_OK) return finish(kChangeNoContentType);
    if (GetPropertyByName(u"@id", &id) != HM_OK) return finish(kChangeFailed);

    HncContentDirectory* directory = nullptr;
    if (!server_ || server_->GetNewContentDirectory(&directory) != HM_OK || !directory) return finish(kChangeFailed);
    // Takes ownership of the new proxy, which the many early returns below would otherwise leak.
    std::unique_ptr<HncContentDirectory> owned(directory);
    directory->DeleteAllItemsAndContainers();
    unsigned returned = 0, total = 0, update = 0;
    HncCDSBaseObject metadata;
    HncString importUri;
    // The address is asked of the server afresh for this one item, with a filter that names it. An
    // item that offers no res@importUri cannot be overwritten and ends as kChangeFailed.
    if (_Browse(directory, id.c_str(), u"BrowseMetadata", u"res@importUri", 0, 0, u"", &returned, &total, &update) !=
            HM_OK ||
        directory->GetObjectA(0, &metadata) != HNC_OK ||
        metadata.GetPropertyValue(u"res@importUri", 0, &importUri) != HNC_OK)
        return finish(kChangeFailed);

    if (std::fseek(file.get(), 0, SEEK_END) != 0) return finish(kChangeFailed);
    const long length = std::ftell(file.get());
    std::rewind(file.get());
    HncPOSTContents upload;
    HncPasswordSetting passwords;
    // A failed ftell returns -1, which has to be caught before the cast to uint64_t would turn it
    // into an enormous content length.
    if (length < 0 || upload.SetURL(importUri.c_str()) != HNC_OK ||
        upload.SetContentType(MimeOf(contentType).c_str()) != HNC_OK ||
        upload.SetContentLength(static_cast<uint64_t>(length)) != HNC_OK)
        return finish(kChangeFailed);
    if (!ChangePasswords(writePassword.c_str(), &passwords)) return finish(kChangeFailed);
    if (!passwords.Entries().empty() && upload.SetPasswordInfo(passwords) != HNC_OK) return finish(kChangeFailed);

    // Sent with emptyLast, unlike the upload further down, so a file of whole chunks brings one
    // progress report more than it has chunks.
    finish(SendFile(file.get(), static_cast<uint64_t>(length), chunkSize, true, workers_.overwrite, upload, [&] {
        if (progress) Report(fn, context, kChangeChunkSent, this, id);
    }));
}

// ---- property update ---------------------------------------------------------------

int CHmContentBaseObject::UpdateServerContentProperty(const char16_t* name, const char16_t* currentValue,
                                                      const char16_t* newValue, HmChangeNotifyFunc fn, void* context,
                                                      const char* writePassword)
{
    if (!name || !newValue) return HM_FAILED;
    return StartChange(workers_.update, [=, this, property = HmWString(name),
                                         current = HmWString(currentValue ? currentValue : u""),
                                         value = HmWString(newValue),
                                         password = std::string(writePassword ? writePassword : "")] {
        // The pointer is compared here but not followed: its text may be gone by now, which is why
        // current holds a copy. The comparison keeps a null current value apart from an empty one,
        // which look the same in the copy.
        UpdateWorker(property, currentValue != nullptr, current, value, fn, context, password);
    });
}

int CHmContentBaseObject::CancelUpdateServerContentProperty() { return CancelChange(workers_.update); }

void CHmContentBaseObject::UpdateWorker(HmWString name, bool hasCurrent, HmWString currentValue, HmWString newValue,
                                        HmChangeNotifyFunc fn, void* context, std::string writePassword)
{
    auto finish = [&](int state) {
        explicit_bzero(writePassword.data(), writePassword.size());
        workers_.update.running = false;
        if (state >= 0) Report(fn, context, state, this, HmWString(u""));
    };
    HmWString id;
    const std::u16string property(name.c_str(), name.size());
    if (!IsElementName(property) || GetPropertyByName(u"@id", &id) != HM_OK) return finish(kChangeFailed);
    HncContentDirectory* directory = nullptr;
    if (!server_ || server_->GetNewContentDirectory(&directory) != HM_OK || !directory) return finish(kChangeFailed);
    std::unique_ptr<HncContentDirectory> owned(directory);
    const std::u16string newTag = TagValue(property, newValue);
    // In UpdateObject the current list names what is to be replaced, and an empty list asks for
    // the new element to be added. A null current value from the caller therefore means an
    // addition.
    const std::u16string currentTag = hasCurrent ? TagValue(property, currentValue) : std::u16string();
    HncPasswordSetting passwords;
    if (!ChangePasswords(writePassword.c_str(), &passwords)) return finish(kChangeFailed);
    if (!passwords.Entries().empty() && directory->SetPasswordInfo(passwords) != HNC_OK) return finish(kChangeFailed);
    // The last point at which a cancel or stop counts. UpdateObject is a single call, and its
    // outcome is reported whatever the flags say afterwards.
    if (const int polled = workers_.update.Poll(); polled != 0) return finish(polled);
    finish(UpdateState(directory->UpdateObject(id.c_str(), currentTag.c_str(), newTag.c_str())));
}

// ---- deletion ------------------------------------------------------------------------

int CHmContentBaseObject::DeleteServerContent(HmChangeNotifyFunc fn, void* context, const char* writePassword)
{
    return StartChange(workers_.remove, [=, this, password = std::string(writePassword ? writePassword : "")] {
        DeleteWorker(fn, context, password);
    });
}

int CHmContentBaseObject::CancelDeleteServerContent() { return CancelChange(workers_.remove); }

void CHmContentBaseObject::DeleteWorker(HmChangeNotifyFunc fn, void* context, std::string writePassword)
{
    auto finish = [&](int state) {
        explicit_bzero(writePassword.data(), writePassword.size());
        workers_.remove.running = false;
        if (state >= 0) Report(fn, context, state, this, HmWString(u""));
    };
    HmWString id;
    if (GetPropertyByName(u"@id", &id) != HM_OK) return finish(kChangeFailed);
    HncContentDirectory* directory = nullptr;
    if (!server_ || server_->GetNewContentDirectory(&directory) != HM_OK || !directory) return finish(kChangeFailed);
    std::unique_ptr<HncContentDirectory> owned(directory);
    HncPasswordSetting passwords;
    if (!ChangePasswords(writePassword.c_str(), &passwords)) return finish(kChangeFailed);
    if (!passwords.Entries().empty() && directory->SetPasswordInfo(passwords) != HNC_OK) return finish(kChangeFailed);
    if (const int polled = workers_.remove.Poll(); polled != 0) return finish(polled);
    const int state = DeleteState(directory->X_TervaneAbsoluteDestroyObject(id.c_str()));
    // Unless the server confirmed the deletion, the object stays in the local content and the
    // state from the table is reported.
    if (state != kChangeDone) return finish(state);
    finish(server_->RemoveContent(this) == HM_OK ? kChangeDone : kChangeRemovedOnlyThere);
}

// ---- a container's upload ------------------------------------------------------------

int CHmContentBaseObject::StartUpload(const char16_t* title, const char* filePath, const char16_t* upnpClass,
                                      int formatKind, HmChangeNotifyFunc fn, void* context, const char* writePassword,
                                      unsigned chunkSize, bool progress)
{
    // Without a path the new object is created alone, with no data sent after it, and chunkSize is
    // then not looked at.
    const bool withFile = filePath && *filePath;
    // A chunk of nothing would never reach the end of the file.
    if (!title || !upnpClass || (withFile && chunkSize == 0)) return HM_FAILED;
    return StartChange(workers_.put, [=, this, name = HmWString(title), file = std::string(withFile ? filePath : ""),
                                      cls = HmWString(upnpClass),
                                      password = std::string(writePassword ? writePassword : "")] {
        UploadWorker(name, file, cls, formatKind, fn, context, password, chunkSize, progress);
    });
}

int CHmContentBaseObject::CancelUpload() { return CancelChange(workers_.put); }

void CHmContentBaseObject::UploadWorker(HmWString title, std::string filePath, HmWString upnpClass, int formatKind,
                                        HmChangeNotifyFunc fn, void* context, std::string writePassword,
                                        unsigned chunkSize, bool progress)
{
    HmWString newId;
    auto finish = [&](int state) {
        explicit_bzero(writePassword.data(), writePassword.size());
        workers_.put.running = false;
        if (state >= 0) Report(fn, context, state, this, newId);
    };
    std::unique_ptr<FILE, int (*)(FILE*)> file(nullptr, &std::fclose);
    if (!filePath.empty()) {
        file.reset(std::fopen(filePath.c_str(), "rb"));
        if (!file) return finish(kChangeNoFile);
    }
    HmWString contentType;
    // Resolved even when no file follows, so an unknown formatKind also fails the creation of a
    // plain container, with state 14.
    if (_MakeContentMIMEType(formatKind, &contentType) != HM_OK) return finish(kChangeNoContentType);
    HmWString parentId;
    if (GetPropertyByName(u"@id", &parentId) != HM_OK) return finish(kChangeFailed);
    const std::u16string cls(upnpClass.c_str(), upnpClass.size());
    HncCDSBaseObject created;
    // The class is searched for the text rather than compared, and container is tried first, so a
    // class holding both texts counts as a container. One with neither ends with state 2 before a
    // proxy is made.
    if (cls.find(u"object.container") != std::u16string::npos) created.SetHolderType(HncCDSBaseObject::Container);
    else if (cls.find(u"object.item") != std::u16string::npos) created.SetHolderType(HncCDSBaseObject::Item);
    else return finish(2);
    HncContentDirectory* directory = nullptr;
    if (!server_ || server_->GetNewContentDirectory(&directory) != HM_OK || !directory) return finish(kChangeFailed);
    std::unique_ptr<HncContentDirectory> owned(directory);

    bool set = false;
    // The two protocol versions want different properties: version 1 takes the title as
    // av:physicalFileName, version 2 as dc:title next to the parent's id. Another version leaves
    // set false and ends as kChangeFailed before anything is created.
    switch (GetProtocolVersion()) {
    case 1:
        set = created.SetNewPropertyAndValue(u"res@protocolInfo", u"http-get:*:*:*") == HNC_OK &&
              created.SetNewPropertyAndValue(u"av:physicalFileName", title.c_str()) == HNC_OK;
        break;
    case 2:
        set = created.SetNewPropertyAndValue(u"@id", u"") == HNC_OK &&
              created.SetNewPropertyAndValue(u"@parentID", parentId.c_str()) == HNC_OK &&
              created.SetNewPropertyAndValue(u"@restricted", u"0") == HNC_OK &&
              created.SetNewPropertyAndValue(u"res@protocolInfo", u"*:*:*:*") == HNC_OK &&
              created.SetNewPropertyAndValue(u"dc:title", title.c_str()) == HNC_OK;
        break;
    default:
        break;
    }
    if (!set) return finish(kChangeFailed);
    HncPasswordSetting passwords;
    if (!ChangePasswords(writePassword.c_str(), &passwords)) return finish(kChangeFailed);
    if (!passwords.Entries().empty() && directory->SetPasswordInfo(passwords) != HNC_OK) return finish(kChangeFailed);
    if (created.SetNewPropertyAndValue(u"upnp:class", upnpClass.c_str()) != HNC_OK) return finish(kChangeFailed);
    // Clears the proxy's result, so that index 0 after CreateObject is the new object.
    directory->DeleteAllItemsAndContainers();
    // The last Poll before the object exists. A later cancel is noticed in SendFile, when the
    // object is already on the server; this worker does not remove it again.
    if (const int polled = workers_.put.Poll(); polled != 0) return finish(polled);
    const int status = directory->CreateObject(parentId.c_str(), created);
    if (status != HNC_OK)
        return finish(StateOf(status, {{21, 4}, {25, 4}, {38, 3}, {106, 2}, {109, 7}, {138, 7}, {148, 7}, {134, 8},
                                       {140, 10}},
                              kChangeFailed));
    HncCDSBaseObject answer;
    HncString value;
    if (directory->GetObjectA(0, &answer) != HNC_OK || answer.GetPropertyValue(u"@id", 0, &value) != HNC_OK)
        return finish(kChangeFailed);
    // Set as soon as it is known: reports from here on, those of failures and cancels included,
    // carry the id of the object that now exists on the server.
    newId = value.c_str();
    if (!file) return finish(kChangeDone);

    HncString importUri;
    // The object was created but has no address to send the file to. State 6 lets the caller tell
    // this from a creation that failed.
    if (answer.GetPropertyValue(u"res@importUri", 0, &importUri) != HNC_OK) return finish(6);
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return finish(kChangeFailed);
    const long length = std::ftell(file.get());
    std::rewind(file.get());
    HncPOSTContents upload;
    if (length < 0 || (!passwords.Entries().empty() && upload.SetPasswordInfo(passwords) != HNC_OK) ||
        upload.SetURL(importUri.c_str()) != HNC_OK || upload.SetContentType(MimeOf(contentType).c_str()) != HNC_OK ||
        upload.SetContentLength(static_cast<uint64_t>(length)) != HNC_OK)
        return finish(kChangeFailed);
    finish(SendFile(file.get(), static_cast<uint64_t>(length), chunkSize, false, workers_.put, upload, [&] {
        if (progress) Report(fn, context, kChangeChunkSent, this, newId);
    }));
}
