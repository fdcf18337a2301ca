#pragma once
// Passwords a request may need. They travel only as HTTP Digest answers:
// a read password (kind 0) answers a challenge whose realm is the object's
// id, a write password (kind 1) one whose realm is "write"; the id is the
// user name. A password is never put in a URL, a clear header or a log.
#include "HncTypes.h"

#include <string>
#include <vector>

class TERVANEUPPC_API HncPasswordSetting {
public:
    enum Kind { Read = 0, Write = 1 };
    static constexpr std::size_t kMaxPasswordBytes = 20;

    HncPasswordSetting() = default;
    virtual ~HncPasswordSetting();
    HncPasswordSetting(const HncPasswordSetting&) = default;
    HncPasswordSetting& operator=(const HncPasswordSetting&) = default;

    // Fails (HNC_ERR_FAILED) for another kind, a read password without an
    // id, or a password longer than kMaxPasswordBytes.
    hncStatus AddPassword(int kind, const char* user, const char* password);

    struct Entry {
        Kind kind;
        std::string user;
        std::string password;
    };
    const std::vector<Entry>& Entries() const { return entries_; }
    // The password that answers a Digest challenge of realm; null when none.
    const Entry* FindForRealm(const std::string& realm) const;

private:
    std::vector<Entry> entries_;
};
