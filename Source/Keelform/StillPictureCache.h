#pragma once
// Converted still pictures kept across projects and runs, in the folder
// "StillCache" of the work folder the settings name (where the converter
// writes its pictures anyway). An entry is named by a digest of everything
// its conversion depended on: the picture copy it was made from (path,
// size, modification time, inode), the still's angle, the disc's content
// aspect and frame size, and the converter's own version. It is made of the
// content picture, on a 16:9 disc the normal picture, and last a small file
// that states the whole key and each picture's length and digest. Beside the
// entries, a small file per copy states the size of its picture, so that a
// project opens without reading its stills' pictures again. Each file
// is written under a temporary name and renamed into place, and a picture
// is used only when its length and digest match, so neither a program
// killed half-way nor a damaged file is ever trusted.
//
// An entry is not tied to a project: a still removed from one project
// leaves it to any other (or a later save of the same one) that keeps the
// same copy. It goes when it can never be valid again, that is when its
// copy has gone or changed (Prune), and an entry of the same key is
// replaced in place; so the cache holds at most one entry per copy still on
// disk and per angle, aspect and TV system it was shown with.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KeelformExport.h"
#include "Utility/LFile.h"

namespace Varnis {

struct KEELFORM_API StillPictureKey {
    std::string copy;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // nanoseconds since 1970
    std::uint64_t inode = 0;
    int angle = 0;
    int aspect = 0;
    int frameWidth = 0;
    int frameHeight = 0;

    // The copy as it is now; false when it cannot be read.
    static bool Of(const std::string& copy, int angle, int aspect, int frameWidth, int frameHeight,
                   StillPictureKey& key);
    // What an entry states about its key, the copy's path length-prefixed
    // so that no path can run into the next line.
    std::string Text() const;
    // The lines of Text that name the copy alone (path, size, time, inode).
    std::string CopyText() const;
};

// While one lives on a thread, the copies' identities and the kept sizes
// that thread looks up are reached from their folders, each opened once: a
// project opens with a hundred stills, whose copies as a rule share one
// folder, and a look-up then walks one name rather than the whole path. It is
// meant for the short while such a batch of look-ups takes: a folder renamed
// or replaced meanwhile is still read where it was opened.
class KEELFORM_API StillLookupScope {
public:
    StillLookupScope();
    ~StillLookupScope();
    StillLookupScope(const StillLookupScope&) = delete;
    StillLookupScope& operator=(const StillLookupScope&) = delete;
};

// The copies' identities and kept sizes of stills about to be made on this
// thread (a project's open makes a hundred after its cuts), looked up
// meanwhile on a thread of its own, while this one goes on with other work.
// A still made on this thread while one lives takes its copy's from here
// once they are ready, in the order given, and looks them up itself
// otherwise. They stand for the copy as it was a moment earlier, as a
// look-up made then would. Its thread ends with it.
class KEELFORM_API StillLookahead {
public:
    // The copies as the stills are given them; looked in the cache in
    // cacheFolder for their sizes.
    StillLookahead(std::vector<LString> copies, std::string cacheFolder);
    ~StillLookahead();
    StillLookahead(const StillLookahead&) = delete;
    StillLookahead& operator=(const StillLookahead&) = delete;

    // What this thread's look-ahead found of the copy, when it is ready:
    // keyed false when the copy could not be read; sized when the cache in
    // `folder` kept a size of it. False when no look-ahead of this thread
    // has it ready.
    static bool Take(const std::string& copy, bool& keyed, StillPictureKey& key, bool& sized, int& width,
                     int& height, std::string& folder);
    // How many copies were taken from look-aheads in this process.
    static std::uint64_t TakenCount();
    // Whether every copy has been looked up.
    bool Done() const;

private:
    struct Found;
    void run();

    std::string m_folder;
    std::vector<LString> m_copies;
    std::unique_ptr<Found[]> m_found;
    std::size_t m_count = 0;
    std::size_t m_next = 0; // where this thread's next still is looked for
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    StillLookahead* m_outer = nullptr;
};

class KEELFORM_API StillPictureCache {
public:
    explicit StillPictureCache(std::string folder);
    // The cache of the work folder the settings name now.
    static StillPictureCache OfWorkFolder();

    // The pictures of a whole and undamaged entry of the key, as new files
    // in the folder `into` (removed with their last LFile value; `normal`
    // stays null on a 4:3 disc, where the content picture serves both);
    // false when there is none. `abort` is polled between the pictures.
    bool Fetch(const StillPictureKey& key, const std::string& into, std::unique_ptr<LFile>& content,
               std::unique_ptr<LFile>& normal, const std::atomic<bool>* abort = nullptr) const;
    // Keeps the pictures just made for the key (`normal` null on a 4:3
    // disc). A failure leaves no entry that Fetch would take.
    void Store(const StillPictureKey& key, const LFile& content, const LFile* normal) const;
    // The picture size of the copy as it is now (the key's angle, aspect
    // and frame do not count), kept by StoreSize when the copy was last read
    // whole; false when none is kept for it. A size file this process read
    // is not read again while it is the same file (inode, length and times).
    bool FetchSize(const StillPictureKey& key, int& width, int& height) const;
    void StoreSize(const StillPictureKey& key, int width, int height) const;
    // Drops the entries and sizes whose copy has gone or changed, and what a program
    // killed while storing left behind (files older than an hour that belong
    // to no whole entry).
    void Prune() const;

    const std::string& Folder() const { return m_folder; }

    // How many entries were taken and stored in this process.
    static std::uint64_t FetchCount();
    static std::uint64_t StoreCount();

private:
    std::string path(const std::string& name, const char* suffix) const;

    std::string m_folder;
};

} // namespace Varnis
