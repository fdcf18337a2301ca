/*
 * Gives the exported string and records value semantics by deep copying and implements the shared
 * text helpers. The records own raw arrays, so each hand-written copy constructor duplicates them
 * through CopyNarrow or CopyArray, and each destructor frees them. Assignment makes the new copies
 * first and frees the old ones after, so a failed allocation of an array leaves the target's old
 * array in place. HmWString underlies most of this: the schema lookups and list helpers rest on
 * its compare, which tells only equal from unequal.
 */
#include "HmTypes.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

namespace {

// Counts UTF-16 units, not characters: a surrogate pair counts as 2. The text must not be null and
// must end in 0.
std::size_t Length(const char16_t* text)
{
    std::size_t n = 0;
    while (text[n]) ++n;
    return n;
}

char* CopyNarrow(const char* text)
{
    if (!text) return nullptr;
    const std::size_t n = std::strlen(text);
    // One more than strlen, so that the memcpy below brings the terminating 0 along.
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Copies element by element through T's own assignment, which is what makes an array of HmWString
// or HM_PROPERTYINFO a deep copy; a memcpy would leave two owners of one buffer. A null source or
// a count of 0 or less gives null, which delete[] accepts.
template <typename T>
T* CopyArray(const T* source, int count)
{
    if (!source || count <= 0) return nullptr;
    T* copy = new T[static_cast<std::size_t>(count)];
    for (int i = 0; i < count; ++i) copy[i] = source[i];
    return copy;
}

} // namespace

// ---- HmWString -----------------------------------------------------------

HmWString::HmWString(const HmWString& other)
{
    // A copy always holds a buffer, even of an empty or null source.
    assign(other.c_str(), other.length_);
}

// A null text leaves the string null, while an empty one gives it a buffer holding just the 0.
HmWString::HmWString(const char16_t* text) { assign(text); }

HmWString::~HmWString() { delete[] buffer_; }

void HmWString::assign(const char16_t* text)
{
    if (!text) return;
    assign(text, Length(text));
}

void HmWString::assign(const char16_t* text, std::size_t length)
{
    if (!text) return;
    // The copy is complete before the old buffer is freed, so text may point into this string's
    // own buffer. The length is in UTF-16 units and is trusted as given; zeros inside it are
    // copied too.
    char16_t* copy = new char16_t[length + 1];
    std::memcpy(copy, text, length * sizeof(char16_t));
    copy[length] = 0;
    delete[] buffer_;
    buffer_ = copy;
    length_ = length;
}

HmWString& HmWString::operator=(const HmWString& other)
{
    // Assigning a null string makes this one empty but not null, because c_str() of a null string
    // is an empty literal and not a null pointer.
    if (this != &other) assign(other.c_str(), other.length_);
    return *this;
}

HmWString& HmWString::operator=(const char16_t* text)
{
    // Skips a string assigned from its own c_str(). A null text that gets past this test is
    // ignored by assign, so the old value stays; erase() is the way back to null.
    if (text != buffer_) assign(text);
    return *this;
}

void HmWString::erase()
{
    delete[] buffer_;
    buffer_ = nullptr;
    length_ = 0;
}

int HmWString::compare(const char16_t* text) const
{
    if (!text) return 1;
    const std::size_t n = Length(text);
    if (n != length_) return 1;
    // The n == 0 test comes first because buffer_ may be null then: a null string equals an empty
    // text, without memcmp seeing the null pointer.
    return n == 0 || std::memcmp(buffer_, text, n * sizeof(char16_t)) == 0 ? 0 : 1;
}

bool HmWString::operator<(const HmWString& other) const
{
    // Orders by UTF-16 unit value up to the first 0, with no regard to language or case: "B" sorts
    // before "a". Null and empty strings are equivalent here.
    return std::u16string_view(c_str()) < std::u16string_view(other.c_str());
}

// ---- records ---------------------------------------------------------------

HM_GETCONTENTS_RESULT_INFO::HM_GETCONTENTS_RESULT_INFO()
    : errorCode(0), content(nullptr), fetchedCount(0), returnedCount(0), totalCount(0)
{
    // requestKind and state are set by whoever sends the record.
}

bool HM_IMAGETRANSLATE_INFO::IsNoTranslate() const
{
    // Tests sizes, so a null field and an empty one both count as not set; a single filled field
    // makes the answer false.
    return !protocolInfo.size() && !resolution.size() && !convertMode.size() && !convertBGColor.size() &&
           !convertSettings.size() && !criteria.size();
}

HM_FILMROLLINDEX_INFO::HM_FILMROLLINDEX_INFO(const HM_FILMROLLINDEX_INFO& other)
    : number(other.number), text(CopyNarrow(other.text))
{
    std::memcpy(values, other.values, sizeof values);
}

HM_FILMROLLINDEX_INFO& HM_FILMROLLINDEX_INFO::operator=(const HM_FILMROLLINDEX_INFO& other)
{
    if (this == &other) return *this;
    // Copied before the old text is deleted; the other fields are plain values and need no such
    // order.
    char* copy = CopyNarrow(other.text);
    delete[] text;
    text = copy;
    number = other.number;
    std::memcpy(values, other.values, sizeof values);
    return *this;
}

HM_FILMROLLINDEX_INFO::~HM_FILMROLLINDEX_INFO() { delete[] text; }

HM_FILMROLLIMAGE_INFO::HM_FILMROLLIMAGE_INFO(const char* newTag, unsigned a, unsigned b, unsigned c, unsigned d,
                                             const unsigned char* newBlock, unsigned length,
                                             const unsigned char* bytes)
    : values{a, b, c, d}, dataLength(length)
{
    // Copies exactly 4 bytes, with no terminator added, so newTag must have 4 readable bytes and
    // tag can't be read as a C string. Likewise newBlock must have 32. A null pointer leaves the
    // field zeroed.
    if (newTag) std::memcpy(tag, newTag, sizeof tag);
    if (newBlock) std::memcpy(block, newBlock, sizeof block);
    // A length of 0 leaves data null. With a length but no bytes the buffer is still made and
    // zeroed, so dataLength matches the size of what data points to.
    if (length) {
        data = new unsigned char[length];
        if (bytes) std::memcpy(data, bytes, length);
        else std::memset(data, 0, length);
    }
}

HM_FILMROLLIMAGE_INFO::HM_FILMROLLIMAGE_INFO(const HM_FILMROLLIMAGE_INFO& other)
    : HM_FILMROLLIMAGE_INFO(other.tag, other.values[0], other.values[1], other.values[2], other.values[3], other.block,
                            other.dataLength, other.data)
{
    // The constructor delegated to takes no reserved values, so they are carried over here.
    reserved1 = other.reserved1;
    reserved2 = other.reserved2;
}

HM_FILMROLLIMAGE_INFO& HM_FILMROLLIMAGE_INFO::operator=(const HM_FILMROLLIMAGE_INFO& other)
{
    if (this == &other) return *this;
    // The only allocation happens in this temporary. After the swap it holds the old data, which
    // its destructor frees on return; the remaining fields are then copied by hand.
    HM_FILMROLLIMAGE_INFO copy(other);
    std::swap(data, copy.data);
    std::memcpy(tag, other.tag, sizeof tag);
    std::memcpy(values, other.values, sizeof values);
    std::memcpy(block, other.block, sizeof block);
    dataLength = other.dataLength;
    reserved1 = other.reserved1;
    reserved2 = other.reserved2;
    return *this;
}

HM_FILMROLLIMAGE_INFO::~HM_FILMROLLIMAGE_INFO() { delete[] data; }

HM_SEARCHCLASS::HM_SEARCHCLASS(const HM_SEARCHCLASS& other)
    : className(other.className), count(other.count), properties(CopyArray(other.properties, other.count)),
      operators(CopyArray(other.operators, other.count)) { }

HM_SEARCHCLASS& HM_SEARCHCLASS::operator=(const HM_SEARCHCLASS& other)
{
    if (this == &other) return *this;
    // properties and operators are parallel arrays of count elements, so both are duplicated
    // before either old one is freed.
    HmWString* newProperties = CopyArray(other.properties, other.count);
    int* newOperators = CopyArray(other.operators, other.count);
    delete[] properties;
    delete[] operators;
    properties = newProperties;
    operators = newOperators;
    className = other.className;
    count = other.count;
    return *this;
}

HM_SEARCHCLASS::~HM_SEARCHCLASS()
{
    delete[] properties;
    delete[] operators;
}

HM_SORTCAPABILITY::HM_SORTCAPABILITY(const HM_SORTCAPABILITY& other)
    : count(other.count), names(CopyArray(other.names, other.count)) { }

HM_SORTCAPABILITY& HM_SORTCAPABILITY::operator=(const HM_SORTCAPABILITY& other)
{
    if (this == &other) return *this;
    HmWString* newNames = CopyArray(other.names, other.count);
    delete[] names;
    names = newNames;
    count = other.count;
    return *this;
}

HM_SORTCAPABILITY::~HM_SORTCAPABILITY() { delete[] names; }

HM_PROPERTYINFO::HM_PROPERTYINFO(const HM_PROPERTYINFO& other)
    : name(other.name), minOccurs(other.minOccurs), maxOccurs(other.maxOccurs), operations(other.operations),
      allowedValueCount(other.allowedValueCount),
      allowedValues(CopyArray(other.allowedValues, other.allowedValueCount)), rangeMinimum(other.rangeMinimum),
      rangeMaximum(other.rangeMaximum), rangeStep(other.rangeStep) { }

HM_PROPERTYINFO& HM_PROPERTYINFO::operator=(const HM_PROPERTYINFO& other)
{
    if (this == &other) return *this;
    HmWString* values = CopyArray(other.allowedValues, other.allowedValueCount);
    delete[] allowedValues;
    allowedValues = values;
    allowedValueCount = other.allowedValueCount;
    name = other.name;
    minOccurs = other.minOccurs;
    maxOccurs = other.maxOccurs;
    operations = other.operations;
    rangeMinimum = other.rangeMinimum;
    rangeMaximum = other.rangeMaximum;
    rangeStep = other.rangeStep;
    return *this;
}

HM_PROPERTYINFO::~HM_PROPERTYINFO() { delete[] allowedValues; }

bool HM_PROPERTYINFO::Has(char16_t letter) const
{
    // operations is a set of letters, one for each ability, in any order and case-sensitive. With
    // "rcs", Has(u's') is true and Has(u'w') is false.
    return std::u16string_view(operations.c_str()).find(letter) != std::u16string_view::npos;
}

bool HM_PROPERTYINFO::IsExistsInAllowedValueList(const char16_t* text) const
{
    // The match is exact. A property without a list has a count of 0 and so gives false, as does a
    // null text.
    for (int i = 0; i < allowedValueCount; ++i)
        if (allowedValues[i].compare(text) == 0) return true;
    return false;
}

HM_CLASSSCHEMA::HM_CLASSSCHEMA(const HM_CLASSSCHEMA& other)
    : className(other.className), count(other.count), properties(CopyArray(other.properties, other.count)) { }

HM_CLASSSCHEMA& HM_CLASSSCHEMA::operator=(const HM_CLASSSCHEMA& other)
{
    if (this == &other) return *this;
    HM_PROPERTYINFO* copy = CopyArray(other.properties, other.count);
    delete[] properties;
    properties = copy;
    count = other.count;
    className = other.className;
    return *this;
}

HM_CLASSSCHEMA::~HM_CLASSSCHEMA() { delete[] properties; }

int HM_CLASSSCHEMA::GetPropertyInfoByPropertyName(const char16_t* propertyName, HM_PROPERTYINFO* out) const
{
    for (int i = 0; i < count; ++i)
        if (properties[i].name.compare(propertyName) == 0) {
            // out may be null to ask only whether the property exists. Its old contents are
            // replaced by a deep copy that outlives this schema; without a match it stays
            // untouched.
            if (out) *out = properties[i];
            return HM_OK;
        }
    return HM_FAILED;
}

HM_PASSWORD_INFO::HM_PASSWORD_INFO(const HM_PASSWORD_INFO& other)
    : id(CopyNarrow(other.id)), password(CopyNarrow(other.password)) { }

HM_PASSWORD_INFO& HM_PASSWORD_INFO::operator=(const HM_PASSWORD_INFO& other)
{
    if (this != &other) Set(other.id, other.password);
    return *this;
}

// Goes through Set so that the password is wiped before its memory is released.
HM_PASSWORD_INFO::~HM_PASSWORD_INFO() { Set(nullptr, nullptr); }

void HM_PASSWORD_INFO::Set(const char* newId, const char* newPassword)
{
    // Both copies come first, so the arguments may be this record's own id or password.
    char* idCopy = CopyNarrow(newId);
    char* passwordCopy = CopyNarrow(newPassword);
    delete[] id;
    // explicit_bzero is used because a plain memset just before delete[] may be optimised away. It
    // clears up to the terminating 0, which is the whole of what CopyNarrow allocated apart from
    // that 0.
    if (password) explicit_bzero(password, std::strlen(password));
    delete[] password;
    id = idCopy;
    password = passwordCopy;
}

// ---- helpers ---------------------------------------------------------------

namespace {
std::mutex g_splitLock;
}

int HmSplitEscapedComma(const char16_t* text, std::vector<HmWString>& out)
{
    std::lock_guard lock(g_splitLock);
    // Pieces are appended to whatever out already holds; a null text adds nothing, like an empty
    // one.
    if (!text || !*text) return HM_OK;
    std::u16string piece;
    for (const char16_t* p = text;; ++p) {
        // Reading p[1] stays in bounds, since *p is a backslash and at worst the 0 follows. A
        // backslash before anything else is kept. So a\,b,c, gives three pieces: "a,b", "c" and an
        // empty one.
        if (*p == u'\\' && p[1] == u',') {
            piece += u',';
            ++p;
        } else if (*p == u',' || *p == 0) {
            out.emplace_back(piece.c_str());
            piece.clear();
            // The 0 is handled like a comma first, so that the last piece is stored before the
            // loop ends.
            if (*p == 0) break;
        } else {
            piece += *p;
        }
    }
    return HM_OK;
}

int HmIsInList(const char16_t* list, const char16_t* item, bool* found)
{
    if (!found) return HM_FAILED;
    std::vector<HmWString> pieces;
    if (HmSplitEscapedComma(list, pieces) != HM_OK) return HM_FAILED;
    *found = false;
    // Pieces are compared after unescaping, so an item may itself contain a comma. An empty or
    // null list and a null item both end with found false and HM_OK.
    for (const HmWString& piece : pieces)
        if (piece.compare(item) == 0) {
            *found = true;
            break;
        }
    return HM_OK;
}

int HmNormalizeUdn(HmWString* udn)
{
    if (!udn) return HM_FAILED;
    constexpr std::u16string_view kMark = u"-1010-8000-";
    std::u16string text(udn->c_str(), udn->size());
    // What follows the first mark is replaced, whatever its length:
    // uuid:5a5b0000-0000-1010-8000-001122334455 has the mark at 18, is cut to 29 units and ends in
    // ACDE48000000. A UDN without the mark is left alone and still gives HM_OK.
    const std::size_t at = text.find(kMark);
    if (at == std::u16string::npos) return HM_OK;
    text.resize(at + kMark.size());
    text += kHmMakerNodePart;
    udn->assign(text.c_str(), text.size());
    return HM_OK;
}

bool HmIsAscii(const char16_t* text)
{
    // A null text passes as well, since the loop never starts.
    for (; text && *text; ++text)
        if (*text > 0x7F) return false;
    return true;
}
