/*
 * Splits two kinds of text into parts that can be asked for one by one: a MIME type with its
 * parameters, and a protocolInfo value of colon-separated fields. Each class parses once in its
 * Set method and stores the pieces; the getters only copy them out. They return 0 on success and 1
 * on failure, and refuse to answer while set_ is false. The two meet in the last method, which
 * passes the content format of an http-get protocolInfo on to the MIME type parser.
 */
#include "HmMIMEType.h"

#include <string>
#include <string_view>

namespace {

bool IsOneOf(char16_t c, std::u16string_view set) { return set.find(c) != std::u16string_view::npos; }

// Characters a parameter name or an unquoted value may not hold.
constexpr std::u16string_view kNameForbidden = u" \"(),/:;<>?@[\\]";
// The quote and the semicolon are absent because the Value state deals with both before it looks
// here. In the same way kNameForbidden leaves out the equals sign, which ends a name.
constexpr std::u16string_view kValueForbidden = u" (),/:<=>?@[\\]";

// Changes the letters A to Z only and ignores the locale, so J (74) becomes j (106) and other
// characters pass unchanged.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

HmWString Make(std::u16string_view text)
{
    HmWString out;
    out.assign(text.data(), text.size());
    return out;
}

} // namespace

// Cuts off the type at the first semicolon, then walks the parameters one character at a time in
// three states. For text/plain;charset="a;b" the type is text/plain, the name is charset, and the
// quoted state keeps the semicolon, giving the value a;b. set_ becomes true only once the whole
// text has been accepted.
int CHmMIMEType::SetMIMEType(const char16_t* text)
{
    if (!text) return 1;
    const std::u16string_view whole(text);
    const std::size_t semicolon = whole.find(u';');
    typeAndSubtype_ = Make(whole.substr(0, semicolon));
    if (semicolon != std::u16string_view::npos) {
        // The terminating 0 is read as a character of its own.
        const std::u16string parameters(whole.substr(semicolon + 1));
        const char16_t* p = parameters.c_str();
        enum { Name, Value, Quoted } state = Name;
        std::size_t start = 0, valueStart = 0;
        HmWString name;
        for (std::size_t i = 0;; ++i) {
            const char16_t c = p[i];
            if (state == Name) {
                // Text that ends inside a name is accepted, so a trailing semicolon does no harm;
                // a name without an equals sign is dropped.
                if (c == 0) break;
                if (c == u'=') {
                    name = Make(std::u16string_view(p + start, i - start));
                    state = Value;
                    valueStart = i + 1;
                } else if (IsOneOf(c, kNameForbidden)) {
                    return 1;
                }
            } else if (state == Value) {
                if (c == 0 || c == u';') {
                    // A name that occurs twice keeps its last value.
                    parameters_[name] = Make(std::u16string_view(p + valueStart, i - valueStart));
                    if (c == 0) break;
                    state = Name;
                    start = i + 1;
                } else if (c == u'"') {
                    // A quote may only open a value; one further in, as in a"b, is refused.
                    if (i != valueStart) return 1;
                    state = Quoted;
                    valueStart = i + 1;
                } else if (IsOneOf(c, kValueForbidden)) {
                    return 1;
                }
            } else {
                // The text ended before the closing quote.
                if (c == 0) return 1;
                // A quote after a backslash belongs to the value, and the backslash is stored with
                // it. Looking back one character is valid even at the first one, where it finds
                // the opening quote.
                if (c == u'"' && p[i - 1] != u'\\') {
                    parameters_[name] = Make(std::u16string_view(p + valueStart, i - valueStart));
                    state = Name;
                    // Has to be tested before the step below, which would otherwise jump over the
                    // terminating 0 and let the loop read past the end.
                    if (p[i + 1] == 0) break;
                    ++i; // the character after the closing quote, normally ";"
                    start = i + 1;
                }
            }
        }
    }
    whole_ = Make(whole);
    set_ = true;
    return 0;
}

int CHmMIMEType::GetMIMEType(HmWString* out) const
{
    if (!set_ || !out) return 1;
    *out = whole_;
    return 0;
}

int CHmMIMEType::GetTopLevelAndSubType(HmWString* out) const
{
    if (!set_ || !out) return 1;
    *out = typeAndSubtype_;
    return 0;
}

// Returns what stands before the first slash, so image/jpeg gives image; a type without a slash
// fails.
int CHmMIMEType::GetTopLevelType(HmWString* out) const
{
    if (!set_ || !out) return 1;
    const std::u16string_view text(typeAndSubtype_.c_str());
    const std::size_t slash = text.find(u'/');
    if (slash == std::u16string_view::npos) return 1;
    *out = Make(text.substr(0, slash));
    return 0;
}

