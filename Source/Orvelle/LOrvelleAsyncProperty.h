#pragma once
// The result the capsule manager hands its observers for every step of a
// request: which capsule, what happened, and a percentage or an error code.
#include "OrvelleExport.h"
#include "Utility/LCommandResult.h"
#include "Utility/LString.h"

namespace Varnis {

class ILOrvelle;

class ORVELLE_API LOrvelleAsyncProperty : public LCommandResult {
public:
    // Of a fixed type: a status the recorder reports outside these four is
    // held as it came (and told as unknown), not undefined.
    enum STATUS_CODE : int {
        STATUS_STARTED = 0,
        STATUS_PROGRESS = 1,
        STATUS_COMPLETED = 2,
        STATUS_ERROR = 3,
    };

    static const unsigned long VCR_ERROR_SUCCESS;
    static const unsigned long VCR_ERROR_ABORTED;
    static const unsigned long VCR_ERROR_COINITIALIZE;
    static const unsigned long VCR_ERROR_OPEN_FAILED;
    static const unsigned long VCR_ERROR_ILLEGAL_STATE;
    static const unsigned long VCR_ERROR_NO_MOVIE;
    static const unsigned long VCR_ERROR_RECORDING;
    static const unsigned long VCR_ERROR_RESERVED;
    static const unsigned long VCR_ERROR_RESTRICTED;
    static const unsigned long VCR_ERROR_UNSUPPORTED;
    static const unsigned long VCR_ERROR_CANNOT_MAKE;
    static const unsigned long VCR_ERROR_DISK_FULL;
    static const unsigned long VCR_ERROR_WRITE_FAULT;
    static const unsigned long VCR_ERROR_INVALID_DATA;
    static const unsigned long VCR_ERROR_DENIED_MPEG1;
    static const unsigned long VCR_ERROR_DENIED_MPEG2;
    static const unsigned long VCR_ERROR_NOT_LOCAL;

    LOrvelleAsyncProperty(ILOrvelle& source, STATUS_CODE status, unsigned long value);
    LOrvelleAsyncProperty(const LOrvelleAsyncProperty& other);
    LOrvelleAsyncProperty& operator=(const LOrvelleAsyncProperty& other);
    ~LOrvelleAsyncProperty() override;

    // Only for STATUS_COMPLETED; otherwise IllegalStateException "error".
    ILOrvelle& GetSource() const;
    unsigned long GetCapsuleNo() const;
    const LString& GetCapsuleName() const;
    STATUS_CODE GetStatusCode() const;
    unsigned long GetValue() const;
    // A description of status and value, made on the first call and kept.
    const LString& ToString() const;

private:
    ILOrvelle* m_source;
    STATUS_CODE m_status;
    unsigned long m_value;
    mutable LString m_text;
};

} // namespace Varnis
