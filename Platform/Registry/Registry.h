#pragma once
// The settings store: one SQLite database per hive, keys and values shaped
// like the registry the suite's settings code expects. Key paths are
// backslash-separated ("Software\Tervane\Discaro\1.3"); key and value names
// compare without regard to letter case; values keep their type code and
// raw bytes. Every call opens its own short transaction, so a value written
// by one program is seen by any other at its next read.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Discaro::Registry {

// Value type codes as the settings code knows them.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_QWORD = 11;

enum class Hive {
    CurrentUser, // ${XDG_CONFIG_HOME:-$HOME/.config}/discaro/registry.sqlite
    LocalMachine, // /etc/discaro/registry.sqlite
};

// Environment variables that move a hive's database (tests, staging).
inline constexpr const char* USER_HIVE_ENV = "DISCARO_REGISTRY_USER";
inline constexpr const char* MACHINE_HIVE_ENV = "DISCARO_REGISTRY_MACHINE";

// The database file of a hive, resolved from the environment at each call.
std::string HiveFile(Hive hive);

struct Value {
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// Case folding used for key and value names; exposed so that tests and the
// seeding tool agree with the store.
std::u16string FoldName(std::u16string_view name);

// A store found damaged (not a database, or a corrupt one). The user's own
// store is moved aside (movedTo names where, and a fresh one takes its
// place); any other is left where it is (movedTo empty), and then reported
// once per process.
struct DamageNotice {
    std::string file;
    std::string movedTo;
};
using DamageHandler = void (*)(const DamageNotice& notice);

// Where notices go; those of damage found before a handler was set are
// handed to it at once. Null keeps them waiting again.
void SetDamageHandler(DamageHandler handler);

// One value of a key tree that Store::ReplaceTree writes.
struct TreeValue {
    std::u16string key; // below the tree's key, backslash-separated; empty: that key itself
    std::u16string name; // empty: the key's default value
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// A REG_SZ value: the text in UTF-16LE with its terminator.
TreeValue TextValue(std::u16string key, std::u16string name, std::u16string_view text);

class Store {
public:
    // The machine hive is read by every user but written only by the
    // installation, so it keeps a rollback journal (readers need no write
    // access to shared-memory files); the user hive runs in WAL mode.
    enum class Journal { Wal, Rollback };

    // The current user's store recovers from damage (see DamageNotice);
    // the machine's, and a store named by its file, never move.
    explicit Store(Hive hive);
    Store(std::string file, Journal journal);

    const std::string& File() const { return m_file; }

    // A key exists when it was created (the hive's root, the empty path,
    // exists when the database does).
    bool KeyExists(std::u16string_view key) const;
    // Creates the key and every missing parent; true when it exists afterwards.
    bool CreateKey(std::u16string_view key) const;
    // Nothing when the key or the value is missing or the store cannot be read.
    std::optional<Value> GetValue(std::u16string_view key, std::u16string_view name) const;
    // Creates the key (with parents) and writes the value in one transaction.
    bool SetValue(std::u16string_view key, std::u16string_view name, std::uint32_t type, const void* data,
                  std::size_t size) const;
    // Names of the direct subkeys in case-insensitive order; nothing when the
    // key does not exist.
    std::optional<std::vector<std::u16string>> SubKeys(std::u16string_view key) const;
    // Names of the key's values in case-insensitive order; nothing when the
    // key does not exist.
    std::optional<std::vector<std::u16string>> ValueNames(std::u16string_view key) const;
    // Removes one value; true when it is absent afterwards (also when it
    // never existed), false when the store cannot be written.
    bool DeleteValue(std::u16string_view key, std::u16string_view name) const;
    // Removes the key with every subkey and value below it, in one
    // transaction; true when it is absent afterwards. The hive's root cannot
    // be deleted.
    bool DeleteTree(std::u16string_view key) const;
    // Makes the tree at key (not the root) hold exactly these values and,
    // without values unless given some, these keys below it (relative
    // paths): everything else below it goes, in one transaction, so that a
    // reader never finds the key missing meanwhile. A tree that holds exactly
    // them already, spelling of names included, is left as it is and nothing
    // is written: a server registered again does not rewrite (and sync) the
    // store.
    bool ReplaceTree(std::u16string_view key, const std::vector<TreeValue>& values,
                     const std::vector<std::u16string>& keys = {}) const;
    // Whether the tree at key holds exactly what ReplaceTree with these
    // values and keys would leave there; writes nothing.
    bool TreeHolds(std::u16string_view key, const std::vector<TreeValue>& values,
                   const std::vector<std::u16string>& keys = {}) const;
    // Runs writes, which calls this store's (or another Store object's of
    // the same file) operations on this thread, as one transaction: other
    // connections see all of its changes or none, so a key replaced whole
    // (deleted, then written again) is never seen missing. Nothing is kept
    // when writes answers false. Operations on another file inside it fail.
    bool Transact(const std::function<bool()>& writes) const;
    // Runs reads, which calls this store's operations on this thread, in one
    // read transaction: they see one state of the store, and take its lock
    // once rather than each on its own. Its answer is reads' answer; false
    // when the store cannot be read (a store not made yet included).
    bool Read(const std::function<bool()>& reads) const;

private:
    std::string m_file;
    Journal m_journal;
    bool m_recover = false;
};

// A run of store calls on this thread that belong together (a project's
// open makes some twenty): while one lasts, each store's file is looked at
// once, at the run's first call on it, and the connection then checked
// serves the run's later calls; a key found or made is not looked for
// again. Values are read and written at each call as outside one, so a value
// another program writes meanwhile is seen at the next read; a store
// replaced or removed meanwhile is seen by the next run, or the next call
// outside one. Runs nest: the outermost one's end ends it.
class ThreadRun {
public:
    ThreadRun();
    ~ThreadRun();
    ThreadRun(const ThreadRun&) = delete;
    ThreadRun& operator=(const ThreadRun&) = delete;
};

} // namespace Discaro::Registry