// Returns everything after the first slash, so image/jpeg gives jpeg.
int CHmMIMEType::GetSubType(HmWString* out) const
{
    if (!set_ || !out) return 1;
    const std::u16string_view text(typeAndSubtype_.c_str());
    const std::size_t slash = text.find(u'/');
    if (slash == std::u16string_view::npos) return 1;
    *out = Make(text.substr(slash + 1));
    return 0;
}

int CHmMIMEType::GetNumberOfParameter(unsigned* out) const
{
    if (!set_ || !out) return 1;
    *out = static_cast<unsigned>(parameters_.size());
    return 0;
}

// Meant to be called twice. With too small a capacity, such as 0, it stores the number needed and
// returns 1; the caller then passes an array of at least that many strings.
int CHmMIMEType::GetParameterName(unsigned* capacity, HmWString* names) const
{
    if (!set_ || !capacity) return 1;
    if (*capacity < parameters_.size()) {
        *capacity = static_cast<unsigned>(parameters_.size());
        return 1;
    }
    if (!names) return 1;
    unsigned i = 0;
    for (const auto& [name, value] : parameters_) names[i++] = name;
    return 0;
}

int CHmMIMEType::GetParameterValueByParameterName(const char16_t* name, HmWString* out) const
{
    if (!set_ || !name || !out) return 1;
    auto it = parameters_.find(HmWString(name));
    if (it == parameters_.end()) return 1;
    *out = it->second;
    return 0;
}

// Ignores case and compares only as many characters as the stored type has, so text may go on with
// parameters: a stored image/jpeg matches IMAGE/JPEG;a=b. The return value says whether a
// comparison was made, and out holds its result.
int CHmMIMEType::CompareTopLevelAndSubType(const char16_t* text, bool* out) const
{
    if (!set_ || !text || !out) return 1;
    const std::u16string_view mine(typeAndSubtype_.c_str());
    const std::u16string_view theirs(text);
    bool equal = theirs.size() >= mine.size();
    for (std::size_t i = 0; equal && i < mine.size(); ++i) equal = Lower(mine[i]) == Lower(theirs[i]);
    *out = equal;
    return 0;
}

// Cuts at the first, second and last colon. http-get:*:image/png:* gives http-get, *, image/png
// and *. Null text or fewer than two colons returns 1.
int CHmProtocolInfo::SetProtocolInfo(const char16_t* text)
{
    set_ = false;
    if (!text) {
        set_ = true;
        return 1;
    }
    const std::u16string_view whole(text);
    const std::size_t first = whole.find(u':');
    if (first == std::u16string_view::npos) {
        set_ = true;
        return 1;
    }
    protocol_ = Make(whole.substr(0, first));
    const std::size_t second = whole.find(u':', first + 1);
    if (second == std::u16string_view::npos) {
        set_ = true;
        return 1;
    }
    network_ = Make(whole.substr(first + 1, second - first - 1));
    // Searching from the end lets the content format hold colons itself: in http-get:*:a:b:c it is
    // a:b and the additional info is c.
    const std::size_t last = whole.rfind(u':');
    // With only two colons there is no fourth field, and the third serves as both: x:y:z gives z
    // for content format and additional info.
    if (last == second) {
        contentFormat_ = Make(whole.substr(second + 1));
        additionalInfo_ = contentFormat_;
    } else {
        contentFormat_ = Make(whole.substr(second + 1, last - second - 1));
        additionalInfo_ = Make(whole.substr(last + 1));
    }
    set_ = true;
    return 0;
}

int CHmProtocolInfo::Field(const HmWString& field, HmWString* out) const
{
    if (!set_ || !out) return 1;
    *out = field;
    return 0;
}

int CHmProtocolInfo::GetProtocolValue(HmWString* out) const { return Field(protocol_, out); }
int CHmProtocolInfo::GetNetworkValue(HmWString* out) const { return Field(network_, out); }
int CHmProtocolInfo::GetContentFormatValue(HmWString* out) const { return Field(contentFormat_, out); }
int CHmProtocolInfo::GetAdditionalInfoValue(HmWString* out) const { return Field(additionalInfo_, out); }

// The content format is a MIME type only under http-get, so any other protocol returns 1.
int CHmProtocolInfo::GetMIMETypeValue(HmWString* out) const
{
    if (!set_ || !out || protocol_.compare(u"http-get") != 0) return 1;
    *out = contentFormat_;
    return 0;
}

// Parses the content format into out, so the result is 1 both when there is no MIME type to give
// and when SetMIMEType rejects its parameters.
int CHmProtocolInfo::GetMIMETypeValue(CHmMIMEType* out) const
{
    if (!out) return 1;
    HmWString format;
    if (int rc = GetMIMETypeValue(&format); rc != 0) return rc;
    return out->SetMIMEType(format.c_str());
}
