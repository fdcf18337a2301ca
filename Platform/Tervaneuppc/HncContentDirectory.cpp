/*
 * Runs ContentDirectory actions through Call and turns the XML inside the answers into objects or
 * schema properties. Browse and Search go through Request, which drops the kept result, sends the
 * action and lets TakeResult check and store the answer in objects_; CreateObject fills the same
 * vector itself. The counting and index methods only read that vector, so their indexes hold until
 * it is next replaced or cleared. Schema answers go to a separate response object that the caller
 * owns.
 */
#include "HncContentDirectory.h"

#include "HncInternal.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr char kContentDirectoryType[] = "urn:schemas-upnp-org:service:ContentDirectory:";

// Accepts a value only if the whole text is a decimal number that fits 32 bits; a missing or empty
// entry fails. value may be null, which leaves just the check.
bool ReadNumber(const std::map<std::string, std::string>& out, const char* name, unsigned* value)
{
    auto it = out.find(name);
    if (it == out.end() || it->second.empty()) return false;
    char* end = nullptr;
    const unsigned long number = std::strtoul(it->second.c_str(), &end, 10);
    // *end is not zero when characters are left over, as in "12x". strtoul accepts a minus sign
    // and wraps the result to a large number, so a leading '-' is refused separately. The upper
    // limit matters where unsigned long has 64 bits: 4294967296 would otherwise be cut to 0.
    if (*end || it->second[0] == '-' || number > 0xFFFFFFFFul) return false;
    if (value) *value = static_cast<unsigned>(number);
    return true;
}

std::string Decimal(unsigned value) { return std::to_string(value); }

} // namespace

HncContentDirectory::HncContentDirectory(const char16_t* udn, const char16_t* serviceId)
    : HncService(udn, serviceId, kContentDirectoryType) { }

HncContentDirectory::~HncContentDirectory() = default;

hncStatus HncContentDirectory::TakeResult(const std::map<std::string, std::string>& out, unsigned* numberReturned,
                                          unsigned* totalMatches, unsigned* updateId)
{
    // The numbers are read into locals first, so the caller's outputs are written only once the
    // whole answer has proved usable.
    unsigned returned = 0, total = 0, update = 0;
    auto result = out.find("Result");
    if (result == out.end() || !ReadNumber(out, "NumberReturned", &returned) ||
        !ReadNumber(out, "TotalMatches", &total) || !ReadNumber(out, "UpdateID", &update))
        return HNC_ERR_MALFORMED;
    // Parsed into a local vector, so that a text failing halfway cannot leave part of its objects
    // in objects_.
    std::vector<HncCDSBaseObject> objects;
    if (hncStatus status = Hnc::ParseDidl(result->second, objects); status != HNC_OK) return status;
    objects_ = std::move(objects);
    // This is the server's own figure and is not compared with the number of objects parsed;
    // GetTotalNumberOfObjects gives the latter.
    if (numberReturned) *numberReturned = returned;
    if (totalMatches) *totalMatches = total;
    if (updateId) *updateId = update;
    return HNC_OK;
}

hncStatus HncContentDirectory::Request(const char* action, const char* idName, const char16_t* id, const char* secondName,
                                       const char16_t* second, const char16_t* filter, unsigned startingIndex,
                                       unsigned requestedCount, const char16_t* sortCriteria, unsigned* numberReturned,
                                       unsigned* totalMatches, unsigned* updateId)
{
    // Cleared before the argument check, so even a call refused for a null id or second argument
    // ends the previous result.
    objects_.clear();
    if (!id || !second) return HNC_ERR_FAILED;
    std::map<std::string, std::string> out;
    hncStatus status = Call(action,
                            {{idName, Hnc::ToUtf8(id)},
                             {secondName, Hnc::ToUtf8(second)},
                             {"Filter", Hnc::ToUtf8(filter)},
                             {"StartingIndex", Decimal(startingIndex)},
                             {"RequestedCount", Decimal(requestedCount)},
                             {"SortCriteria", Hnc::ToUtf8(sortCriteria)}},
                            out);
    // TakeResult runs only after a successful action. Its failure is returned as it is, with
    // objects_ still empty from the clear above.
    return status != HNC_OK ? status : TakeResult(out, numberReturned, totalMatches, updateId);
}

