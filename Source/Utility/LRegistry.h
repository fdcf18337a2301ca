#pragma once
// Settings access. LRegistry layers two hives under "Software\" + key: the
// per-user hive is read first and is the only one written; the machine hive
// holds the installation's defaults. LRegistryLoader reads a full key path of
// the machine hive alone. Numbers are REG_DWORD, texts REG_SZ; no other value
// type is read or written. No handle is kept between calls.
#include <cstdint>
#include <memory>

#include "Exceptions.h"
#include "LString.h"
#include "UtilityExport.h"

namespace Discaro::Registry {
class ThreadRun;
}

namespace Varnis {

class UTILITY_API LSaveTarget {
public:
    explicit LSaveTarget(const LString& key);
    LSaveTarget(const LSaveTarget& other);

    virtual bool Load(const LString& name, std::uint32_t& value) = 0;
    virtual bool Load(const LString& name, LString& value) = 0;
    virtual bool Save(const LString& name, std::uint32_t value) = 0;
    virtual bool Save(const LString& name, const LString& value) = 0;

protected:
    // Never deleted through this base, hence not virtual (and not public).
    ~LSaveTarget();

    LString m_key;
};

class UTILITY_API LRegistry final : public LSaveTarget {
public:
    // Throws SystemApiErrorException "LRegistry::LRegistry" when the key is
    // missing from the machine hive and cannot be made in the user's.
    explicit LRegistry(const LString& key);
    LRegistry(const LRegistry& other);
    ~LRegistry();

    bool Load(const LString& name, std::uint32_t& value) override;
    bool Load(const LString& name, LString& value) override;
    bool Save(const LString& name, std::uint32_t value) override;
    bool Save(const LString& name, const LString& value) override;
    void EnumKeyNames(LStringArray& names) const;
    // What Load reads, without making the key in the user's hive: for a
    // setting only read, where making the key would be a write to the store
    // (an emptied project reads the slide show's music every time).
    static bool Read(const LString& key, const LString& name, LString& value);

private:
    static const char16_t* const KEY_NAME_SOFTWARE;

    void getSubKey(const LString& key, LString& subKey) const;
    bool createKey(const LString& key);
};

// Settings calls on this thread that belong together, such as a project's
// open, while it lasts: each store is looked at once and a key found or
// made once, while values are still read and written at each call (see
// Discaro::Registry::ThreadRun).
class UTILITY_API LRegistryRun {
public:
    LRegistryRun();
    ~LRegistryRun();
    LRegistryRun(const LRegistryRun&) = delete;
    LRegistryRun& operator=(const LRegistryRun&) = delete;

private:
    std::unique_ptr<Discaro::Registry::ThreadRun> m_run;
};

class UTILITY_API LRegistryLoader {
public:
    explicit LRegistryLoader(const LString& keyPath);
    LRegistryLoader(const LRegistryLoader& other);
    ~LRegistryLoader();

    bool Load(const LString& name, std::uint32_t& value);
    bool Load(const LString& name, LString& value);
    void EnumKeyNames(LStringArray& names) const;

private:
    LString m_keyPath;
};

} // namespace Varnis
