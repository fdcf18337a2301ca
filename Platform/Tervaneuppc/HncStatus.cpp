#include "HncTypes.h"

namespace {

struct UpnpRow {
    int error;
    hncStatus status;
};

// UPnP errors of the control, content-directory and connection-manager
// services. Unlisted
// codes are HNC_ERR_PEER.
constexpr UpnpRow kUpnpRows[] = {
    {401, HNC_ERR_UNSUPPORTED},      // invalid action
    {402, HNC_ERR_INVALID_ARGUMENT}, // invalid arguments
    {501, HNC_ERR_BUSY},             // action failed
    {600, HNC_ERR_INVALID_ARGUMENT}, // argument value invalid
    {601, HNC_ERR_INVALID_ARGUMENT}, // argument value out of range
    {606, HNC_ERR_AUTHENTICATION},   // action not authorised
    {701, HNC_ERR_NO_SUCH_OBJECT},
    {703, HNC_ERR_NO_RESOURCES},       // ConnectionManager: insufficient network resources
    {704, HNC_ERR_LOCAL_RESTRICTIONS}, // ConnectionManager: local restrictions
    {708, HNC_ERR_UNSUPPORTED},      // unsupported or invalid search criteria
    {709, HNC_ERR_INVALID_ARGUMENT}, // unsupported or invalid sort criteria
    {710, HNC_ERR_NO_SUCH_CONTAINER},
    {711, HNC_ERR_RESTRICTED},       // restricted object
    {712, HNC_ERR_RESTRICTED},       // bad metadata
    {713, HNC_ERR_RESTRICTED},       // restricted parent object
    {714, HNC_ERR_INVALID_ARGUMENT}, // no such source resource
    {715, HNC_ERR_RESTRICTED},       // source resource access denied
};

struct HttpRow {
    unsigned first, last;
    hncStatus status;
};

constexpr HttpRow kHttpRows[] = {
    {400, 400, HNC_ERR_INVALID_ARGUMENT},
    {401, 401, HNC_ERR_AUTHENTICATION},
    {403, 403, HNC_ERR_AUTHENTICATION},
    {404, 404, HNC_ERR_NO_SUCH_OBJECT},
    {408, 408, HNC_ERR_TIMEOUT},
    {413, 413, HNC_ERR_TOO_LARGE},
    {503, 503, HNC_ERR_BUSY},
    {504, 504, HNC_ERR_TIMEOUT},
};

} // namespace

hncStatus HncStatusFromUpnpError(int upnpError)
{
    for (const UpnpRow& row : kUpnpRows)
        if (row.error == upnpError) return row.status;
    return HNC_ERR_PEER;
}

hncStatus HncStatusFromHttpStatus(unsigned httpStatus)
{
    for (const HttpRow& row : kHttpRows)
        if (httpStatus >= row.first && httpStatus <= row.last) return row.status;
    return HNC_ERR_PEER;
}