hncStatus HncContentDirectory::Browse(const char16_t* objectId, const char16_t* browseFlag, const char16_t* filter,
                                      unsigned startingIndex, unsigned requestedCount, const char16_t* sortCriteria,
                                      unsigned* numberReturned, unsigned* totalMatches, unsigned* updateId)
{
    return Request("Browse", "ObjectID", objectId, "BrowseFlag", browseFlag, filter, startingIndex, requestedCount,
                   sortCriteria, numberReturned, totalMatches, updateId);
}

hncStatus HncContentDirectory::Search(const char16_t* containerId, const char16_t* searchCriteria,
                                      const char16_t* filter, unsigned startingIndex, unsigned requestedCount,
                                      const char16_t* sortCriteria, unsigned* numberReturned, unsigned* totalMatches,
                                      unsigned* updateId)
{
    return Request("Search", "ContainerID", containerId, "SearchCriteria", searchCriteria, filter, startingIndex,
                   requestedCount, sortCriteria, numberReturned, totalMatches, updateId);
}

hncStatus HncContentDirectory::CreateObject(const char16_t* containerId, const HncCDSBaseObject& element)
{
    // The kept result is replaced by the created object, so anything still needed from the last
    // Browse must be copied out before this call.
    objects_.clear();
    if (!containerId) return HNC_ERR_FAILED;
    std::map<std::string, std::string> out;
    hncStatus status = Call("CreateObject", {{"ContainerID", Hnc::ToUtf8(containerId)}, {"Elements", Hnc::WriteDidl(element)}},
                            out);
    if (status != HNC_OK) return status;
    auto result = out.find("Result");
    // ObjectID has to be present for the answer to count as complete, but its value is not passed
    // on; the caller reads the new object from the parsed Result.
    if (result == out.end() || out.find("ObjectID") == out.end()) return HNC_ERR_MALFORMED;
    std::vector<HncCDSBaseObject> objects;
    if (hncStatus parsed = Hnc::ParseDidl(result->second, objects); parsed != HNC_OK) return parsed;
    objects_ = std::move(objects);
    return HNC_OK;
}

hncStatus HncContentDirectory::UpdateObject(const char16_t* objectId, const char16_t* currentTagValue,
                                            const char16_t* newTagValue)
{
    if (!objectId) return HNC_ERR_FAILED;
    std::map<std::string, std::string> out;
    // objects_ is not touched, so objects kept from an earlier Browse go on showing the old values
    // until the next request.
    return Call("UpdateObject",
                {{"ObjectID", Hnc::ToUtf8(objectId)},
                 {"CurrentTagValue", Hnc::ToUtf8(currentTagValue)},
                 {"NewTagValue", Hnc::ToUtf8(newTagValue)}},
                out);
}

hncStatus HncContentDirectory::X_TervaneAbsoluteDestroyObject(const char16_t* objectId)
{
    if (!objectId) return HNC_ERR_FAILED;
    std::map<std::string, std::string> out;
    // The deleted object stays readable by index if it was part of the kept result, since only the
    // server is told of the deletion.
    return Call("X_AbsoluteDestroyObject", {{"ObjectID", Hnc::ToUtf8(objectId)}}, out);
}

hncStatus HncContentDirectory::X_TervaneGetSchema(const char16_t* upnpClass, const char16_t* filter,
                                                  HncCDSTervaneGetSchemaResponse* response)
{
    if (!upnpClass || !response) return HNC_ERR_FAILED;
    std::map<std::string, std::string> out;
    hncStatus status =
        Call("X_TervaneGetSchema", {{"ClassName", Hnc::ToUtf8(upnpClass)}, {"Filter", Hnc::ToUtf8(filter)}}, out);
    if (status != HNC_OK) return status;
    auto schema = out.find("Schema");
    if (schema == out.end()) return HNC_ERR_MALFORMED;
    std::vector<Hnc::SchemaProperty> properties;
    if (hncStatus parsed = Hnc::ParseSchema(schema->second, properties); parsed != HNC_OK) return parsed;
    // Reached only when the schema parsed completely; on any earlier return the response keeps
    // what it held before.
    response->Assign(properties);
    return HNC_OK;
}

hncStatus HncContentDirectory::GetSortCapabilities(HncString* out)
{
    if (!out) return HNC_ERR_FAILED;
    std::map<std::string, std::string> answer;
    if (hncStatus status = Call("GetSortCapabilities", {}, answer); status != HNC_OK) return status;
    auto it = answer.find("SortCaps");
    // A missing entry is malformed, but an empty one is a valid answer and gives an empty string.
    if (it == answer.end()) return HNC_ERR_MALFORMED;
    out->assign(Hnc::ToUtf16(it->second));
    return HNC_OK;
}

