/*
 * Implements the capsule and scene objects, the registry that finds live capsules by number, the
 * result objects handed to observers, and the reading of index headers. Capsules are reference
 * counted: the creator starts with one reference, result objects add their own, and the last
 * Release removes the capsule from the registry and deletes it. An import fills a capsule step by
 * step, and its scenes become visible through the interface once it is marked complete. A result
 * object builds its text on first demand and keeps it.
 */
#include "OrvelleValues.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "Base/SystemMessage.h"
#include "ILOrvelleManager.h"
#include "LIndexFileHeaderHelper.h"
#include "LOrvelleAsyncProperty.h"
#include "Utility/Exceptions.h"
#include "Utility/LFileReader.h"

namespace Varnis {

namespace {

// Capsules are kept and released on the user-interface thread as well as
// on the worker, so the registry is locked; a count that reaches 0 leaves
// the registry under the same lock a finder takes.
struct Registry {
    std::mutex lock;
    // Plain pointers without a reference: being registered does not keep a capsule alive.
    std::map<std::uint32_t, Orvelle*> live;
};

Registry& registry()
{
    static Registry* r = new Registry; // outlives every capsule released at exit
    return *r;
}

const char16_t kUnknownTitle[] = u"(Unknown recording)";

} // namespace

// ---- Scene ----------------------------------------------------------------

Scene::Scene(const LString& name, unsigned long start, unsigned long end)
    : m_name(name), m_start(static_cast<std::uint32_t>(start)), m_end(static_cast<std::uint32_t>(end))
{
}
Scene::~Scene() = default;
const LString& Scene::GetName() { return m_name; }
unsigned long Scene::GetStart() { return m_start; }
unsigned long Scene::GetEnd() { return m_end; }
void Scene::SetEnd(unsigned long end) { m_end = static_cast<std::uint32_t>(end); }

// ---- Orvelle --------------------------------------------------------------

Orvelle::Orvelle(unsigned long capsuleNo) : m_number(static_cast<std::uint32_t>(capsuleNo)), m_title(kUnknownTitle)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.live.emplace(m_number, this); // an existing entry stays
}

Orvelle::~Orvelle() = default;

// Relaxed order is enough, because the caller already holds a reference or, in
// FindAndAddRefOrvelle, the registry lock.
long Orvelle::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

long Orvelle::Release()
{
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> hold(r.lock);
        // Counted down under the lock, so a finder can neither meet a capsule whose count is 0 nor
        // revive one about to be deleted. The result is 0 even while references remain, so callers
        // cannot read a count from it.
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return 0;
        auto it = r.live.find(m_number);
        // Two capsules may share a number, as those numbered 0 do. The first keeps the entry and
        // the second lives unregistered; without the pointer comparison, releasing the second
        // would remove the entry of the first.
        if (it != r.live.end() && it->second == this) r.live.erase(it);
    }
    // Outside the block, so the lock is free again while the file and scenes are destroyed.
    delete this;
    return 0;
}

unsigned long Orvelle::GetCapsuleNo() { return m_number; }
const LString& Orvelle::GetCapsuleName() { return m_title; }
LFile& Orvelle::GetFile() { return m_file; }
unsigned long Orvelle::GetRecordingDate() { return m_recordingDate; }
// With three scenes built this is 0 until SetComplete and 3 afterwards. The acquire load pairs
// with the release store there, so a thread that sees the flag also sees the scenes. GetScene
// checks against this number and therefore throws for any index before completion.
unsigned int Orvelle::GetNumberOfScenes() { return IsComplete() ? CountBuiltScenes() : 0; }

ILScene& Orvelle::GetScene(unsigned int index)
{
    if (index >= GetNumberOfScenes()) throw IndexOutOfBoundsException(__FILE__);
    Scene* scene = m_scenes[index].get();
    if (scene == nullptr) throw NullPointerException(__FILE__);
    return *scene;
}

bool Orvelle::IsBilingual() { return m_bilingual; }
bool Orvelle::IsYARROW() { return m_yarrow; }
unsigned int Orvelle::GetNumberOfMergedScenes() { return m_merged; }

Scene* Orvelle::AddScene(const LString& name, unsigned long start, unsigned long end)
{
    m_scenes.push_back(std::make_unique<Scene>(name, start, end));
    // The capsule keeps ownership. Scenes are allocated one by one, so the pointer stays valid
    // when the vector grows, and the end can still be set later.
    return m_scenes.back().get();
}

Orvelle* FindOrvelle(unsigned long number)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.live.find(static_cast<std::uint32_t>(number));
    // The lock is gone on return, so the pointer is good just as long as someone else holds a
    // reference.
    return it == r.live.end() ? nullptr : it->second;
}

Orvelle* FindAndAddRefOrvelle(unsigned long number)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.live.find(static_cast<std::uint32_t>(number));
    if (it == r.live.end()) return nullptr;
    // Added before the lock is let go; otherwise a last Release could delete the capsule between
    // finding and counting.
    it->second->AddRef();
    return it->second;
}

