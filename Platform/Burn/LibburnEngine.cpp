// The engine over libburn. A unit letter names a drive address: the setting
// "Drive<letter>" of the writer's key when there is one (a "stdio:" file
// too), else, on the letters no setting names from the highest, the "Image
// file" drive the user chose and then the drives libburn finds.
// A "stdio:" file is a rewritable medium that is blank when empty; libburn
// does not erase such files, so erasing one truncates it. A write into one
// that fails or is cancelled removes the file: a partial image is no disc.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libburn/libburn.h>

// The header puts its C API into a namespace of its own under C++.
using namespace burn;

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/DvdNumbers.h"
#include "BurnEngine.h"
#include "DvdImageWriter.h"
#include "Utility/LDebug.h"
#include "Utility/LRegistry.h"

namespace Discaro::Burn {

using Varnis::LFILE_LOG;

IBurnEngine::~IBurnEngine() = default;

namespace {

std::string Setting(const char16_t* name)
{
    try {
        Varnis::LRegistry settings(SETTINGS_KEY);
        Varnis::LString value;
        if (settings.Load(Varnis::LString(name), value) && !value.IsEmpty()) return value.GetMBCSString();
    } catch (const std::exception&) {
        // No settings store: only scanned drives.
    }
    return std::string();
}

std::string AddressSetting(DWORD unit)
{
    char16_t name[] = u"DriveZ";
    name[5] = char16_t(unit);
    return Setting(name);
}

// The "Image file" drive's address, or empty when none is chosen. A path
// that is not absolute would land wherever the program was started from.
std::string ImageFileAddress()
{
    const std::string path = Setting(IMAGE_FILE_VALUE);
    if (path.empty()) return path;
    if (path.front() != '/') {
        LFILE_LOG(u"LibburnEngine: the image file %hs is no absolute path\n", path.c_str());
        return std::string();
    }
    return "stdio:" + path;
}

bool IsStdio(const std::string& address)
{
    return address.compare(0, 6, "stdio:") == 0;
}

// The image as libburn pulls it: sector by sector from the bridge writer.
struct ImageSource {
    std::shared_ptr<DvdImageWriter> writer;
    off_t size = 0;
    std::string error;
    // Bytes handed to libburn, also read by the engine after the job.
    std::shared_ptr<std::atomic<std::uint64_t>> delivered;
};

int SourceRead(burn_source* source, unsigned char* buffer, int size)
{
    auto* image = static_cast<ImageSource*>(source->data);
    try {
        std::size_t done = 0;
        while (done < std::size_t(size)) {
            const std::size_t n = image->writer->Read(buffer + done, std::size_t(size) - done);
            if (n == 0) break;
            done += n;
        }
        *image->delivered += done;
        return int(done);
    } catch (const std::exception& e) {
        image->error = e.what();
        LFILE_LOG(u"LibburnEngine: %hs\n", e.what());
        return -1;
    }
}

off_t SourceSize(burn_source* source)
{
    return static_cast<ImageSource*>(source->data)->size;
}
int SourceSetSize(burn_source* source, off_t size)
{
    static_cast<ImageSource*>(source->data)->size = size;
    return 1;
}
void SourceFree(burn_source* source)
{
    delete static_cast<ImageSource*>(source->data);
}

class LibburnEngine final : public IBurnEngine {
public:
    DWORD Init(DWORD* release) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (release) *release = 0;
        if (!initialized) {
            if (burn_initialize() != 1) return RESULT_FAILED;
            // Warnings and worse wait in the queue for the log; nothing goes to
            // the terminal.
            burn_msgs_set_severities(const_cast<char*>("WARNING"), const_cast<char*>("NEVER"),
                                     const_cast<char*>("libburn"));
            initialized = true;
        }
        int major = 0, minor = 0, micro = 0;
        burn_version(&major, &minor, &micro);
        if (release) *release = DWORD(major << 16 | minor << 8 | micro);
        return RESULT_OK;
    }