hncStatus HncContentDirectory::GetSearchCapabilities(HncString* out)
{
    if (!out) return HNC_ERR_FAILED;
    std::map<std::string, std::string> answer;
    if (hncStatus status = Call("GetSearchCapabilities", {}, answer); status != HNC_OK) return status;
    auto it = answer.find("SearchCaps");
    if (it == answer.end()) return HNC_ERR_MALFORMED;
    out->assign(Hnc::ToUtf16(it->second));
    return HNC_OK;
}

unsigned HncContentDirectory::GetNumberOfItems() const
{
    unsigned count = 0;
    // The comparison adds 1 for an item and 0 for a container.
    for (const HncCDSBaseObject& object : objects_) count += object.GetHolderType() == HncCDSBaseObject::Item;
    return count;
}

unsigned HncContentDirectory::GetNumberOfContainers() const
{
    // HolderType has just two values, so whatever is not an item is a container. The two counts
    // therefore add up to the total.
    return GetTotalNumberOfObjects() - GetNumberOfItems();
}

unsigned HncContentDirectory::GetTotalNumberOfObjects() const { return static_cast<unsigned>(objects_.size()); }

namespace {

// Finds the index-th object among those of one holder type and copies it to out. holder is an int
// so that -1, which is no HolderType, can mean every object. With a container followed by two
// items, item index 1 skips the container, counts the first item down to 0 and returns the second.
hncStatus Nth(const std::vector<HncCDSBaseObject>& objects, int holder, unsigned index, HncCDSBaseObject* out)
{
    if (!out) return HNC_ERR_FAILED;
    for (const HncCDSBaseObject& object : objects) {
        if (holder >= 0 && object.GetHolderType() != holder) continue;
        // Compared before it is decremented. The unsigned index wraps only in the step that
        // matches, and the function returns there, so the wrapped value is not used.
        if (index-- == 0) {
            *out = object;
            return HNC_OK;
        }
    }
    return HNC_ERR_FAILED;
}

} // namespace

hncStatus HncContentDirectory::GetItem(unsigned index, HncCDSBaseObject* out) const
{
    return Nth(objects_, HncCDSBaseObject::Item, index, out);
}

hncStatus HncContentDirectory::GetContainer(unsigned index, HncCDSBaseObject* out) const
{
    return Nth(objects_, HncCDSBaseObject::Container, index, out);
}

hncStatus HncContentDirectory::GetObject(unsigned index, HncCDSBaseObject* out) const { return Nth(objects_, -1, index, out); }

hncStatus HncContentDirectory::DeleteAllItemsAndContainers()
{
    // Drops the local result only; despite the name, nothing is sent to the server.
    objects_.clear();
    return HNC_OK;
}

hncStatus HncContentDirectory::SetPasswordInfo(const HncPasswordSetting& passwords)
{
    // Keeps a copy of the setting, which replaces one set earlier and stays in place until
    // CancelPasswordInfo.
    passwords_ = std::make_unique<HncPasswordSetting>(passwords);
    return HNC_OK;
}

hncStatus HncContentDirectory::CancelPasswordInfo()
{
    passwords_.reset();
    return HNC_OK;
}

// ---- HncCDSTervaneGetSchemaResponse -----------------------------------------

HncCDSTervaneGetSchemaResponse::HncCDSTervaneGetSchemaResponse() = default;
// Defined here because the header only forward-declares SchemaProperty, and destroying the vector
// needs the complete type.
HncCDSTervaneGetSchemaResponse::~HncCDSTervaneGetSchemaResponse() = default;
// unique_ptr cannot be copied, so the vector is duplicated. A null pointer stays null, which keeps
// "no schema assigned" distinct from a schema without properties.
HncCDSTervaneGetSchemaResponse::HncCDSTervaneGetSchemaResponse(const HncCDSTervaneGetSchemaResponse& other)
    : properties_(other.properties_ ? std::make_unique<std::vector<Hnc::SchemaProperty>>(*other.properties_) : nullptr) { }