Orvelle* CreateUnnamedOrvelle() { return new (std::nothrow) Orvelle(0); }

// ---- LOrvelleAsyncProperty -----------------------------------------------

const unsigned long LOrvelleAsyncProperty::VCR_ERROR_SUCCESS = 0;
// The top bit is set as in a failed HRESULT, so these codes and the store's own HRESULTs can
// travel in the same value. The texts for them are looked up here first, then in the system.
const unsigned long LOrvelleAsyncProperty::VCR_ERROR_ABORTED = 0x80008001ul;
const unsigned long LOrvelleAsyncProperty::VCR_ERROR_COINITIALIZE = 0x80008002ul;
const unsigned long LOrvelleAsyncProperty::VCR_ERROR_OPEN_FAILED = 0x80008010ul;
const unsigned long LOrvelleAsyncProperty::VCR_ERROR_ILLEGAL_STATE = 0x80008011ul;
const unsigned long LOrvelleAsyncProperty::VCR_ERROR_NO_MOVIE = 0x80008012ul;
const unsigned long LOrvelleAsyncProperty::VCR_ERROR_RECORDING = 0x80008013ul;
const unsigned long LOrvelleAsyncProperty::VCR_ERROR_RESERVED = 0x80008014ul;
const unsigned long LOrvelleAsyncProperty::VCR_ERROR_RESTRICTED = 0x80008015ul;
const unsigned long LOrvelleAsyncProperty::VCR_ERROR_UNSUPPORTED = 0x80008016ul;
const unsigned long LOrvelleAsyncProperty::VCR_ERROR_CANNOT_MAKE = 0x80008020ul;
const unsigned long LOrvelleAsyncProperty::VCR_ERROR_DISK_FULL = 0x80008021ul;
const unsigned long LOrvelleAsyncProperty::VCR_ERROR_WRITE_FAULT = 0x80008022ul;
const unsigned long LOrvelleAsyncProperty::VCR_ERROR_INVALID_DATA = 0x80008030ul;
const unsigned long LOrvelleAsyncProperty::VCR_ERROR_DENIED_MPEG1 = 0x80008040ul;
const unsigned long LOrvelleAsyncProperty::VCR_ERROR_DENIED_MPEG2 = 0x80008041ul;
const unsigned long LOrvelleAsyncProperty::VCR_ERROR_NOT_LOCAL = 0x80008050ul;

LOrvelleAsyncProperty::LOrvelleAsyncProperty(ILOrvelle& source, STATUS_CODE status, unsigned long value)
    : m_source(&source), m_status(status), m_value(value)
{
    m_source->AddRef();
}

LOrvelleAsyncProperty::LOrvelleAsyncProperty(const LOrvelleAsyncProperty& other)
    : LCommandResult(other), m_source(other.m_source), m_status(other.m_status), m_value(other.m_value)
{
    // The copy needs its own reference because both destructors release. The text is not copied;
    // ToString builds it again when asked.
    m_source->AddRef();
}

LOrvelleAsyncProperty& LOrvelleAsyncProperty::operator=(const LOrvelleAsyncProperty& other)
{
    if (this == &other) return *this;
    other.m_source->AddRef(); // before the release: both may be the same capsule
    m_source->Release();
    m_source = other.m_source;
    m_status = other.m_status;
    m_value = other.m_value;
    // The cached text described the old status and value, and ToString would go on returning it.
    m_text.Erase();
    return *this;
}

LOrvelleAsyncProperty::~LOrvelleAsyncProperty() { m_source->Release(); }

ILOrvelle& LOrvelleAsyncProperty::GetSource() const
{
    // The capsule is handed out after success alone; its number and name can be asked for in any
    // state.
    if (m_status != STATUS_COMPLETED) throw IllegalStateException("error");
    return *m_source;
}

unsigned long LOrvelleAsyncProperty::GetCapsuleNo() const { return m_source->GetCapsuleNo(); }
const LString& LOrvelleAsyncProperty::GetCapsuleName() const { return m_source->GetCapsuleName(); }
LOrvelleAsyncProperty::STATUS_CODE LOrvelleAsyncProperty::GetStatusCode() const { return m_status; }
unsigned long LOrvelleAsyncProperty::GetValue() const { return m_value; }