    DWORD GetHandle(DWORD* handle) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!initialized) return RESULT_FAILED;
        *handle = ++lastHandle;
        handles.push_back(*handle);
        return RESULT_OK;
    }

    DWORD ReleaseHandle(DWORD handle) override
    {
        std::lock_guard<std::mutex> hold(lock);
        std::erase(handles, handle);
        if (handles.empty()) DropAll();
        return RESULT_OK;
    }

    DWORD End() override { return RESULT_OK; }

    DWORD UnitInfo(DWORD handle, DWORD unit, DWORD* type) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!Valid(handle)) return RESULT_FAILED;
        Drive* d = Grab(unit);
        if (!d) return RESULT_FAILED;
        *type = 0;
        if (burn_drive_get_drive_role(d->drive) != 1) {
            *type = UNIT_DVD_WRITER;
        } else {
            int profiles[64], count = 0;
            char status[64];
            burn_drive_get_all_profiles(d->drive, &count, profiles, status);
            for (int i = 0; i < count; ++i)
                if (profiles[i] >= 0x11 && profiles[i] <= 0x2B) *type = UNIT_DVD_WRITER;
        }
        return RESULT_OK;
    }

    DWORD DiscInfo(DWORD handle, DWORD unit, DWORD* mediumType, DWORD* mediumFormat, DWORD* erasable, DWORD* tracks,
                   DWORD* used, DWORD* free) override
    {
        std::lock_guard<std::mutex> hold(lock);
        *mediumType = *mediumFormat = *erasable = *tracks = *used = *free = 0;
        if (!Valid(handle)) return RESULT_FAILED;
        Drive* d = Grab(unit);
        if (!d) return RESULT_FAILED;
        const burn_disc_status status = burn_disc_get_status(d->drive);
        if (status == BURN_DISC_EMPTY || status == BURN_DISC_UNREADY || status == BURN_DISC_UNGRABBED)
            return RESULT_FAILED;
        *erasable = burn_disc_erasable(d->drive) || d->stdio ? 1 : 0;
        const int profile = Profile(*d);
        const bool dvd = d->stdio || (profile >= 0x11 && profile <= 0x2B);
        *mediumType = DWORD(profile);
        // libburn calls every random-access file blank; an empty (or new)
        // file is, one holding bytes is a rewritable medium with data.
        if (d->stdio) {
            const off_t sectors = UsedSectors(*d);
            *free = DWORD(std::min<off_t>(burn_disc_available_space(d->drive, nullptr) / Discaro::Dvd::SECTOR_SIZE, 0xFFFFFFFF));
            if (sectors == 0) {
                *mediumFormat = FORMAT_BLANK;
            } else {
                *mediumFormat = FORMAT_DVD;
                *tracks = 1;
                *used = DWORD(std::min<off_t>(sectors, 0xFFFFFFFF));
            }
            return RESULT_OK;
        }
        if (status == BURN_DISC_BLANK) {
            *mediumFormat = FORMAT_BLANK;
            *free = DWORD(std::min<off_t>(burn_disc_available_space(d->drive, nullptr) / Discaro::Dvd::SECTOR_SIZE, 0xFFFFFFFF));
        } else if (status == BURN_DISC_UNSUITABLE) {
            *mediumFormat = FORMAT_UNUSABLE;
            *tracks = 1;
        } else {
            *mediumFormat = dvd ? FORMAT_DVD : FORMAT_UNUSABLE;
            *tracks = 1;
            *used = DWORD(UsedSectors(*d));
            *free = DWORD(std::min<off_t>(burn_disc_available_space(d->drive, nullptr) / Discaro::Dvd::SECTOR_SIZE, 0xFFFFFFFF));
            if (*used == 0) *used = 1;
        }
        return RESULT_OK;
    }

    DWORD DiscInfo2(DWORD handle, DWORD unit, DWORD* extendedMedium) override
    {
        std::lock_guard<std::mutex> hold(lock);
        *extendedMedium = 0;
        if (!Valid(handle)) return RESULT_FAILED;
        Drive* d = Grab(unit);
        if (!d) return RESULT_FAILED;
        if (d->stdio) {
            *extendedMedium = MEDIUM_DVD_REWRITABLE;
            return RESULT_OK;
        }
        switch (Profile(*d)) {
        case 0x11:
        case 0x15:
        case 0x16:
        case 0x1B:
        case 0x2B: *extendedMedium = MEDIUM_DVD_WRITE_ONCE; break;
        case 0x12:
        case 0x13:
        case 0x14:
        case 0x1A: *extendedMedium = MEDIUM_DVD_REWRITABLE; break;
        default: break;
        }
        return RESULT_OK;
    }

    // libburn keeps a grabbed drive's tray locked itself.
    DWORD UnitLock(DWORD handle, DWORD, DWORD) override
    {
        std::lock_guard<std::mutex> hold(lock);
        return Valid(handle) ? RESULT_OK : RESULT_FAILED;
    }

    DWORD EraseMedium(DWORD handle, DWORD unit, DWORD) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!Valid(handle)) return RESULT_FAILED;
        Drive* d = Grab(unit);
        if (!d) return RESULT_FAILED;
        job = Job{};
        job.unit = unit;
        job.kind = Job::ERASE;
        if (d->stdio) {
            // Released first, so libburn reads the emptied file afresh.
            const std::string path = d->address.substr(6);
            Release(unit, false);
            job.ended = true;
            job.clean = ::truncate(path.c_str(), 0) == 0;
            if (!job.clean) LFILE_LOG(u"LibburnEngine: cannot empty %hs\n", path.c_str());
            return RESULT_OK;
        }
        burn_disc_erase(d->drive, 1);
        job.drive = d->drive;
        return RESULT_OK;
    }

    DWORD MoveMedium(DWORD handle, DWORD unit, DWORD) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!Valid(handle)) return RESULT_FAILED;
        if (!Grab(unit)) return RESULT_FAILED;
        Release(unit, true);
        return RESULT_OK;
    }

    DWORD NewImage(DWORD handle, const DWORD* units, const char* label, DWORD, DWORD, DWORD, const char*) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!Valid(handle) || image || !units || units[0] == UNIT_LIST_END) return RESULT_FAILED;
        image = std::make_shared<DvdImageWriter>(label ? label : "");
        imageUnit = units[0];
        return RESULT_OK;
    }

    DWORD AddFolder(DWORD handle, const char* discPath) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!Valid(handle) || !image) return RESULT_FAILED;
        try {
            image->AddFolder(discPath);
        } catch (const std::exception& e) {
            LFILE_LOG(u"LibburnEngine: %hs\n", e.what());
            return RESULT_FAILED;
        }
        return RESULT_OK;
    }

    DWORD AddFile(DWORD handle, const char* discPath, const char* sourcePath) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!Valid(handle) || !image) return RESULT_FAILED;
        try {
            image->AddFile(discPath, sourcePath);
        } catch (const std::exception& e) {
            LFILE_LOG(u"LibburnEngine: %hs\n", e.what());
            return RESULT_FAILED;
        }
        return RESULT_OK;
    }

    DWORD WriteImage(DWORD handle, DWORD, DWORD, DWORD* size) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!Valid(handle) || !image) return RESULT_FAILED;
        Drive* d = Grab(imageUnit);
        if (!d) return RESULT_FAILED;
        try {
            image->Layout();
        } catch (const std::exception& e) {
            LFILE_LOG(u"LibburnEngine: %hs\n", e.what());
            return RESULT_FAILED;
        }
        if (size) *size = image->SectorCount();

        // libburn releases the struct with free() once its last reference goes.
        auto* own = static_cast<burn_source*>(std::calloc(1, sizeof(burn_source)));
        if (!own) return RESULT_FAILED;
        auto delivered = std::make_shared<std::atomic<std::uint64_t>>(0);
        auto* data = new ImageSource{image, off_t(image->ByteSize()), {}, delivered};
        own->refcount = 1;
        own->read = SourceRead;
        own->get_size = SourceSize;
        own->set_size = SourceSetSize;
        own->free_data = SourceFree;
        own->data = data;
        // The fifo reads ahead on its own thread, so the drive is fed
        // while a source file is opened or the page cache is cold; 64 KiB
        // chunks halve the time of sector-sized ones into a stdio file.
        burn_source* fifo = burn_fifo_source_new(own, 32 * Discaro::Dvd::SECTOR_SIZE, 128, 0);
        burn_source_free(own);
        if (!fifo) return RESULT_FAILED;

        burn_disc* disc = burn_disc_create();
        burn_session* session = burn_session_create();
        burn_track* track = burn_track_create();
        burn_disc_add_session(disc, session, BURN_POS_END);
        burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
        burn_track_set_source(track, fifo);
        burn_source_free(fifo);
        burn_session_add_track(session, track, BURN_POS_END);
        burn_track_free(track);
        burn_session_free(session);

        burn_write_opts* opts = burn_write_opts_new(d->drive);
        burn_write_opts_set_perform_opc(opts, 0);
        burn_write_opts_set_multi(opts, 0);
        burn_write_opts_set_underrun_proof(opts, 1);
        // Session at once where the medium takes it (DVD-R); the size is
        // known beforehand.
        char reasons[BURN_REASONS_LEN];
        if (burn_write_opts_auto_write_type(opts, disc, reasons, 0) == BURN_WRITE_NONE) {
            LFILE_LOG(u"LibburnEngine: no write type: %hs\n", reasons);
            burn_write_opts_free(opts);
            burn_disc_free(disc);
            return RESULT_FAILED;
        }
        job = Job{};
        job.unit = imageUnit;
        job.kind = Job::WRITE;
        job.drive = d->drive;
        job.disc = disc;
        job.total = image->SectorCount();
        job.bytes = image->ByteSize();
        job.delivered = delivered;
        Drain();
        burn_disc_write(opts, disc);
        burn_write_opts_free(opts);
        return RESULT_OK;
    }

    DWORD CloseImage(DWORD handle) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!Valid(handle)) return RESULT_FAILED;
        image.reset();
        if (job.disc && (job.ended || !job.drive)) {
            burn_disc_free(job.disc);
            job.disc = nullptr;
        }
        return RESULT_OK;
    }

    DWORD RunningStatus(DWORD handle, DWORD action, DWORD* current, DWORD* total) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (current) *current = 0;
        if (total) *total = 0;
        if (!Valid(handle) || job.kind == Job::NONE) return RESULT_FAILED;
        if (action == STATUS_ABORT) {
            job.cancelled = true;
            if (job.drive && !job.ended) burn_drive_cancel(job.drive);
            return RESULT_OK;
        }
        if (!job.ended && job.drive) {
            burn_progress p{};
            const burn_drive_status status = burn_drive_get_status(job.drive, &p);
            if (status != BURN_DRIVE_IDLE) {
                if (current && total) {
                    if (job.kind == Job::WRITE) {
                        *total = DWORD(p.sectors > 0 ? p.sectors : job.total);
                        *current = DWORD(std::max(p.sector, 0));
                    } else {
                        *total = DWORD(std::max(p.sectors, 0));
                        *current = DWORD(std::max(p.sector, 0));
                    }
                }
                return RESULT_RUNNING;
            }
            job.ended = true;
            // libburn may refuse a write without starting it and still call
            // it well written: the whole image must have gone to the drive,
            // and libburn must not have complained.
            const bool complained = Drain();
            job.clean = !complained;
            if (job.kind == Job::WRITE) {
                job.clean =
                    job.clean && burn_drive_wrote_well(job.drive) == 1 && job.delivered && *job.delivered >= job.bytes;
                if (!job.clean || job.cancelled) RemovePartialImage(job.unit);
            }
        }
        if (job.cancelled) return RESULT_ABORTED;
        return RESULT_OK;
    }

    DWORD UnitStatus(DWORD handle, DWORD unit, DWORD*, DWORD*, DWORD*, DWORD*) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!Valid(handle)) return RESULT_FAILED;
        if (job.kind != Job::NONE && job.unit == unit && job.ended && !job.clean) return RESULT_FAILED;
        return RESULT_OK;
    }

    ~LibburnEngine() override
    {
        std::lock_guard<std::mutex> hold(lock);
        DropAll();
    }

