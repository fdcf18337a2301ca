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
    hncStatus GetSortCapabilities(HncString* out);
    hncStatus GetSearchCapabilities(HncString* out);

    // The last result: items, containers, and all objects in document order.
    unsigned GetNumberOfItems() const;
    unsigned GetNumberOfContainers() const;
    unsigned GetTotalNumberOfObjects() const;
    hncStatus GetItem(unsigned index, HncCDSBaseObject* out) const;
    hncStatus GetContainer(unsigned index, HncCDSBaseObject* out) const;
    hncStatus GetObject(unsigned index, HncCDSBaseObject* out) const;
    hncStatus DeleteAllItemsAndContainers();

    // Passwords answered while requests of this proxy run.
    hncStatus SetPasswordInfo(const HncPasswordSetting& passwords);
    hncStatus CancelPasswordInfo();

private:
    hncStatus TakeResult(const std::map<std::string, std::string>& out, unsigned* numberReturned,
                         unsigned* totalMatches, unsigned* updateId);

    std::vector<HncCDSBaseObject> objects_;
};
