// A content object's images: the address of the image behind a property,
// or of a converted form that a search of the server finds, and its bytes,
// read on a worker thread into the object's image block.
#include "HmContentBaseObject.h"
#include "HmContentServer.h"

#include "Base/Utf8.h"
#include "Tervaneuppc/HncCDSBaseObject.h"
#include "Tervaneuppc/HncContentDirectory.h"
#include "Tervaneuppc/HncLocalPlayback.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

namespace {

// Atomic because HmSetImageByteCap can change it while an image worker runs. DownloadBinaryImage
// reads it once per transfer, so a new cap takes effect from the next download. The initial 256u
// << 20 is 268,435,456 bytes.
std::atomic<std::size_t> g_imageCap{256u << 20};

// One read asks for this much at most: the image block grows before it so
// the read always has room.
constexpr std::size_t kImagePiece = 256 * 1024;
// Used when the server gives no size. It only sets the first size of the block, which grows past
// it as bytes arrive.
constexpr long kDefaultSizeHint = 512;

std::u16string Text(const HmWString& text) { return std::u16string(text.c_str(), text.size()); }

// Parsing stops at the first character that is not part of a number. Text that does not begin with
// one gives 0, and DownloadBinaryImage refuses a hint of 0 or less.
long SizeOf(const char16_t* text)
{
    const std::string narrow = Discaro::Text::Utf16ToUtf8(text, U'?');
    return std::strtol(narrow.c_str(), nullptr, 10);
}

// The size attribute of an image property: album art keeps it in av:size.
std::u16string SizeAttribute(const std::u16string& name)
{
    return name == u"upnp:albumArtURI" ? u"upnp:albumArtURI@av:size" : name + u"@size";
}

// A failed lookup counts as "not in the list", so an operation is allowed only when it is
// positively found.
bool InList(const HmWString& list, const char16_t* item)
{
    bool found = false;
    return HmIsInList(list.c_str(), item, &found) == HM_OK && found;
}

// A file written beside its target and renamed over it once whole.
class FileBeside {
public:
    // The temporary name extends the target's own path, so both lie in one directory and rename
    // can replace the target in one step. mkstemp overwrites the six X characters inside temp_,
    // which then holds the real name for Commit and the destructor.
    bool Open(const std::string& target)
    {
        target_ = target;
        temp_ = target + ".part-XXXXXX";
        fd_ = mkstemp(temp_.data());
        return fd_ >= 0;
    }
    bool Write(const unsigned char* bytes, std::size_t count)
    {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped until
        // count is used up.
        while (count) {
            const ssize_t n = write(fd_, bytes, count);
            if (n < 0) return false;
            bytes += n;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool Commit()
    {
        // Closing comes before the rename because close can still report a failed write, and such
        // a file must not replace the target. With fd_ at -1 the destructor has nothing left to
        // do, whichever way Commit ends.
        const bool closed = close(fd_) == 0;
        fd_ = -1;
        if (closed && std::rename(temp_.c_str(), target_.c_str()) == 0) return true;
        unlink(temp_.c_str());
        return false;
    }
    ~FileBeside()
    {
        // A descriptor still open here means Commit never ran, so the partial file is removed and
        // a target that existed before keeps its old content.
        if (fd_ < 0) return;
        close(fd_);
        unlink(temp_.c_str());
    }

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
};

} // namespace

void HmSetImageByteCap(std::size_t bytes) { g_imageCap = bytes; }
std::size_t HmImageByteCap() { return g_imageCap; }

// Makes a value fit between the double quotes of a search criterion. The backslash is escaped too,
// otherwise one at the end of the value would swallow the closing quote. For example, a"b\c
// becomes a\"b\\c.
HmWString CHmContentBaseObject::EscapeQuotations(const HmWString& text)
{
    std::u16string out;
    for (char16_t c : Text(text)) {
        if (c == u'"' || c == u'\\') out += u'\\';
        out += c;
    }
    return HmWString(out.c_str());
}

// Puts a backslash before each comma, so a,b becomes a\,b and the comma can be told from one that
// separates items.
HmWString CHmContentBaseObject::EscapeCSVComma(const HmWString& text)
{
    std::u16string out;
    for (char16_t c : Text(text)) {
        if (c == u',') out += u'\\';
        out += c;
    }
    return HmWString(out.c_str());
}

// Builds the search text that picks out one object in one converted form. An empty value adds no
// clause and so does not restrict the search. For id 5, name res and protocolInfo
// http-get:*:image/png:*, with the rest empty, the result is @id = "5" and res@protocolInfo =
// "http-get:*:image/png:*".
int CHmContentBaseObject::_CreateTranslateCriteria(const HmWString& id, const char16_t* name,
                                                   const HmWString& protocolInfo, const HmWString& resolution,
                                                   const HmWString& convertMode, const HmWString& bgColor,
                                                   const HmWString& convertSetting, HmWString* out)
{
    if (!name || !out) return HM_FAILED;
    const std::u16string property = name;
    // Album art keeps its attributes in the av: namespace.
    const std::u16string prefix = property + (property == u"upnp:albumArtURI" ? u"@av:" : u"@");
    std::u16string criteria = u"@id = \"" + Text(EscapeQuotations(id)) + u"\"";
    auto clause = [&](const std::u16string& attribute, const HmWString& value) {
        if (value.size()) criteria += u" and " + attribute + u" = \"" + Text(EscapeQuotations(value)) + u"\"";
    };
    clause(prefix + u"protocolInfo", protocolInfo);
    clause(prefix + u"resolution", resolution);
    // The three conversion attributes carry av: for every property, so they are built from
    // property and not from prefix.
    clause(property + u"@av:imageConvertMode", convertMode);
    clause(property + u"@av:imageConvertBGColor", bgColor);
    clause(property + u"@av:imageConvertSetting", convertSetting);
    *out = criteria.c_str();
    return HM_OK;
}

// Supplies this object's own @id to _CreateTranslateCriteria; without an @id there is nothing to
// search for and the call fails.
int CHmContentBaseObject::CreateTranslateCriteria(const char16_t* name, const HmWString& protocolInfo,
                                                  const HmWString& resolution, const HmWString& convertMode,
                                                  const HmWString& bgColor, const HmWString& convertSetting,
                                                  HmWString* out) const
{
    HmWString id;
    if (GetPropertyByName(u"@id", &id) != HM_OK) return HM_FAILED;
    return _CreateTranslateCriteria(id, name, protocolInfo, resolution, convertMode, bgColor, convertSetting, out);
}

// Index 0 accepts any format and 1 to 5 name one image type each, so 3 gives
// http-get:*:image/png:*. An index outside 0 to 5 fails and leaves out as it was.
int CHmContentBaseObject::_MakeContentMIMEType(int index, HmWString* out)
{
    static constexpr const char16_t* kTypes[] = {u"http-get:*:*:*",         u"http-get:*:image/jpeg:*",
                                                 u"http-get:*:image/gif:*",  u"http-get:*:image/png:*",
                                                 u"http-get:*:image/bmp:*",  u"http-get:*:image/tiff:*"};
    if (!out || index < 0 || index >= static_cast<int>(std::size(kTypes))) return HM_FAILED;
    *out = kTypes[index];
    return HM_OK;
}

int CHmContentBaseObject::TranslateImageURL(const char16_t* name, const HM_IMAGETRANSLATE_INFO& info, HmWString* url,
                                            long* size, HmResourceAttributes* out)
{
    if (!name || !url || !size || !out) return HM_FAILED;
    // Criteria given by the caller win; the other fields of info are used only when there are
    // none.
    HmWString criteria = info.criteria;
    if (!criteria.size() && CreateTranslateCriteria(name, info.protocolInfo, info.resolution, info.convertMode,
                                                    info.convertBGColor, info.convertSettings, &criteria) != HM_OK)
        return HM_FAILED;
    HncContentDirectory* directory = nullptr;
    if (!GetServer() || GetServer()->GetNewContentDirectory(&directory) != HM_OK || !directory) return HM_FAILED;
    // The search runs on a directory object of its own, which is released on every return below.
    std::unique_ptr<HncContentDirectory> owned(directory);
    const std::u16string property = name;
    std::u16string filter = property + u"," + property + u"@size";
    if (property == u"res") filter += u",res@av:allowedOperation,res@protection";
    unsigned returned = 0, total = 0, update = 0;
    HncCDSBaseObject found;
    HncString value;
    // The criteria must single out one object. No match and several matches both fail, because
    // there would be no telling which address is meant.
    if (_Search(directory, criteria.c_str(), filter.c_str(), 0, 0, u"", &returned, &total, &update) != HM_OK ||
        returned != 1 || directory->GetObjectA(0, &found) != HNC_OK ||
        found.GetPropertyValue(name, 0, &value) != HNC_OK)
        return HM_FAILED;
    *url = value.c_str();
    *size = found.GetPropertyValue((property + u"@size").c_str(), 0, &value) == HNC_OK ? SizeOf(value.c_str())
                                                                                        : kDefaultSizeHint;
    if (property == u"res") {
        // Whether the attribute exists is kept apart from its text: ImageWorker turns to the
        // object's own av:allowedOperation only when the converted resource has none.
        out->hasAllowedOperation = found.GetPropertyValue(u"res@av:allowedOperation", 0, &value) == HNC_OK;
        if (out->hasAllowedOperation) out->allowedOperation = value.c_str();
        if (found.GetPropertyValue(u"res@protection", 0, &value) == HNC_OK) out->protection = value.c_str();
    }
    return HM_OK;
}

// Reads the resource into the object's image block and, when filePath is not empty, into a file as
// well. The file appears under its name only after the whole transfer has succeeded. After a
// failure the block keeps the bytes received so far, so the return value has to be checked before
// they are used.
int CHmContentBaseObject::DownloadBinaryImage(const char16_t* url, const char* filePath, long sizeHint)
{
    if (!url || sizeHint <= 0) return HM_FAILED;
    HncLocalPlayback playback;
    if (playback.SetURL(url) != HNC_OK) return HM_FAILED;
    FileBeside file;
    const bool toFile = filePath && *filePath;
    // Opened before playback starts, so a path that cannot be written fails without any transfer.
    if (toFile && !file.Open(filePath)) return HM_FAILED;
    if (playback.Play() != HNC_OK) return HM_FAILED;
    const std::size_t cap = HmImageByteCap();
    // Held until the transfer ends, so ClearBinaryImage called from another thread waits and
    // cannot free the buffer during a read.
    std::lock_guard lock(workers_.imageLock);
    HmImageBlock& block = workers_.image;
    block.Clear();
    int result = HM_OK;
    std::size_t received = 0;
    // The extra byte leaves room for the read that finds the end. With a hint of 512 the block
    // gets 513 bytes; after 512 have arrived, the next read asks for 1, receives none and ends the
    // loop without growing the block.
    if (!block.Reserve(0, std::min(static_cast<std::size_t>(sizeHint), cap) + 1)) result = HM_FAILED;
    while (result == HM_OK) {
        // Room for the next read first (a block sized by an accurate hint
        // needs no more); one byte past the cap tells a resource that is
        // too large from one that just fits.
        std::size_t piece = std::min(kImagePiece, cap + 1 - received);
        if (block.Room(received) == 0 && !block.Reserve(received, piece)) {
            result = HM_FAILED;
            break;
        }
        piece = std::min(piece, block.Room(received));
        int count = 0;
        const hncStatus status =
            playback.Read(reinterpret_cast<char*>(block.At(received)), static_cast<unsigned>(piece), &count, 5);
        // No bytes with a good status is the normal end; no bytes with any other status is a
        // failure.
        if (count <= 0) {
            if (status != HNC_OK) result = HM_FAILED;
            break;
        }
        if (toFile && !file.Write(block.At(received), static_cast<std::size_t>(count))) result = HM_FAILED;
        received += static_cast<std::size_t>(count);
        // The loop continues only while received is at most cap, which keeps cap + 1 - received at
        // 1 or more in the next round.
        if (status != HNC_OK || received > cap) result = HM_FAILED;
    }
    block.SetSize(received);
    // A Stop that fails also fails the download, and as this comes before Commit, the file is then
    // not put in place.
    if (playback.Stop() != HNC_OK) result = HM_FAILED;
    if (toFile && result == HM_OK && !file.Commit()) result = HM_FAILED;
    return result;
}

int CHmContentBaseObject::ClearBinaryImage()
{
    std::lock_guard lock(workers_.imageLock);
    workers_.image.Clear();
    return HM_OK;
}

// Makes room for count more bytes after the first size bytes, which are the only ones carried
// over. At least doubling keeps the copying low: a full block of 513 bytes asked for 262,144 more
// grows to 262,657, and the next time to 525,314. When memory runs out it returns false and the
// old block stays intact.
bool HmImageBlock::Reserve(std::size_t size, std::size_t count)
{
    if (size + count <= capacity_) return true;
    const std::size_t capacity = std::max(size + count, capacity_ * 2);
    std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[capacity]);
    if (!grown) return false;
    if (size) std::memcpy(grown.get(), data_.get(), size);
    data_ = std::move(grown);
    capacity_ = capacity;
    return true;
}

void HmImageBlock::Clear()
{
    data_.reset();
    size_ = capacity_ = 0;
}

// Starts ImageWorker and returns; HM_OK means only that the thread is running, and the outcome
// comes through NotifyGetImageResult. A missing property is reported here at once. The thread gets
// copies of the arguments but a bare pointer to this object, which must outlive it.
int CHmContentBaseObject::GetBinaryImageDataWithTranslate(const char16_t* name, const HM_IMAGETRANSLATE_INFO* info,
                                                          const char* filePath, bool download)
{
    HmWString value;
    if (!name || GetPropertyByName(name, &value) != HM_OK) return HM_FAILED;
    std::lock_guard lock(workers_.imageWorkerLock);
    // One image at a time: the object holds one image block.
    if (workers_.imageRunning) return HM_FAILED;
    // The previous worker has cleared imageRunning but its thread object may still be joinable,
    // and assigning over a joinable std::thread ends the program.
    if (workers_.imageWorker.joinable()) workers_.imageWorker.join();
    ClearBinaryImage();
    // Set before the thread exists, because a quick worker could otherwise clear the flag first
    // and leave it stuck at true.
    workers_.imageRunning = true;
    try {
        workers_.imageWorker = std::thread(&CHmContentBaseObject::ImageWorker, this, HmWString(name),
                                           info ? *info : HM_IMAGETRANSLATE_INFO(), info && !info->IsNoTranslate(),
                                           std::string(filePath ? filePath : ""), download);
    } catch (const std::system_error&) {
        workers_.imageRunning = false;
        return HM_FAILED;
    }
    return HM_OK;
}

// Runs on the worker thread and sends one notification whatever happens. States: 0 image read, 1
// no converted form found for a download, 2 property missing, 3 download failed, 4 address found
// and no download wanted, 5 address not found when only that was wanted. The download flag matters
// only together with translate.
void CHmContentBaseObject::ImageWorker(HmWString name, HM_IMAGETRANSLATE_INFO info, bool translate,
                                       std::string filePath, bool download)
{
    HM_IMAGE_DATA data;
    data.state = 0;
    data.content = this;
    HmWString url;
    HmResourceAttributes attributes;
    long size = kDefaultSizeHint;
    bool fetch = true;
    if (translate) {
        if (TranslateImageURL(name.c_str(), info, &url, &size, &attributes) != HM_OK) {
            data.state = download ? 1 : 5;
            fetch = false;
        } else if (!download) {
            data.state = 4;
            fetch = false;
        }
    } else if (GetPropertyByName(name.c_str(), &url) != HM_OK) {
        data.state = 2;
        fetch = false;
    } else {
        HmWString sizeText;
        if (GetPropertyByName(SizeAttribute(Text(name)).c_str(), &sizeText) == HM_OK) size = SizeOf(sizeText.c_str());
    }
    if (fetch) {
        if (DownloadBinaryImage(url.c_str(), filePath.c_str(), size) != HM_OK) data.state = 3;
        std::lock_guard lock(workers_.imageLock);
        // Points at the object's own block, not at a copy; the next accepted request or
        // ClearBinaryImage empties it.
        data.image = &workers_.image;
    }
    // Permissions are filled in for res only. The converted resource's own list comes first, then
    // the object's av:allowedOperation; with protocol version 0 both operations are allowed.
    if (name.compare(u"res") == 0) {
        if (attributes.hasAllowedOperation) {
            data.playAllowed = InList(attributes.allowedOperation, u"Play");
            data.downloadAllowed = InList(attributes.allowedOperation, u"Download");
        } else if (GetProtocolVersion() != 0) {
            HmWString operations;
            GetPropertyByName(u"av:allowedOperation", &operations);
            data.playAllowed = InList(operations, u"Play");
            data.downloadAllowed = InList(operations, u"Download");
        } else {
            data.playAllowed = data.downloadAllowed = true;
        }
        data.protection = attributes.protection;
    }
    data.url = url;
    if (GetServer()) GetServer()->NotifyGetImageResult(&data);
    // Must stay last. Once this is false a new request may join this thread and clear the image,
    // so until the notification has returned, further requests are turned down.
    workers_.imageRunning = false;
}