HncCDSTervaneGetSchemaResponse& HncCDSTervaneGetSchemaResponse::operator=(const HncCDSTervaneGetSchemaResponse& other)
{
    // The new vector is built before the old one is released, so if the copy throws, this object
    // keeps its properties.
    if (this != &other)
        properties_ = other.properties_ ? std::make_unique<std::vector<Hnc::SchemaProperty>>(*other.properties_) : nullptr;
    return *this;
}

void HncCDSTervaneGetSchemaResponse::Assign(const std::vector<Hnc::SchemaProperty>& properties)
{
    properties_ = std::make_unique<std::vector<Hnc::SchemaProperty>>(properties);
}

const Hnc::SchemaProperty* HncCDSTervaneGetSchemaResponse::At(unsigned index) const
{
    // The shared range check of the ByIndex getters: null covers both a response never filled and
    // an index past the end. The pointer is valid until the properties are next replaced.
    return properties_ && index < properties_->size() ? &(*properties_)[index] : nullptr;
}

hncStatus HncCDSTervaneGetSchemaResponse::GetNumberOfPropertyInfo(unsigned* count) const
{
    // Fails while no schema has been assigned, but a schema without properties succeeds with a
    // count of 0.
    if (!count || !properties_) return HNC_ERR_FAILED;
    *count = static_cast<unsigned>(properties_->size());
    return HNC_OK;
}

hncStatus HncCDSTervaneGetSchemaResponse::GetPropertyNameByIndex(unsigned index, HncString* name) const
{
    const Hnc::SchemaProperty* p = At(index);
    if (!p || !name) return HNC_ERR_FAILED;
    name->assign(Hnc::ToUtf16(p->name));
    return HNC_OK;
}

hncStatus HncCDSTervaneGetSchemaResponse::GetMinOccurredByIndex(unsigned index, int* value) const
{
    const Hnc::SchemaProperty* p = At(index);
    // hasMinOccurs separates a limit the schema did not state from one that is 0. The caller gets
    // the same status for an unstated limit as for a bad index.
    if (!p || !value || !p->hasMinOccurs) return HNC_ERR_FAILED;
    *value = p->minOccurs;
    return HNC_OK;
}

hncStatus HncCDSTervaneGetSchemaResponse::GetMaxOccurredByIndex(unsigned index, int* value) const
{
    const Hnc::SchemaProperty* p = At(index);
    if (!p || !value || !p->hasMaxOccurs) return HNC_ERR_FAILED;
    *value = p->maxOccurs;
    return HNC_OK;
}

hncStatus HncCDSTervaneGetSchemaResponse::GetOperationCodeByIndex(unsigned index, HncString* operations) const
{
    const Hnc::SchemaProperty* p = At(index);
    if (!p || !operations) return HNC_ERR_FAILED;
    operations->assign(Hnc::ToUtf16(p->operations));
    return HNC_OK;
}

hncStatus HncCDSTervaneGetSchemaResponse::GetAllowedValueRangeByIndex(unsigned index, HncString* minimum,
                                                                      HncString* maximum, HncString* step) const
{
    const Hnc::SchemaProperty* p = At(index);
    // The three outputs are optional here, unlike in the other getters, so a caller may ask for
    // the step alone. A property without a range fails and writes nothing.
    if (!p || !p->hasRange) return HNC_ERR_FAILED;
    if (minimum) minimum->assign(Hnc::ToUtf16(p->minimum));
    if (maximum) maximum->assign(Hnc::ToUtf16(p->maximum));
    if (step) step->assign(Hnc::ToUtf16(p->step));
    return HNC_OK;
}

hncStatus HncCDSTervaneGetSchemaResponse::GetAllowdValueListByIndex(unsigned index, HncString* values,
                                                                    unsigned* count) const
{
    const Hnc::SchemaProperty* p = At(index);
    if (!p || !count) return HNC_ERR_FAILED;
    // First half of a two-step use: ask for the count with values null, then call again with an
    // array of that size.
    if (!values) {
        *count = static_cast<unsigned>(p->allowedValues.size());
        return HNC_OK;
    }
    // *count must hold the capacity of values on entry. With 5 allowed values and a capacity of 3,
    // three are copied and *count stays 3, with no sign that more exist; with a capacity of 10 it
    // becomes 5.
    const unsigned n = std::min<unsigned>(*count, static_cast<unsigned>(p->allowedValues.size()));
    for (unsigned i = 0; i < n; ++i) values[i].assign(Hnc::ToUtf16(p->allowedValues[i]));
    *count = n;
    return HNC_OK;
}