private:
    struct Drive {
        burn_drive_info* info = nullptr;
        burn_drive* drive = nullptr;
        std::string address;
        bool stdio = false;
    };
    struct Job {
        enum Kind { NONE, ERASE, WRITE } kind = NONE;
        DWORD unit = 0;
        burn_drive* drive = nullptr;
        burn_disc* disc = nullptr;
        DWORD total = 0;
        bool ended = false;
        bool clean = false;
        bool cancelled = false;
        std::uint64_t bytes = 0;
        std::shared_ptr<std::atomic<std::uint64_t>> delivered;
    };

    bool Valid(DWORD handle) const
    {
        return initialized && std::find(handles.begin(), handles.end(), handle) != handles.end();
    }

    std::string Address(DWORD unit)
    {
        if (unit < 'A' || unit > 'Z') return std::string();
        std::string address = AddressSetting(unit);
        if (!address.empty()) return address;
        // The free letters from 'Z' down: the image file, then found drives.
        std::size_t index = 0;
        for (DWORD above = 'Z'; above > unit; --above)
            if (AddressSetting(above).empty()) ++index;
        const std::string imageFile = ImageFileAddress();
        if (!imageFile.empty()) {
            if (index == 0) return imageFile;
            --index;
        }
        if (!scanned) {
            scanned = true;
            burn_drive_info* infos = nullptr;
            unsigned int count = 0;
            // The scan runs on a worker of libburn's; until it is asked
            // again after its end it blocks every write.
            int scan = 0;
            while ((scan = burn_drive_scan(&infos, &count)) == 0) usleep(10000);
            if (scan > 0) {
                for (unsigned int i = 0; i < count; ++i) {
                    char adr[BURN_DRIVE_ADR_LEN];
                    if (burn_drive_get_adr(&infos[i], adr) > 0) scannedAddresses.push_back(adr);
                }
                burn_drive_info_free(infos);
            }
        }
        return index < scannedAddresses.size() ? scannedAddresses[index] : std::string();
    }

    Drive* Grab(DWORD unit)
    {
        auto it = drives.find(unit);
        if (it != drives.end()) return &it->second;
        const std::string address = Address(unit);
        if (address.empty()) return nullptr;
        if (IsStdio(address)) {
            // A pseudo-drive needs a folder to live in; a missing one would
            // make libburn refuse it later with a less clear message.
            const std::string path = address.substr(6);
            const std::size_t slash = path.rfind('/');
            struct stat st;
            if (slash != std::string::npos && ::stat(path.substr(0, slash ? slash : 1).c_str(), &st) != 0)
                return nullptr;
        }
        Drive d;
        d.address = address;
        d.stdio = IsStdio(address);
        if (burn_drive_scan_and_grab(&d.info, const_cast<char*>(address.c_str()), 1) != 1 || !d.info) return nullptr;
        d.drive = d.info->drive;
        return &drives.emplace(unit, d).first->second;
    }

    // A file that a write left unfinished (a full disk, a cancel) goes, so
    // that it neither takes the space nor passes for an image; the drive
    // then reads it as a blank medium again.
    void RemovePartialImage(DWORD unit)
    {
        auto it = drives.find(unit);
        if (it == drives.end() || !it->second.stdio) return;
        const std::string path = it->second.address.substr(6);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            LFILE_LOG(u"LibburnEngine: cannot remove the partial image %hs\n", path.c_str());
    }

    void Release(DWORD unit, bool eject)
    {
        auto it = drives.find(unit);
        if (it == drives.end()) return;
        if (job.drive == it->second.drive) {
            if (job.disc) burn_disc_free(job.disc);
            job.disc = nullptr;
            job.drive = nullptr;
        }
        burn_drive_release(it->second.drive, eject ? 1 : 0);
        burn_drive_info_free(it->second.info);
        drives.erase(it);
    }

    void DropAll()
    {
        if (job.drive && !job.ended) {
            burn_drive_cancel(job.drive);
            burn_progress p{};
            while (burn_drive_get_status(job.drive, &p) != BURN_DRIVE_IDLE) usleep(100000);
            if (job.kind == Job::WRITE) RemovePartialImage(job.unit);
        }
        std::vector<DWORD> units;
        for (auto& [unit, drive] : drives) units.push_back(unit);
        for (DWORD unit : units) Release(unit, false);
        job = Job{};
        image.reset();
        Drain();
        scanned = false;
        scannedAddresses.clear();
    }

    int Profile(const Drive& d)
    {
        int profile = 0;
        char name[80];
        burn_disc_get_profile(d.drive, &profile, name);
        return profile;
    }

    off_t UsedSectors(const Drive& d)
    {
        if (d.stdio) {
            struct stat st;
            if (::stat(d.address.substr(6).c_str(), &st) == 0) return (st.st_size + Discaro::Dvd::SECTOR_SIZE - 1) / Discaro::Dvd::SECTOR_SIZE;
            return 0;
        }
        int start = 0, next = 0;
        if (burn_disc_track_lba_nwa(d.drive, nullptr, 0, &start, &next) > 0) return next;
        return 1;
    }

    // The engine's messages go to the application log.
    // True when one of them was a failure.
    bool Drain()
    {
        char text[BURN_MSGS_MESSAGE_LEN], severity[80];
        int code = 0, pid = 0;
        bool error = false;
        while (burn_msgs_obtain(const_cast<char*>("ALL"), &code, text, &pid, severity) == 1) {
            LFILE_LOG(u"LibburnEngine: %hs %hs\n", severity, text);
            const std::string level = severity;
            // SORRY is also said of things a drive merely lacks; a refused
            // write shows in the bytes it never took.
            error = error || level == "FAILURE" || level == "CRITICAL" || level == "FATAL" || level == "ABORT";
        }
        return error;
    }

    std::mutex lock;
    bool initialized = false;
    DWORD lastHandle = 0;
    std::vector<DWORD> handles;
    std::map<DWORD, Drive> drives;
    bool scanned = false;
    std::vector<std::string> scannedAddresses;
    std::shared_ptr<DvdImageWriter> image;
    DWORD imageUnit = 0;
    Job job;
};

std::mutex installLock;
IBurnEngine* installed = nullptr;

} // namespace

IBurnEngine& Engine()
{
    std::lock_guard<std::mutex> hold(installLock);
    if (installed) return *installed;
    static LibburnEngine* libburn =
        new LibburnEngine; // lives as long as the process: libburn's threads may still report
    return *libburn;
}

IBurnEngine* InstallEngine(IBurnEngine* engine)
{
    std::lock_guard<std::mutex> hold(installLock);
    IBurnEngine* previous = installed;
    installed = engine;
    return previous;
}

} // namespace Discaro::Burn
