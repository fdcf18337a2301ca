/*
 * Builds and edits JPEG files with an Exif block behind C functions that take numeric handles. A
 * handle names an OpenFile in g_files, which holds the libexif tag data and the JPEG stream
 * without its start marker; a new file begins with an empty stream, a reopened one gets both by
 * splitting the file. Setters change only this memory, and ExifWriteImage replaces the stream with
 * a freshly encoded bitmap. ExifFileClose takes the entry out of the table and joins marker, tags
 * and stream into the output. g_lock guards the table and its entries, while encoding and file
 * access run outside it.
 */
#include "Exif.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <libexif/exif-data.h>

#include "Base/BitmapInfo.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct ExifDataRelease {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};
using ExifDataPtr = std::unique_ptr<ExifData, ExifDataRelease>;

// One open file: its tags, and the JPEG stream after the start-of-image
// marker with any APP0 JFIF and APP1 Exif segments taken out.
struct OpenFile {
    std::string path;
    ExifDataPtr exif;
    Bytes body;
};

// Held for as long as an entry found in the table is used, since a close or discard on another
// thread would free it.
std::mutex g_lock;
std::map<std::uint32_t, std::unique_ptr<OpenFile>> g_files;
std::uint32_t g_nextHandle = 1;

// The setters store numbers in this order, so the tag data must be set to the same one, both when
// it is made and after it is loaded.
constexpr ExifByteOrder kOrder = EXIF_BYTE_ORDER_INTEL;

// The caller must hold g_lock, and the pointer is good only until the lock is released.
OpenFile* find(std::uint32_t handle)
{
    auto it = g_files.find(handle);
    return it == g_files.end() ? nullptr : it->second.get();
}

short enter(std::unique_ptr<OpenFile> file, std::uint32_t* handle)
{
    std::lock_guard<std::mutex> lock(g_lock);
    std::uint32_t id = g_nextHandle++;
    // When the 32-bit counter wraps round, 0 is passed over, so a valid handle is never 0.
    if (id == 0) id = g_nextHandle++;
    g_files.emplace(id, std::move(file));
    *handle = id;
    return EXIF_OK;
}

ExifDataPtr newExifData()
{
    ExifDataPtr data(exif_data_new());
    if (!data) return data;
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_data_type(data.get(), EXIF_DATA_TYPE_COMPRESSED);
    exif_data_set_byte_order(data.get(), kOrder);
    // Adds the tags the Exif standard requires for this kind of image, so the data type and byte
    // order have to be set before it.
    exif_data_fix(data.get());
    return data;
}

// The entry of the tag in the IFD, made when missing, with room for the
// given format and count.
ExifEntry* entryFor(ExifData* data, ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long components)
{
    ExifContent* content = data->ifd[ifd];
    ExifEntry* entry = exif_content_get_entry(content, tag);
    // For example, one LONG takes 4 bytes, one SHORT takes 2, and a date of 19 characters with its
    // zero takes 20.
    const unsigned int size = exif_format_get_size(format) * static_cast<unsigned int>(components);
    if (!entry) {
        entry = exif_entry_new();
        if (!entry) return nullptr;
        entry->tag = tag;
        exif_content_add_entry(content, entry);
        exif_entry_unref(entry); // the content holds it
    }
    // An entry that already fits is reused and the caller overwrites its bytes. Otherwise the new
    // buffer is obtained before the old one is freed, so a failed allocation keeps the earlier
    // value.
    if (entry->format != format || entry->size != size || !entry->data) {
        ExifMem* mem = exif_mem_new_default();
        if (!mem) return nullptr;
        void* bytes = exif_mem_alloc(mem, size);
        exif_mem_unref(mem);
        if (!bytes) return nullptr;
        std::free(entry->data); // the default allocator's
        entry->data = static_cast<unsigned char*>(bytes);
        entry->size = size;
        entry->format = format;
        entry->components = components;
    }
    return entry;
}

short setAscii(std::uint32_t handle, ExifIfd ifd, ExifTag tag, const char* text)
{
    if (!text) return EXIF_ERROR_ARGUMENT;
    std::lock_guard<std::mutex> lock(g_lock);
    OpenFile* file = find(handle);
    if (!file) return EXIF_ERROR_ARGUMENT;
    const std::size_t length = std::strlen(text);
    // The terminating zero belongs to an Exif ASCII value, so it is counted and copied with the
    // text.
    ExifEntry* entry = entryFor(file->exif.get(), ifd, tag, EXIF_FORMAT_ASCII, length + 1);
    if (!entry) return EXIF_ERROR_MEMORY;
    std::memcpy(entry->data, text, length + 1);
    return EXIF_OK;
}