namespace {

const char16_t* codeText(unsigned long value)
{
    struct Entry {
        unsigned long code;
        const char16_t* text;
    };
    // Reserved and not-local have no text of their own: the system's (or
    // the unknown-error text) stands for them.
    static const Entry kTexts[] = {
        {LOrvelleAsyncProperty::VCR_ERROR_ABORTED, u"The operation was cancelled."},
        {LOrvelleAsyncProperty::VCR_ERROR_COINITIALIZE, u"COM could not be initialised."},
        {LOrvelleAsyncProperty::VCR_ERROR_OPEN_FAILED, u"The recording cannot be opened."},
        {LOrvelleAsyncProperty::VCR_ERROR_ILLEGAL_STATE, u"The recording is in an error state."},
        {LOrvelleAsyncProperty::VCR_ERROR_NO_MOVIE, u"The recording holds no moving picture."},
        {LOrvelleAsyncProperty::VCR_ERROR_RECORDING, u"The recording is still being recorded."},
        {LOrvelleAsyncProperty::VCR_ERROR_RESTRICTED, u"The recording is viewing-restricted."},
        {LOrvelleAsyncProperty::VCR_ERROR_UNSUPPORTED, u"The recording is not supported."},
        {LOrvelleAsyncProperty::VCR_ERROR_CANNOT_MAKE, u"The work file cannot be created."},
        {LOrvelleAsyncProperty::VCR_ERROR_DISK_FULL, u"There is no free disk space."},
        {LOrvelleAsyncProperty::VCR_ERROR_WRITE_FAULT, u"Writing the work file failed."},
        {LOrvelleAsyncProperty::VCR_ERROR_INVALID_DATA, u"The data is invalid or damaged."},
        {LOrvelleAsyncProperty::VCR_ERROR_DENIED_MPEG1, u"MPEG-1 recordings are not permitted."},
        {LOrvelleAsyncProperty::VCR_ERROR_DENIED_MPEG2, u"MPEG-2 recordings are not permitted."},
    };
    for (const Entry& e : kTexts)
        if (e.code == value) return e.text;
    return nullptr;
}

} // namespace

const LString& LOrvelleAsyncProperty::ToString() const
{
    if (!m_text.IsEmpty()) return m_text;
    switch (m_status) {
    case STATUS_STARTED: m_text.SetString(u"The operation has started."); break;
    // The number is padded to three places, so 7 appears with two spaces before it.
    case STATUS_PROGRESS: m_text.Format(u"The operation is running: %3u%% done.", static_cast<unsigned>(m_value)); break;
    case STATUS_COMPLETED:
    case STATUS_ERROR:
        if (m_value == VCR_ERROR_SUCCESS) {
            m_text.SetString(u"The operation ended normally.");
        } else if (const char16_t* own = codeText(m_value)) {
            m_text.SetString(own);
        } else if (const char16_t* system = Discaro::SystemMessageText(static_cast<std::uint32_t>(m_value))) {
            std::u16string text(system);
            // System messages may end in a line break: "Denied.\r\n" becomes "Denied.", as does
            // "Denied.\n". A text of a single character is left as it is.
            if (text.size() > 1 && text.back() == u'\n') {
                text.pop_back();
                if (!text.empty() && text.back() == u'\r') text.pop_back();
            }
            m_text.SetString(LString(text));
        } else {
            m_text.Format(u"Unknown error 0x%0lX", m_value);
        }
        break;
    default: m_text.SetString(u"The result is unknown."); break;
    }
    return m_text;
}

// ---- Index header ---------------------------------------------------------

namespace {
std::uint32_t le32(const unsigned char* p)
{
    // Bytes 10 02 00 00 (hexadecimal) give 0x210, or 528, whatever the byte order of the machine.
    // Widening first keeps a top byte of 0x80 or more out of the sign bit of int.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
} // namespace

bool _SsxHeader::HasSignature() const { return std::memcmp(bytes, "SSix", 4) == 0; }
// Fields are taken from fixed byte offsets, so the padding and alignment of a struct play no part.
// The header must have been read in full before.
std::uint32_t _SsxHeader::GetRecordCount() const { return le32(bytes + 16); }
std::uint8_t _SsxHeader::GetFormat() const { return bytes[40]; }
std::uint32_t _SsxHeader::GetRate() const { return le32(bytes + 52); }

// Copies nothing: the left side stays as it was.
LIndexFileHeaderHelper& LIndexFileHeaderHelper::operator=(const LIndexFileHeaderHelper&) { return *this; }

bool LIndexFileHeaderHelper::IsYARROW(const _SsxHeader& header)
{
    const std::uint8_t code = header.GetFormat();
    // Both ranges include their ends: 0x53 and 0x60 match, 0x54 and 0x5F do not.
    return (code >= 0x50 && code <= 0x53) || (code >= 0x60 && code <= 0x62);
}

bool LIndexFileHeaderHelper::IsYARROW(const LFile& file)
{
    if (file.IsNullFile()) return false;
    const LString extension = file.GetExtensionName(); // lower case
    if (extension != u"mpg") return false;
    // The index lies beside the movie under the same title: 1.mpg leads to 1.ssx. No separator is
    // put in, so the folder path has to end with one.
    LString index = file.GetFolderPath();
    index.Append(file.GetFileTitle());
    index.Append(u".ssx");
    LFileReader reader;
    if (!reader.Open(index.GetString())) return false;
    _SsxHeader header;
    // A short read or a wrong signature gives false, just like a missing index, so false does not
    // prove that the format is another one.
    if (reader.Read(header.bytes, _SsxHeader::SIZE) != _SsxHeader::SIZE || !header.HasSignature()) return false;
    return IsYARROW(header);
}

} // namespace Varnis
