#pragma once
// Proxy of a media server's ContentDirectory service, bound to a device by
// UDN and service id (the device must have been discovered). Requests run
// on the calling thread; the last Browse or Search result is kept and read
// by index until the next request or DeleteAllItemsAndContainers. A result
// is all or nothing: a failing request leaves no objects.
#include "HncCDSBaseObject.h"
#include "HncPasswordSetting.h"
#include "HncService.h"
#include "HncTypes.h"

#include <memory>
#include <vector>

namespace Hnc {
struct SchemaProperty;
}

// The answer of X_TervaneGetSchema: the properties of one class with their
// occurrence limits, operation letters, allowed values and range.
class TERVANEUPPC_API HncCDSTervaneGetSchemaResponse {
public:
    HncCDSTervaneGetSchemaResponse();
    virtual ~HncCDSTervaneGetSchemaResponse();
    HncCDSTervaneGetSchemaResponse(const HncCDSTervaneGetSchemaResponse&);
    HncCDSTervaneGetSchemaResponse& operator=(const HncCDSTervaneGetSchemaResponse&);

    hncStatus GetNumberOfPropertyInfo(unsigned* count) const;
    hncStatus GetPropertyNameByIndex(unsigned index, HncString* name) const;
    hncStatus GetMinOccurredByIndex(unsigned index, int* value) const;
    hncStatus GetMaxOccurredByIndex(unsigned index, int* value) const;
    hncStatus GetOperationCodeByIndex(unsigned index, HncString* operations) const;
    hncStatus GetAllowedValueRangeByIndex(unsigned index, HncString* minimum, HncString* maximum, HncString* step) const;
    // values null: *count becomes the number of allowed values. Otherwise up
    // to *count values are copied and *count becomes the number copied.
    hncStatus GetAllowdValueListByIndex(unsigned index, HncString* values, unsigned* count) const;

    void Assign(const std::vector<Hnc::SchemaProperty>& properties);

private:
    const Hnc::SchemaProperty* At(unsigned index) const;
    std::unique_ptr<std::vector<Hnc::SchemaProperty>> properties_;
};

class TERVANEUPPC_API HncContentDirectory : public HncService {
public:
    // An empty service id takes the device's first ContentDirectory.
    HncContentDirectory(const char16_t* udn, const char16_t* serviceId);
    ~HncContentDirectory() override;
    HncContentDirectory(const HncContentDirectory&) = delete;
    HncContentDirectory& operator=(const HncContentDirectory&) = delete;

    hncStatus Browse(const char16_t* objectId, const char16_t* browseFlag, const char16_t* filter,
                     unsigned startingIndex, unsigned requestedCount, const char16_t* sortCriteria,
                     unsigned* numberReturned, unsigned* totalMatches, unsigned* updateId);
    hncStatus Search(const char16_t* containerId, const char16_t* searchCriteria, const char16_t* filter,
                     unsigned startingIndex, unsigned requestedCount, const char16_t* sortCriteria,
                     unsigned* numberReturned, unsigned* totalMatches, unsigned* updateId);
    // Creates element (an item or container) in the container; the new
    // object, as the server answers it, becomes the result (GetObject(0)).
    hncStatus CreateObject(const char16_t* containerId, const HncCDSBaseObject& element);
    hncStatus UpdateObject(const char16_t* objectId, const char16_t* currentTagValue, const char16_t* newTagValue);
    // The maker's deletion, which also removes what a plain DestroyObject
    // would refuse (sent as "X_AbsoluteDestroyObject").
    hncStatus X_TervaneAbsoluteDestroyObject(const char16_t* objectId);
    hncStatus X_TervaneGetSchema(const char16_t* upnpClass, const char16_t* filter,
                                 HncCDSTervaneGetSchemaResponse* response);
    hncStatus GetSortCapabilities(HncString* out);
    hncStatus GetSearchCapabilities(HncString* out);

    // The last result: items, containers, and all objects in document order.
    unsigned GetNumberOfItems() const;
    unsigned GetNumberOfContainers() const;
    unsigned GetTotalNumberOfObjects() const;
    hncStatus GetItem(unsigned index, HncCDSBaseObject* out) const;
    hncStatus GetContainer(unsigned index, HncCDSBaseObject* out) const;
    hncStatus GetObject(unsigned index, HncCDSBaseObject* out) const;
    // The same (the name callers written against the Windows headers use).
    hncStatus GetObjectA(unsigned index, HncCDSBaseObject* out) const { return GetObject(index, out); }
    hncStatus DeleteAllItemsAndContainers();

    // Passwords answered while requests of this proxy run.
    hncStatus SetPasswordInfo(const HncPasswordSetting& passwords);
    hncStatus CancelPasswordInfo();

private:
    // Browse and Search: they differ in the names of their first two arguments.
    hncStatus Request(const char* action, const char* idName, const char16_t* id, const char* secondName,
                      const char16_t* second, const char16_t* filter, unsigned startingIndex, unsigned requestedCount,
                      const char16_t* sortCriteria, unsigned* numberReturned, unsigned* totalMatches,
                      unsigned* updateId);
    hncStatus TakeResult(const std::map<std::string, std::string>& out, unsigned* numberReturned,
                         unsigned* totalMatches, unsigned* updateId);

    std::vector<HncCDSBaseObject> objects_;
};