// A date without its time has 10 characters and is refused here. The lock is left to setAscii,
// because g_lock is not recursive.
short setDate(std::uint32_t handle, ExifIfd ifd, ExifTag tag, const char* text)
{
    // The Exif date form: 19 characters and the terminating zero.
    if (!text || std::strlen(text) != 19) return EXIF_ERROR_ARGUMENT;
    return setAscii(handle, ifd, tag, text);
}

// On a read error out still holds the bytes read so far, so callers must go by the result.
bool readFile(const std::string& path, Bytes& out)
{
    FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return false;
    unsigned char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The length is tested first, so that a short payload is not read past its end.
bool isExifSegment(const unsigned char* payload, std::size_t length)
{
    return length >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0;
}

bool isJfifSegment(const unsigned char* payload, std::size_t length)
{
    return length >= 5 && std::memcmp(payload, "JFIF\0", 5) == 0;
}

// Splits a JPEG stream into its Exif block (when there is one) and the rest
// after SOI without APP0 JFIF and APP1 Exif segments. False for a stream that
// is not JPEG or whose header segments run past its end.
bool splitJpeg(const Bytes& jpeg, Bytes& exifBlock, Bytes& body)
{
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
    std::size_t at = 2;
    // Each step needs four bytes: the marker pair and the two length bytes read below.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const unsigned char marker = jpeg[at + 1];
        // Only the application and comment segments before the frame are
        // walked; everything from the first other marker on is kept whole.
        if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)) break;
        // The length is big-endian and counts its own two bytes but not the marker. Bytes 00 10
        // give 16, so the payload has 14 bytes and the next marker lies 18 bytes on.
        const std::size_t length = static_cast<std::size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        // A length below 2 would make the subtraction for the payload wrap round to a huge size.
        if (length < 2 || at + 2 + length > jpeg.size()) return false;
        const unsigned char* payload = jpeg.data() + at + 4;
        const std::size_t payloadLength = length - 2;
        if (marker == 0xE1 && isExifSegment(payload, payloadLength)) {
            // Only the first Exif segment is used. Later ones are left out of the body as well, so
            // a rewritten file has just one in its header.
            if (exifBlock.empty()) exifBlock.assign(payload, payload + payloadLength);
        } else if (!(marker == 0xE0 && isJfifSegment(payload, payloadLength))) {
            body.insert(body.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                        jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        }
        at += 2 + length;
    }
    // The checks above keep at within the stream, so this range is valid, though it may be empty.
    body.insert(body.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return true;
}

// manager has to stay the first member: libjpeg hands back a pointer to it, and onJpegError casts
// that to the whole struct.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default handler ends the process. This
// one jumps back into encodeBitmap instead.
void onJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Reading single bytes lets the bitmap lie at any alignment. The top bit becomes the sign, which
// the height needs for bitmaps stored top row first.
std::int32_t le32(const unsigned char* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// Encodes the packed bitmap; false for a bitmap of another kind.
short encodeBitmap(const unsigned char* dib, Bytes& jpeg)
{
    if (le32(dib) != sizeof(BITMAPINFOHEADER)) return EXIF_ERROR_FORMAT;
    const std::int32_t width = le32(dib + 4);
    const std::int32_t height = le32(dib + 8);
    const int bits = dib[14] | dib[15] << 8;
    // 65500 is libjpeg's own limit for a side, so larger bitmaps are refused before it sees them.
    // The lower bound also keeps the negation of height below from overflowing.
    if (bits != 24 || le32(dib + 16) != BI_RGB || width <= 0 || height == 0 || width > 65500 || height > 65500 ||
        height < -65500)
        return EXIF_ERROR_FORMAT;
    const bool bottomUp = height > 0;
    const std::int32_t rows = bottomUp ? height : -height;
    // Rows are padded to 4 bytes: a width of 33 gives 99 bytes and a stride of 100, while a width
    // of 32 gives 96 and needs no padding.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
    // No buffer size is passed in, so the caller must supply every row that the header announces.
    const unsigned char* pixels = dib + sizeof(BITMAPINFOHEADER);

    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return EXIF_ERROR_MEMORY;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(rows);
    info.input_components = 3;
    // A libjpeg-turbo extension that takes the bitmap's blue-first bytes as they are. It must be
    // set before jpeg_set_defaults, which picks the file's colour space from it.
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 92, TRUE);
    // The Exif segment takes the place of the JFIF one.
    info.write_JFIF_header = FALSE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const std::int32_t row = static_cast<std::int32_t>(info.next_scanline);
        // JPEG wants the top row first. With 48 rows stored bottom-up, output row 0 is stored row
        // 47 and output row 47 is stored row 0.
        const std::int32_t stored = bottomUp ? rows - 1 - row : row;
        JSAMPROW line = const_cast<JSAMPROW>(pixels + static_cast<std::size_t>(stored) * stride);
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Created only after the last libjpeg call, because a longjmp past a live vector would skip
    // its destructor.
    Bytes encoded(buffer, buffer + size);
    std::free(buffer);
    Bytes exifBlock;
    jpeg.clear();
    // Strips the start marker, giving the body the same form as one from a reopened file.
    // writeFile puts the marker back, so keeping it here would write it twice.
    if (!splitJpeg(encoded, exifBlock, jpeg)) return EXIF_ERROR_FORMAT;
    return EXIF_OK;
}

