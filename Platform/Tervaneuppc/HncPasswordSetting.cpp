/*
 * Keeps a list of passwords and picks the one that answers a given realm.
 */
#include "HncPasswordSetting.h"

#include <cstring>

HncPasswordSetting::~HncPasswordSetting()
{
    // The secrets do not outlive their setting in freed memory.
    for (Entry& entry : entries_) explicit_bzero(entry.password.data(), entry.password.size());
}

hncStatus HncPasswordSetting::AddPassword(int kind, const char* user, const char* password)
{
    // A null user is refused for both kinds, but an empty one is allowed for a write password.
    if ((kind != Read && kind != Write) || !user || (kind == Read && !*user) || !password) return HNC_ERR_FAILED;
    if (std::strlen(password) > kMaxPasswordBytes) return HNC_ERR_FAILED;
    entries_.push_back({static_cast<Kind>(kind), *user ? user : "write", password});
    return HNC_OK;
}

const HncPasswordSetting::Entry* HncPasswordSetting::FindForRealm(const std::string& realm) const
{
    // Entries are tried in the order they were added, so of two for one realm the first keeps
    // answering.
    for (const Entry& entry : entries_) {
        if (entry.kind == Write && realm == "write") return &entry;
        if (entry.kind == Read && realm == entry.user) return &entry;
    }
    return nullptr;
}