// write may take only part of the data, so the loop goes on from where it stopped, and a call
// interrupted by a signal is repeated.
bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes SOI, the Exif APP1 segment and the body to a temporary file beside
// the path and renames it over the path, so no half file is ever seen there.
short writeFile(const OpenFile& file)
{
    unsigned char* block = nullptr;
    unsigned int blockSize = 0;
    // The saved block already begins with the Exif identifier, so head needs only the markers and
    // the length.
    exif_data_save_data(file.exif.get(), &block, &blockSize);
    if (!block) return EXIF_ERROR_MEMORY;
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(block, &std::free);
    // The segment length is a 16-bit field that counts itself, which leaves at most 65533 bytes
    // for the block.
    if (blockSize + 2 > 0xFFFF) return EXIF_ERROR_FORMAT;
    // A block of 1000 bytes gives 1002, written high byte first as 03 EA.
    const std::size_t segment = blockSize + 2;
    const unsigned char head[6] = {
        0xFF, 0xD8, 0xFF, 0xE1, static_cast<unsigned char>(segment >> 8), static_cast<unsigned char>(segment & 0xFF)};
    Bytes out(sizeof head + blockSize + file.body.size());
    std::memcpy(out.data(), head, sizeof head);
    std::memcpy(out.data() + sizeof head, block, blockSize);
    if (!file.body.empty()) std::memcpy(out.data() + sizeof head + blockSize, file.body.data(), file.body.size());

    std::string temporary = file.path + ".XXXXXX";
    // The six X characters are replaced in place, so temporary holds the real name for the rename
    // or unlink below.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return EXIF_ERROR_FILE;
    bool ok = writeAll(fd, out.data(), out.size());
    // mkostemp creates the file for its owner only, so the mode is widened. The calls stand before
    // "&& ok" so that the descriptor is closed even after a failed write.
    ok = ::fchmod(fd, 0644) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temporary.c_str(), file.path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return EXIF_ERROR_FILE;
    }
    return EXIF_OK;
}

} // namespace

// Nothing touches the disk yet, so a path that cannot be written is reported only by
// ExifFileClose.
extern "C" short ExifFileNew(const char* path, std::uint32_t* handle)
{
    if (!path || !*path || !handle) return EXIF_ERROR_ARGUMENT;
    // Exceptions must not cross the C interface, so a failed allocation becomes an error code.
    try {
        auto file = std::make_unique<OpenFile>();
        file->path = path;
        file->exif = newExifData();
        if (!file->exif) return EXIF_ERROR_MEMORY;
        return enter(std::move(file), handle);
    } catch (const std::bad_alloc&) {
        return EXIF_ERROR_MEMORY;
    }
}

extern "C" short ExifFileOpen(const char* path, std::uint32_t* handle)
{
    if (!path || !*path || !handle) return EXIF_ERROR_ARGUMENT;
    try {
        Bytes jpeg;
        if (!readFile(path, jpeg)) return EXIF_ERROR_FILE;
        auto file = std::make_unique<OpenFile>();
        file->path = path;
        Bytes exifBlock;
        if (!splitJpeg(jpeg, exifBlock, file->body)) return EXIF_ERROR_FORMAT;
        if (!exifBlock.empty()) {
            file->exif.reset(exif_data_new());
            if (!file->exif) return EXIF_ERROR_MEMORY;
            exif_data_set_option(file->exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
            exif_data_set_data_type(file->exif.get(), EXIF_DATA_TYPE_COMPRESSED);
            exif_data_load_data(file->exif.get(), exifBlock.data(), static_cast<unsigned int>(exifBlock.size()));
            // Must follow the load, which takes the byte order from the block itself. libexif
            // converts the loaded values here, so a big-endian file also ends up matching kOrder.
            exif_data_set_byte_order(file->exif.get(), kOrder);
        } else {
            file->exif = newExifData();
            if (!file->exif) return EXIF_ERROR_MEMORY;
        }
        return enter(std::move(file), handle);
    } catch (const std::bad_alloc&) {
        return EXIF_ERROR_MEMORY;
    }
}

// Sets two tags only; the numbers are not compared with the bitmap given to ExifWriteImage.
extern "C" short ExifSetImageSizeType(std::uint32_t handle, std::int32_t width, std::int32_t height, std::int32_t type)
{
    if (type != 1 || width <= 0 || height <= 0) return EXIF_ERROR_ARGUMENT;
    std::lock_guard<std::mutex> lock(g_lock);
    OpenFile* file = find(handle);
    if (!file) return EXIF_ERROR_ARGUMENT;
    ExifEntry* x = entryFor(file->exif.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, EXIF_FORMAT_LONG, 1);
    ExifEntry* y = entryFor(file->exif.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, EXIF_FORMAT_LONG, 1);
    if (!x || !y) return EXIF_ERROR_MEMORY;
    exif_set_long(x->data, kOrder, static_cast<ExifLong>(width));
    exif_set_long(y->data, kOrder, static_cast<ExifLong>(height));
    return EXIF_OK;
}

// Encoding runs without the lock, so other handles are not held up. The first lookup spares the
// work for an unknown handle; the second is needed because the handle may have been closed in the
// meantime. A failed encoding leaves the earlier picture in place.
extern "C" short ExifWriteImage(std::uint32_t handle, const void* packedBitmap)
{
    if (!packedBitmap) return EXIF_ERROR_ARGUMENT;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!find(handle)) return EXIF_ERROR_ARGUMENT;
    }
    Bytes body;
    short result;
    try {
        result = encodeBitmap(static_cast<const unsigned char*>(packedBitmap), body);
    } catch (const std::bad_alloc&) {
        return EXIF_ERROR_MEMORY;
    }
    if (result != EXIF_OK) return result;
    std::lock_guard<std::mutex> lock(g_lock);
    OpenFile* file = find(handle);
    if (!file) return EXIF_ERROR_ARGUMENT;
    file->body = std::move(body);
    return EXIF_OK;
}

extern "C" short ExifSetOrientation(std::uint32_t handle, std::uint16_t orientation)
{
    if (orientation < 1 || orientation > 8) return EXIF_ERROR_ARGUMENT;
    std::lock_guard<std::mutex> lock(g_lock);
    OpenFile* file = find(handle);
    if (!file) return EXIF_ERROR_ARGUMENT;
    ExifEntry* entry = entryFor(file->exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, 1);
    if (!entry) return EXIF_ERROR_MEMORY;
    exif_set_short(entry->data, kOrder, orientation);
    return EXIF_OK;
}

extern "C" short ExifSetMake(std::uint32_t handle, const char* text)
{
    return setAscii(handle, EXIF_IFD_0, EXIF_TAG_MAKE, text);
}

extern "C" short ExifSetModel(std::uint32_t handle, const char* text)
{
    return setAscii(handle, EXIF_IFD_0, EXIF_TAG_MODEL, text);
}

extern "C" short ExifSetSoftware(std::uint32_t handle, const char* text)
{
    return setAscii(handle, EXIF_IFD_0, EXIF_TAG_SOFTWARE, text);
}

extern "C" short ExifSetDateTimeOriginal(std::uint32_t handle, const char* text)
{
    return setDate(handle, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, text);
}

extern "C" short ExifSetDateTimeDigitized(std::uint32_t handle, const char* text)
{
    return setDate(handle, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED, text);
}

extern "C" short ExifSetDateTime(std::uint32_t handle, const char* text)
{
    return setDate(handle, EXIF_IFD_0, EXIF_TAG_DATE_TIME, text);
}

// The entry leaves the table before anything can fail, so the handle is spent whatever the result
// and a second close gets EXIF_ERROR_ARGUMENT. From then on this call alone owns the file and can
// write it without the lock.
extern "C" short ExifFileClose(std::uint32_t handle)
{
    std::unique_ptr<OpenFile> file;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_files.find(handle);
        if (it == g_files.end()) return EXIF_ERROR_ARGUMENT;
        file = std::move(it->second);
        g_files.erase(it);
    }
    // A body is at least the frame and its end marker.
    if (file->body.size() < 4) return EXIF_ERROR_NO_IMAGE;
    try {
        return writeFile(*file);
    } catch (const std::bad_alloc&) {
        return EXIF_ERROR_MEMORY;
    }
}

extern "C" short ExifFileDiscard(std::uint32_t handle)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_files.erase(handle) == 1 ? EXIF_OK : EXIF_ERROR_ARGUMENT;
}
