/*
 * Builds a read-only disc image that carries ISO 9660 and UDF 1.02 side by side, with both
 * directory trees pointing at the same file data. Adding entries only records nodes with their
 * source, size and date. The layout then gives the nodes short names and sectors, and the volume
 * structures and directories are written into one memory block, the head. Reading streams the
 * head, then the source files opened one at a time, then a closing anchor. The order is fixed:
 * entries first, then the layout, then one pass of reading from front to back.
 */
#include "DvdImageWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <tuple>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "Base/Utf8.h"

namespace Discaro::Burn {

ImageError::ImageError(const std::string& what) : std::runtime_error(what)
{ }
ImageError::~ImageError() = default;

namespace {

constexpr std::uint32_t SECTOR = DvdImageWriter::SECTOR;
// Where the UDF volume structures sit; the partition starts after the first
// anchor and runs to the sector before the last one.
constexpr std::uint32_t MAIN_VDS = 32;
// The areas must not overlap: the main sequence owns sectors 32 to 47, the reserve copy 48 to 63,
// and the integrity descriptor follows at 64.
constexpr std::uint32_t RESERVE_VDS = 48;
constexpr std::uint32_t VDS_SECTORS = 16;
constexpr std::uint32_t INTEGRITY = 64;
// UDF readers look for an anchor at sector 256 and at the last sector, so this number cannot move.
constexpr std::uint32_t ANCHOR = 256;
constexpr std::uint32_t PARTITION_START = 257;
// Binary-coded revision: 0x0102 is UDF 1.02.
constexpr std::uint16_t UDF_REVISION = 0x0102;
constexpr std::uint64_t FIRST_UNIQUE_ID = 16; // 1..15 are reserved for the root's relatives
constexpr char IMPLEMENTATION[] = "*Discaro";
constexpr std::uint64_t MAX_PADDING_SECTORS = 8192; // 16 MiB

// Rounds up to whole sectors: 0 bytes take 0, 1 byte takes 1, 2049 bytes take 2. The result is cut
// to 32 bits, so callers must keep the byte count within that range.
std::uint32_t SectorsFor(std::uint64_t bytes)
{
    return std::uint32_t((bytes + SECTOR - 1) / SECTOR);
}

// --- byte writers -----------------------------------------------------------

void Put16(std::uint8_t* p, unsigned v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
void Put64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
void Put16Be(std::uint8_t* p, unsigned v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
void Put32Be(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (24 - 8 * i));
}
void Put16Both(std::uint8_t* p, unsigned v)
{
    Put16(p, v);
    Put16Be(p + 2, v);
}
// ISO 9660 stores many numbers twice, little-endian first and then big-endian, so this fills eight
// bytes.
void Put32Both(std::uint8_t* p, std::uint32_t v)
{
    Put32(p, v);
    Put32Be(p + 4, v);
}
// Longer text is cut at the field width and shorter text is padded with the fill; no terminator is
// written, since the fields have fixed widths.
void PutText(std::uint8_t* p, std::size_t width, const std::string& text, char fill)
{
    std::memset(p, fill, width);
    std::memcpy(p, text.data(), std::min(width, text.size()));
}

std::uint32_t Get32Be(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
unsigned Get16Be(const std::uint8_t* p)
{
    return unsigned(p[0]) << 8 | p[1];
}

// CRC of the descriptor tags: CRC-ITU-T, polynomial 0x1021, initial 0.
std::uint16_t Crc16(const std::uint8_t* p, std::size_t n)
{
    // The table is built on the first call and shared by later ones.
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            std::uint16_t c = std::uint16_t(i << 8);
            for (int k = 0; k < 8; ++k) c = std::uint16_t(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
            t[i] = c;
        }
        return t;
    }();
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) crc = std::uint16_t((crc << 8) ^ table[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

// Fills the 16-byte tag of a descriptor of `length` bytes at p.
void Tag(std::uint8_t* p, unsigned id, std::uint32_t location, std::size_t length)
{
    Put16(p, id);
    Put16(p + 2, 2);
    // The checksum byte starts at zero and is left out of its own sum below.
    p[4] = 0;
    p[5] = 0;
    Put16(p + 6, 1); // serial number
    // The CRC covers what follows the tag, so the body must be complete before Tag is called;
    // changing a byte afterwards breaks the descriptor. A length of 512 gives 496 covered bytes.
    // The length must be at least 16, or this subtraction wraps.
    const std::size_t crcLength = length - 16;
    Put16(p + 8, Crc16(p + 16, crcLength));
    Put16(p + 10, unsigned(crcLength));
    Put32(p + 12, location);
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4) sum += p[i];
    p[4] = std::uint8_t(sum);
}

// --- UDF value formats ------------------------------------------------------

// OSTA CS0: 8-bit units when every character fits, else UTF-16 big-endian.
std::string Cs0(const std::u16string& text)
{
    // The choice is made for the whole text: one character above 0xFF turns it all to two bytes
    // each. Bytes that DecodeUtf8 escaped as 0xDC80 and up also force the wide form. An empty text
    // still yields the leading byte 8.
    const bool narrow = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x100; });
    std::string out(1, char(narrow ? 8 : 16));
    for (char16_t c : text) {
        if (!narrow) out += char(c >> 8);
        out += char(c & 0xFF);
    }
    return out;
}

// A dstring: CS0 bytes, the used length in the last byte; a text that does
// not fit is cut at a whole character.
void PutDstring(std::uint8_t* p, std::size_t width, const std::u16string& text)
{
    std::memset(p, 0, width);
    // An empty text leaves the field all zero, the length byte included, instead of a lone
    // compression byte.
    if (text.empty()) return;
    std::string cs = Cs0(text);
    const std::size_t unit = cs[0] == 8 ? 1 : 2;
    std::size_t room = width - 1;
    // The first byte is the compression code, so only room - 1 bytes carry text. In a 32-byte
    // field, 20 wide characters make 41 bytes; they are cut to 1 + 30 / 2 * 2 = 31, which keeps 15
    // characters, and the last byte of the field then says 31.
    if (cs.size() > room) cs.resize(1 + (room - 1) / unit * unit);
    std::memcpy(p, cs.data(), cs.size());
    p[width - 1] = std::uint8_t(cs.size());
}

// A charspec is 64 bytes: type 0, left by the memset, then the name of the character set.
void PutCharspec(std::uint8_t* p)
{
    std::memset(p, 0, 64);
    std::memcpy(p + 1, "OSTA Compressed Unicode", 23);
}

// regid with the UDF suffix (revision, then two zero bytes).
void PutRegid(std::uint8_t* p, const char* identifier, bool udfSuffix)
{
    // Byte 0 holds the flags and stays zero. The identifier has bytes 1 to 23 to itself; a longer
    // one would run into the suffix at 24.
    std::memset(p, 0, 32);
    std::memcpy(p + 1, identifier, std::strlen(identifier));
    if (udfSuffix) Put16(p + 24, UDF_REVISION);
}

void PutTimestamp(std::uint8_t* p, std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    Put16(p, 1u << 12); // local time, offset 0: the times are UTC
    Put16(p + 2, unsigned(tm.tm_year + 1900));
    p[4] = std::uint8_t(tm.tm_mon + 1);
    p[5] = std::uint8_t(tm.tm_mday);
    p[6] = std::uint8_t(tm.tm_hour);
    p[7] = std::uint8_t(tm.tm_min);
    p[8] = std::uint8_t(tm.tm_sec);
    p[9] = p[10] = p[11] = 0;
}

// The block counts from the start of the partition, not from the start of the disc. The unique id
// goes into the last four bytes, which UDF reserves for it in directory entries.
void PutLongAd(std::uint8_t* p, std::uint32_t length, std::uint32_t block, std::uint32_t uniqueId = 0)
{
    std::memset(p, 0, 16);
    Put32(p, length);
    Put32(p + 4, block);
    Put16(p + 8, 0); // partition reference
    Put32(p + 12, uniqueId);
}

// --- ISO 9660 value formats ---------------------------------------------------

void PutIsoDate7(std::uint8_t* p, std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    // The year is stored as years since 1900, which is what tm_year already holds: 2024 is 124.
    // The last byte, the zone offset, is 0 because the times are UTC.
    p[0] = std::uint8_t(tm.tm_year);
    p[1] = std::uint8_t(tm.tm_mon + 1);
    p[2] = std::uint8_t(tm.tm_mday);
    p[3] = std::uint8_t(tm.tm_hour);
    p[4] = std::uint8_t(tm.tm_min);
    p[5] = std::uint8_t(tm.tm_sec);
    p[6] = 0;
}

// Sixteen digits, the last two being hundredths of a second, then a binary zone offset. The copy
// of exactly 16 bytes leaves out the terminator that snprintf wrote.
void PutIsoDate17(std::uint8_t* p, std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::memcpy(p, text, 16);
    p[16] = 0;
}

bool IsDChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The limit counts characters put out, not bytes read. "Été 1" becomes "_T__1": each accented
// letter and the space give one underscore. Text made only of continuation bytes gives an empty
// result, which callers have to handle.
std::string DChars(const std::string& text, std::size_t limit)
{
    std::string out;
    for (char c : text) {
        if (out.size() == limit) break;
        // One character of several UTF-8 bytes gives one '_'.
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
        const char u = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        out += IsDChar(u) ? u : '_';
    }
    return out;
}

// Changes ASCII letters only, so name comparisons do not depend on the locale.
std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// --- the tree -------------------------------------------------------------------

struct Node {
    std::string name; // as given (UTF-8)
    std::string isoBase, isoExt; // level-1 name parts (folders: base only)
    bool folder = false;
    std::string source;
    std::uint64_t size = 0;
    // Zero means not known; the layout replaces it for folders.
    std::time_t mtime = 0;
    // An index into the nodes, not a pointer, because the vector moves its elements as it grows.
    // The root keeps 0 and so is its own parent, as both file systems expect.
    std::size_t parent = 0;
    std::vector<std::size_t> children; // in ISO order after Layout
    std::uint64_t uniqueId = 0;
    // layout
    std::uint16_t number = 0; // folders: path-table number
    std::uint32_t isoSector = 0; // folders: directory extent; files: data
    std::uint32_t isoBytes = 0; // folders: directory extent size
    std::uint32_t feBlock = 0; // partition block of the UDF file entry
    std::uint32_t fidBlock = 0; // folders: partition block of the FIDs
    std::uint32_t fidBytes = 0;
    std::string udfName; // CS0 file identifier
    // A file without an extension keeps the dot, as in "README.;1", so it cannot share an
    // identifier with a folder called "README".
    std::string IsoIdentifier() const { return folder ? isoBase : isoBase + "." + isoExt + ";1"; }
};

// 38 fixed bytes and the name, rounded up to a multiple of four: a name of 5 bytes gives 44, the
// nameless parent entry gives 40. The layout and the writer both use this, so that the sizes
// agree.
std::size_t FidLength(std::size_t nameBytes)
{
    return (38 + nameBytes + 3) & ~std::size_t(3);
}

// 33 fixed bytes and the name, padded to an even length: a one-byte name gives 34, the 14 bytes of
// "VTS_01_0.IFO;1" give 48.
std::size_t IsoRecordLength(std::size_t nameBytes)
{
    std::size_t n = 33 + nameBytes;
    return n + (n & 1);
}

// The key that puts a VIDEO_TS file in DVD order: the manager, then each
// title set by number (IFO, menu VOB, title VOBs, BUP); anything else after.
std::pair<int, int> DvdOrder(const std::string& name)
{
    const std::string n = Upper(name);
    if (n == "VIDEO_TS.IFO") return {0, 0};
    if (n == "VIDEO_TS.VOB") return {0, 1};
    if (n == "VIDEO_TS.BUP") return {0, 2};
    // The size test comes first so that the fixed positions after it exist. The casts matter
    // because isdigit is undefined for negative values, which plain char can hold for non-ASCII
    // bytes.
    if (n.size() == 12 && n.compare(0, 4, "VTS_") == 0 && n[6] == '_' && n[8] == '.' &&
        std::isdigit((unsigned char)n[4]) && std::isdigit((unsigned char)n[5]) && std::isdigit((unsigned char)n[7])) {
        const int vts = (n[4] - '0') * 10 + (n[5] - '0');
        const int part = n[7] - '0';
        const std::string ext = n.substr(9);
        // "vts_02_1.vob" gives {2, 2}. VOB parts 0 to 9 take keys 1 to 10, which leaves 11 for the
        // BUP, so the backup lies after the video. Title set 0 does not exist and falls through to
        // the end.
        if (vts >= 1) {
            if (ext == "IFO" && part == 0) return {vts, 0};
            if (ext == "VOB") return {vts, 1 + part};
            if (ext == "BUP" && part == 0) return {vts, 11};
        }
    }
    // Two digits reach at most 99, so 100 sorts after every title set. Names that share this key
    // are told apart by the caller.
    return {100, 0};
}

} // namespace

// The containers below hold indexes into nodes. Entries are only appended, so an index stays
// valid, while a reference to a node does not outlive the next Add.
struct DvdImageWriter::State {
    std::string label;
    std::vector<Node> nodes; // 0 is the root
    // Keys are full disc paths as added, with a leading slash and case kept; "/" is the root.
    std::map<std::string, std::size_t> byPath;
    bool laidOut = false;
    // The latest file date. It also serves as the volume date and as the date of folders that have
    // none, so the image depends on its content and not on when it is built.
    std::time_t newest = 0;

    // layout
    std::vector<std::size_t> folders; // path-table order
    std::vector<std::size_t> dataOrder; // files in disc order
    std::map<std::size_t, std::uint32_t> padBefore; // file -> zero sectors before it
    std::uint32_t pathTableBytes = 0, pathTableL = 0, pathTableM = 0;
    // firstData is the first sector after the head. The total includes the closing anchor, while
    // the partition length does not.
    std::uint32_t firstData = 0, total = 0, partitionLength = 0;
    std::vector<std::uint8_t> head; // sectors [0, firstData)
    std::uint32_t fileCount = 0, folderCount = 0;

    // streaming
    std::uint64_t position = 0;
    std::size_t segment = 0;
    // Counts bytes already delivered of the current segment, including padding and sector fill, so
    // a read may stop at any byte and go on in the next call.
    std::uint64_t segmentDone = 0;
    // Open only while a file's data is being read; Next closes it before moving on.
    int fd = -1;

    // Covers a read that was abandoned or threw in the middle of a source file.
    ~State()
    {
        if (fd >= 0) ::close(fd);
    }

    // Checks the path and splits it: "/VIDEO_TS/VTS_01_0.IFO" gives that leaf and the index of
    // "/VIDEO_TS". The parent has to be there already, so folders are added before their content.
    // The duplicate check walks the siblings one by one.
    std::size_t Parent(const std::string& discPath, std::string& leaf)
    {
        if (laidOut) throw ImageError("DvdImageWriter: entries added after the layout");
        if (discPath.size() < 2 || discPath[0] != '/' || discPath.back() == '/')
            throw ImageError("DvdImageWriter: bad disc path " + discPath);
        const std::size_t slash = discPath.rfind('/');
        leaf = discPath.substr(slash + 1);
        if (leaf == "." || leaf == ".." || leaf.empty()) throw ImageError("DvdImageWriter: bad disc path " + discPath);
        // For "/a" the only slash is at 0 and the plain substring would be empty, so the root is
        // named here.
        const std::string parentPath = slash == 0 ? "/" : discPath.substr(0, slash);
        auto it = byPath.find(parentPath);
        if (it == byPath.end() || !nodes[it->second].folder)
            throw ImageError("DvdImageWriter: no folder " + parentPath);
        // Names that differ only in case are two files to UDF; ISO 9660 gets
        // them under distinct level-1 names.
        for (std::size_t c : nodes[it->second].children)
            if (nodes[c].name == leaf) throw ImageError("DvdImageWriter: duplicate name " + discPath);
        return it->second;
    }

    // The checks that can refuse an entry come before the first change to the tree, so a refused
    // entry leaves nothing behind.
    std::size_t Add(const std::string& discPath, Node node)
    {
        std::string leaf;
        node.parent = Parent(discPath, leaf);
        node.name = leaf;
        std::u16string wide;
        Discaro::Text::DecodeUtf8(leaf, wide);
        node.udfName = Cs0(wide);
        // The UDF directory entry stores this length in one byte. With the compression code that
        // leaves 254 narrow characters or 127 wide ones.
        if (node.udfName.size() > 255) throw ImageError("DvdImageWriter: name too long " + discPath);
        nodes.push_back(std::move(node));
        const std::size_t index = nodes.size() - 1;
        // Goes through indexes because the push above may have moved the nodes.
        nodes[nodes[index].parent].children.push_back(index);
        byPath[discPath] = index;
        if (!nodes[index].folder) newest = std::max(newest, nodes[index].mtime);
        return index;
    }

    // Gives each child its level-1 name in the order the children were added, then sorts them. It
    // adds no nodes, so the references held here stay good.
    void AssignIsoNames(Node& folder)
    {
        // Names that collide in their first eight characters are numbered;
        // each form remembers the next number to try, so a folder of many
        // colliding names is laid out in linear time.
        std::unordered_set<std::string> taken;
        std::unordered_map<std::string, int> nextNumber;
        for (std::size_t c : folder.children) {
            Node& n = nodes[c];
            std::string base = n.name, ext;
            if (!n.folder) {
                const std::size_t dot = n.name.rfind('.');
                // A leading dot does not start an extension: ".profile" stays whole and becomes
                // "_PROFILE".
                if (dot != std::string::npos && dot > 0) {
                    base = n.name.substr(0, dot);
                    ext = n.name.substr(dot + 1);
                }
            }
            base = DChars(base, 8);
            ext = DChars(ext, 3);
            // Happens when the name holds nothing but UTF-8 continuation bytes, which DChars
            // drops.
            if (base.empty()) base = "_";
            std::string candidate = base;
            int& k = nextNumber[base + "." + ext];
            // For "holiday photo 1.jpg" and two more like it, the first takes HOLIDAY_.JPG, the
            // second HOLIDAY1.JPG and the third HOLIDAY2.JPG. The number replaces the tail so that
            // the base stays within eight characters. Testing against the taken names also steps
            // over a real HOLIDAY1.JPG that came earlier.
            while (taken.count(candidate + "." + ext) != 0) {
                const std::string number = std::to_string(++k);
                candidate = base.substr(0, 8 - std::min<std::size_t>(8, number.size())) + number;
            }
            n.isoBase = candidate;
            n.isoExt = ext;
            taken.insert(candidate + "." + ext);
        }
        // ISO 9660 wants directory records in ascending order, and the path table takes its order
        // from here too. Sorting has to wait until the numbering is done, since that changes the
        // names.
        std::sort(folder.children.begin(), folder.children.end(), [&](std::size_t a, std::size_t b) {
            return std::tie(nodes[a].isoBase, nodes[a].isoExt) < std::tie(nodes[b].isoBase, nodes[b].isoExt);
        });
    }

    // The video manager's title table gives each title set's start relative
    // to VIDEO_TS.IFO; a title set that the table puts further on than the
    // files before it reach is moved there with zero sectors.
    std::map<int, std::uint32_t> TitleSetStarts(std::size_t videoTsIfo)
    {
        // An empty result means that no title set is moved. A file that cannot be opened, is too
        // short or has another signature ends up there without an error.
        std::map<int, std::uint32_t> starts;
        const Node& ifo = nodes[videoTsIfo];
        const int f = ::open(ifo.source.c_str(), O_RDONLY | O_CLOEXEC);
        if (f < 0) return starts;
        // Only the first MiB is looked at; a title table beyond it counts as absent.
        std::vector<std::uint8_t> data(std::min<std::uint64_t>(ifo.size, 1 << 20));
        const ssize_t got = ::pread(f, data.data(), data.size(), 0);
        ::close(f);
        // The length test also catches a failed read, which returns -1, and guarantees that the
        // field at 0xC4 lies within the bytes read.
        if (got < 0x100 || std::memcmp(data.data(), "DVDVIDEO-VMG", 12) != 0) return starts;
        // The field is a sector number relative to the start of this file. Widening before the
        // multiplication keeps a large value from wrapping past the check below.
        const std::uint64_t table = std::uint64_t(Get32Be(&data[0xC4])) * SECTOR;
        if (table == 0 || table + 8 > std::uint64_t(got)) return starts;
        const unsigned count = Get16Be(&data[table]);
        for (unsigned i = 0; i < count; ++i) {
            // Eight header bytes, then twelve per title: title index 2 starts at table + 32. Byte
            // 6 is its title set and bytes 8 to 11 the set's start sector.
            const std::uint64_t entry = table + 8 + 12 * std::uint64_t(i);
            // The count comes from the file, so the bytes really read are what ends the loop.
            if (entry + 12 > std::uint64_t(got)) break;
            const int vts = data[entry + 6];
            const std::uint32_t start = Get32Be(&data[entry + 8]);
            // Several titles may belong to one title set; the first entry seen is kept.
            if (vts >= 1 && !starts.count(vts)) starts[vts] = start;
        }
        return starts;
    }

    void Layout()
    {
        // A DVD-Video disc carries AUDIO_TS even when it is empty.
        bool hasVideoTs = false, hasAudioTs = false;
        for (std::size_t c : nodes[0].children) {
            hasVideoTs |= nodes[c].folder && Upper(nodes[c].name) == "VIDEO_TS";
            // Unlike the test above, this one accepts a plain file as well, and any case, so no
            // second entry of that name is added beside it.
            hasAudioTs |= Upper(nodes[c].name) == "AUDIO_TS";
        }
        if (hasVideoTs && !hasAudioTs) {
            Node n;
            n.folder = true;
            Add("/AUDIO_TS", n);
        }
        // Set only after the folder above went in, because Parent refuses entries from here on.
        laidOut = true;
        // Reached when no file brought a date, for example in a tree of folders only.
        if (newest == 0) newest = std::time(nullptr);
        for (Node& n : nodes)
            if (n.folder && n.mtime == 0) n.mtime = newest;

        for (Node& n : nodes)
            if (n.folder) AssignIsoNames(n);

        // Path-table order: level by level, by parent number, then by name;
        // children are already in name order.
        folders.assign(1, 0);
        // The list grows while it is walked, which visits the tree level by level; that is why it
        // uses an index and no iterator. Numbers start at 1 for the root, and the path table has
        // 16 bits for them.
        for (std::size_t i = 0; i < folders.size(); ++i) {
            nodes[folders[i]].number = std::uint16_t(i + 1);
            if (i + 1 > 0xFFFF) throw ImageError("DvdImageWriter: too many folders");
            for (std::size_t c : nodes[folders[i]].children)
                if (nodes[c].folder) folders.push_back(c);
        }
        for (std::size_t i = 0; i < folders.size(); ++i) {
            if (i > 0 && folders.size() > 1) {
                // Depth of ISO level 1 is at most 8 levels.
                int depth = 1;
                // The root is level 1, so "/a/b" counts as 3 and seven folders inside one another
                // are the most that pass.
                for (std::size_t p = folders[i]; p != 0; p = nodes[p].parent) ++depth;
                if (depth > 8) throw ImageError("DvdImageWriter: folders nested too deep for ISO 9660");
            }
        }
        pathTableBytes = 0;
        for (std::size_t f : folders) {
            const std::size_t nameBytes = f == 0 ? 1 : nodes[f].isoBase.size();
            // Eight fixed bytes and the name, padded to an even length. The root takes 10 bytes
            // and "VIDEO_TS" 16, so a disc with VIDEO_TS and AUDIO_TS has a table of 42 bytes.
            pathTableBytes += std::uint32_t(8 + nameBytes + (nameBytes & 1));
        }
        // ISO directory extents: records never cross a sector.
        for (std::size_t f : folders) {
            std::uint32_t bytes = 0, used = 0;
            // Repeats the placing rule of the writer in BuildHead. The two must stay the same, or
            // records would run past the extent reserved here.
            auto place = [&](std::size_t len) {
                if (used + len > SECTOR) {
                    bytes += SECTOR;
                    used = 0;
                }
                used += std::uint32_t(len);
            };
            // The entries for the folder itself and its parent, each with a one-byte name.
            place(34);
            place(34);
            for (std::size_t c : nodes[f].children) place(IsoRecordLength(nodes[c].IsoIdentifier().size()));
            // Adds the sector still being filled. After the first two records, 41 records of 48
            // bytes reach 2036; one more does not fit, so 42 such files need 4096 bytes.
            nodes[f].isoBytes = bytes + SECTOR;
            // UDF directory stream: parent entry, then one entry per child.
            std::uint32_t fid = std::uint32_t(FidLength(0));
            // UDF entries may cross sector boundaries, so here a plain sum is enough.
            for (std::size_t c : nodes[f].children) fid += std::uint32_t(FidLength(nodes[c].udfName.size()));
            nodes[f].fidBytes = fid;
        }

        // Sectors, absolute.
        std::uint32_t next = PARTITION_START + 2; // file set descriptor and its terminator
        // From here on next hands out sectors in the order of the blocks below. With a path table
        // of 42 bytes, the little-endian copy is at 259, the big-endian one at 260 and the root
        // directory at 261.
        pathTableL = next;
        next += SectorsFor(pathTableBytes);
        pathTableM = next;
        next += SectorsFor(pathTableBytes);
        for (std::size_t f : folders) {
            nodes[f].isoSector = next;
            next += nodes[f].isoBytes / SECTOR;
        }
        std::uint64_t unique = FIRST_UNIQUE_ID;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            // UDF addresses inside the partition count from its start, ISO addresses from the
            // start of the disc; this subtraction converts between them. Each node takes one whole
            // sector for its file entry.
            nodes[i].feBlock = next - PARTITION_START;
            // The root must have id 0. Three nodes get 0, 16 and 17.
            nodes[i].uniqueId = i == 0 ? 0 : unique++;
            ++next;
            if (nodes[i].folder)
                ++folderCount;
            else
                ++fileCount;
        }
        for (std::size_t f : folders) {
            nodes[f].fidBlock = next - PARTITION_START;
            next += SectorsFor(nodes[f].fidBytes);
        }
        firstData = next;

        // Data: VIDEO_TS in DVD order first, then the rest of the tree.
        std::vector<std::size_t> videoTs;
        // Takes only the files directly in the folder; files in its subfolders come with the
        // general walk below.
        for (std::size_t c : nodes[0].children)
            if (nodes[c].folder && Upper(nodes[c].name) == "VIDEO_TS")
                for (std::size_t k : nodes[c].children)
                    if (!nodes[k].folder) videoTs.push_back(k);
        // Names with equal DVD keys fall back to their ISO names, which gives them a fixed order.
        std::stable_sort(videoTs.begin(), videoTs.end(), [&](std::size_t a, std::size_t b) {
            return std::make_tuple(DvdOrder(nodes[a].name), nodes[a].isoBase, nodes[a].isoExt) <
                std::make_tuple(DvdOrder(nodes[b].name), nodes[b].isoBase, nodes[b].isoExt);
        });
        dataOrder = videoTs;
        std::vector<std::size_t> stack(1, 0);
        while (!stack.empty()) {
            const std::size_t f = stack.back();
            stack.pop_back();
            for (std::size_t c : nodes[f].children)
                if (!nodes[c].folder && std::find(videoTs.begin(), videoTs.end(), c) == videoTs.end())
                    dataOrder.push_back(c);
            // Pushed in reverse, so that the stack gives the folders back in ISO order.
            for (auto it = nodes[f].children.rbegin(); it != nodes[f].children.rend(); ++it)
                if (nodes[*it].folder) stack.push_back(*it);
        }

        // Title-set starts, relative to VIDEO_TS.IFO; none without it.
        std::map<int, std::uint32_t> starts;
        for (std::size_t k : videoTs)
            if (DvdOrder(nodes[k].name) == std::make_pair(0, 0)) starts = TitleSetStarts(k);
        std::uint32_t vmgSector = 0;
        for (std::size_t k : dataOrder) {
            const auto order = DvdOrder(nodes[k].name);
            const bool inVideoTs = std::find(videoTs.begin(), videoTs.end(), k) != videoTs.end();
            // VIDEO_TS.IFO has the lowest key and so comes first in the order; its sector is known
            // before a title set needs it.
            if (inVideoTs && order == std::make_pair(0, 0)) vmgSector = next;
            // Only the IFO that opens a title set can be moved; its VOBs and BUP follow directly
            // behind it.
            if (inVideoTs && !starts.empty() && order.first >= 1 && order.first < 100 && order.second == 0) {
                auto it = starts.find(order.first);
                // A table that asks for more than a few megabytes of nothing
                // is not believed: the title set then follows on directly.
                if (it != starts.end() && std::uint64_t(vmgSector) + it->second > next &&
                    std::uint64_t(vmgSector) + it->second - next <= MAX_PADDING_SECTORS) {
                    // With VIDEO_TS.IFO at sector 300, a table start of 500 and next at 700, the
                    // title set belongs at 800 and gets 100 zero sectors. A start that is already
                    // passed leaves next alone.
                    padBefore[k] = vmgSector + it->second - next;
                    next = vmgSector + it->second;
                }
            }
            nodes[k].isoSector = next;
            // Added in 64 bits, so that the limit below is tested before the sum is cut to 32.
            const std::uint64_t after = std::uint64_t(next) + SectorsFor(nodes[k].size);
            if (after >= 0xFFFFFFF0u) throw ImageError("DvdImageWriter: image too large");
            next = std::uint32_t(after);
        }
        // Zero-length files point at the end of the data, as nothing is read.
        total = next + 1; // the closing anchor
        // If the data ends before sector 1000, the total is 1001 and the partition has 743 blocks,
        // sectors 257 to 999. The closing anchor at 1000 stays outside.
        partitionLength = total - 1 - PARTITION_START;
        BuildHead();
    }

    // Writes what Layout decided and chooses no sectors itself, so it has to run last.
    void BuildHead()
    {
        // The zero fill is relied upon: reserved fields, unused sectors and the ends of directory
        // sectors are never written separately. The size is final here, so pointers into the block
        // stay valid.
        head.assign(std::size_t(firstData) * SECTOR, 0);
        std::uint8_t* d = head.data();
        auto at = [&](std::uint32_t sector) { return d + std::size_t(sector) * SECTOR; };
        // A disc without a name would show as nothing in players and file
        // managers alike.
        const std::u16string labelText = [&] {
            std::u16string w;
            Discaro::Text::DecodeUtf8(label.empty() ? std::string("DVD_VIDEO") : label, w);
            return w;
        }();
        std::string isoLabel = DChars(label, 32);
        if (isoLabel.empty()) isoLabel = "DVD_VIDEO";

        // ISO 9660 primary volume descriptor and terminator.
        std::uint8_t* pvd = at(16);
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        pvd[6] = 1;
        PutText(pvd + 8, 32, "", ' ');
        PutText(pvd + 40, 32, isoLabel, ' ');
        Put32Both(pvd + 80, total);
        Put16Both(pvd + 120, 1);
        Put16Both(pvd + 124, 1);
        Put16Both(pvd + 128, SECTOR);
        Put32Both(pvd + 132, pathTableBytes);
        // ISO 9660 gives each path table's address only in the byte order of that table.
        Put32(pvd + 140, pathTableL);
        Put32Be(pvd + 148, pathTableM);
        // The root record sits inside the volume descriptor. Its one-byte name makes it 34 bytes
        // long, which ends exactly before the field at 190.
        IsoRecord(pvd + 156, nodes[0], std::string(1, '\0'));
        PutText(pvd + 190, 128, "", ' ');
        PutText(pvd + 318, 128, "", ' ');
        PutText(pvd + 446, 128, "", ' ');
        PutText(pvd + 574, 128, "DISCARO", ' ');
        PutText(pvd + 702, 37, "", ' ');
        PutText(pvd + 739, 37, "", ' ');
        PutText(pvd + 776, 37, "", ' ');
        PutIsoDate17(pvd + 813, newest);
        PutIsoDate17(pvd + 830, newest);
        // Sixteen '0' digits and a zero byte mean that no date is given, here for expiry and
        // effective date. The zero bytes at 863 and 880 come from the initial fill.
        std::memset(pvd + 847, '0', 16);
        std::memset(pvd + 864, '0', 16);
        pvd[881] = 1;
        std::uint8_t* term = at(17);
        term[0] = 255;
        std::memcpy(term + 1, "CD001", 5);
        term[6] = 1;

        // UDF recognition sequence after the ISO terminator.
        const char* vrs[] = {"BEA01", "NSR02", "TEA01"};
        // Sectors 18 to 20. Byte 0 of each, the structure type, stays 0.
        for (int i = 0; i < 3; ++i) {
            std::uint8_t* p = at(18 + i);
            std::memcpy(p + 1, vrs[i], 5);
            p[6] = 1;
        }

        // Path tables.
        std::uint8_t* pl = at(pathTableL);
        std::uint8_t* pm = at(pathTableM);
        std::size_t off = 0;
        for (std::size_t f : folders) {
            const Node& n = nodes[f];
            // The root is named by a single zero byte, and its parent number is its own, 1.
            const std::string name = f == 0 ? std::string(1, '\0') : n.isoBase;
            const unsigned parent = f == 0 ? 1 : nodes[n.parent].number;
            pl[off] = pm[off] = std::uint8_t(name.size());
            Put32(pl + off + 2, n.isoSector);
            Put32Be(pm + off + 2, n.isoSector);
            Put16(pl + off + 6, parent);
            Put16Be(pm + off + 6, parent);
            std::memcpy(pl + off + 8, name.data(), name.size());
            std::memcpy(pm + off + 8, name.data(), name.size());
            off += 8 + name.size() + (name.size() & 1);
        }

        // ISO directories.
        for (std::size_t f : folders) {
            std::uint8_t* p = at(nodes[f].isoSector);
            std::uint32_t used = 0;
            auto put = [&](const Node& n, const std::string& id) {
                const std::size_t len = IsoRecordLength(id.size());
                // A record that does not fit starts the next sector. The rest of the old one stays
                // zero, and readers take a zero length byte as the end of that sector's records.
                if (used + len > SECTOR) {
                    p += SECTOR;
                    used = 0;
                }
                IsoRecord(p + used, n, id);
                used += std::uint32_t(len);
            };
            put(nodes[f], std::string(1, '\0'));
            // For the root this is the root again, because its parent index is 0.
            put(nodes[nodes[f].parent], std::string(1, '\1'));
            for (std::size_t c : nodes[f].children) put(nodes[c], nodes[c].IsoIdentifier());
        }

        // UDF volume descriptor sequences, main and reserve.
        for (std::uint32_t base : {MAIN_VDS, RESERVE_VDS}) {
            std::uint32_t seq = 0;
            std::uint8_t* p = at(base);
            // Primary volume descriptor.
            Put32(p + 16, seq++);
            PutDstring(p + 24, 32, labelText);
            Put16(p + 56, 1);
            Put16(p + 58, 1);
            Put16(p + 60, 2);
            Put16(p + 62, 2);
            Put32(p + 64, 1);
            Put32(p + 68, 1);
            char setId[32];
            // Sixteen hex digits from the date and the sector count, to tell volume sets apart: a
            // date of 0x65000000 and 1001 sectors give "65000000000003e9". The mask keeps the
            // first part at eight digits.
            std::snprintf(setId, sizeof setId, "%08llx%08llx", (unsigned long long)(newest & 0xFFFFFFFF),
                          (unsigned long long)total);
            std::u16string setText;
            Discaro::Text::DecodeUtf8(std::string(setId) + " " + isoLabel, setText);
            PutDstring(p + 72, 128, setText);
            PutCharspec(p + 200);
            PutCharspec(p + 264);
            PutRegid(p + 344, IMPLEMENTATION, false);
            PutTimestamp(p + 376, newest);
            PutRegid(p + 388, IMPLEMENTATION, false);
            Tag(p, 1, base, 512);
            // Implementation use volume descriptor with the logical-volume
            // information UDF asks for.
            p = at(base + 1);
            Put32(p + 16, seq++);
            PutRegid(p + 20, "*UDF LV Info", true);
            PutCharspec(p + 52);
            PutDstring(p + 116, 128, labelText);
            PutRegid(p + 352, IMPLEMENTATION, false);
            Tag(p, 4, base + 1, 512);
            // Partition descriptor: one read-only partition, no space tables.
            p = at(base + 2);
            Put32(p + 16, seq++);
            Put16(p + 20, 1);
            Put16(p + 22, 0);
            PutRegid(p + 24, "+NSR02", false);
            Put32(p + 184, 1);
            // These two numbers are absolute; other UDF addresses within the partition are
            // relative to this start.
            Put32(p + 188, PARTITION_START);
            Put32(p + 192, partitionLength);
            PutRegid(p + 196, IMPLEMENTATION, false);
            Tag(p, 5, base + 2, 512);
            // Logical volume descriptor.
            p = at(base + 3);
            Put32(p + 16, seq++);
            PutCharspec(p + 20);
            PutDstring(p + 84, 128, labelText);
            Put32(p + 212, SECTOR);
            PutRegid(p + 216, "*OSTA UDF Compliant", true);
            // Points to the file set descriptor and its terminator, the first two blocks of the
            // partition. This is how a reader gets from the volume to the root folder.
            PutLongAd(p + 248, SECTOR * 2, 0);
            Put32(p + 264, 6);
            Put32(p + 268, 1);
            PutRegid(p + 272, IMPLEMENTATION, false);
            Put32(p + 432, 2 * SECTOR);
            Put32(p + 436, INTEGRITY);
            // One partition map of type 1 and length 6, for volume 1 and partition 0. It matches
            // the table length and map count written above, and 440 + 6 gives the length in the
            // tag.
            p[440] = 1;
            p[441] = 6;
            Put16(p + 442, 1);
            Put16(p + 444, 0);
            Tag(p, 6, base + 3, 446);
            // Unallocated space descriptor: nothing free on a finished disc.
            p = at(base + 4);
            Put32(p + 16, seq++);
            Put32(p + 20, 0);
            Tag(p, 7, base + 4, 24);
            // Terminating descriptor.
            Tag(at(base + 5), 8, base + 5, 512);
        }

        // Logical volume integrity: closed.
        std::uint8_t* lvid = at(INTEGRITY);
        PutTimestamp(lvid + 16, newest);
        // Type 1 marks the volume as closed, that is, properly finished.
        Put32(lvid + 28, 1);
        // The next free unique id. It must lie above those in use: three nodes use ids up to 17
        // and this says 19.
        Put64(lvid + 40, FIRST_UNIQUE_ID + nodes.size());
        Put32(lvid + 72, 1);
        // Length of the part from byte 88: a 32-byte regid, two 4-byte counts and three 2-byte
        // revisions make 46, and 88 + 46 is the 134 in the tag.
        Put32(lvid + 76, 46);
        Put32(lvid + 80, 0);
        Put32(lvid + 84, partitionLength);
        PutRegid(lvid + 88, IMPLEMENTATION, false);
        Put32(lvid + 120, fileCount);
        // The root counts as a folder here.
        Put32(lvid + 124, folderCount);
        Put16(lvid + 128, UDF_REVISION);
        Put16(lvid + 130, UDF_REVISION);
        Put16(lvid + 132, UDF_REVISION);
        Tag(lvid, 9, INTEGRITY, 134);
        Tag(at(INTEGRITY + 1), 8, INTEGRITY + 1, 512);

        PutAnchor(at(ANCHOR), ANCHOR);

        // File set descriptor and its terminator, first in the partition.
        std::uint8_t* fsd = at(PARTITION_START);
        PutTimestamp(fsd + 16, newest);
        Put16(fsd + 28, 3);
        Put16(fsd + 30, 3);
        Put32(fsd + 32, 1);
        Put32(fsd + 36, 1);
        PutCharspec(fsd + 48);
        PutDstring(fsd + 112, 128, labelText);
        PutCharspec(fsd + 240);
        PutDstring(fsd + 304, 32, labelText);
        PutLongAd(fsd + 400, SECTOR, nodes[0].feBlock);
        PutRegid(fsd + 416, "*OSTA UDF Compliant", true);
        // Tags inside the partition carry the block within it, so this one says 0 although the
        // sector is 257.
        Tag(fsd, 256, 0, 512);
        Tag(at(PARTITION_START + 1), 8, 1, 512);

        // File entries and directory streams.
        for (std::size_t i = 0; i < nodes.size(); ++i) FileEntry(at(PARTITION_START + nodes[i].feBlock), i);
        for (std::size_t f : folders) {
            std::uint8_t* stream = at(PARTITION_START + nodes[f].fidBlock);
            std::uint32_t pos = 0;
            auto fid = [&](const Node& target, const std::string& name, std::uint8_t flags) {
                std::uint8_t* p = stream + pos;
                const std::size_t len = FidLength(name.size());
                Put16(p + 16, 1);
                p[18] = flags;
                p[19] = std::uint8_t(name.size());
                // Links the entry to the target's file entry, so feBlock has to be known for every
                // node before the streams are written.
                PutLongAd(p + 20, SECTOR, target.feBlock, std::uint32_t(target.uniqueId));
                Put16(p + 36, 0);
                std::memcpy(p + 38, name.data(), name.size());
                // The tag names the block in which the entry begins. An entry at byte 2040 still
                // belongs to the first block even if it ends in the second.
                Tag(p, 257, nodes[f].fidBlock + pos / SECTOR, len);
                pos += std::uint32_t(len);
            };
            // 0x0A combines the bits for a folder (0x02) and for the parent entry (0x08); such an
            // entry has no name.
            fid(nodes[nodes[f].parent], std::string(), 0x0A);
            for (std::size_t c : nodes[f].children) fid(nodes[c], nodes[c].udfName, nodes[c].folder ? 0x02 : 0x00);
        }
    }

    // Builds both anchors. They differ in the sector in the tag, so the first cannot simply be
    // copied to the end. Read passes an uninitialised buffer, which is why the whole sector is
    // cleared.
    void PutAnchor(std::uint8_t* p, std::uint32_t sector)
    {
        std::memset(p, 0, SECTOR);
        Put32(p + 16, VDS_SECTORS * SECTOR);
        Put32(p + 20, MAIN_VDS);
        Put32(p + 24, VDS_SECTORS * SECTOR);
        Put32(p + 28, RESERVE_VDS);
        Tag(p, 2, sector, 512);
    }

    void IsoRecord(std::uint8_t* p, const Node& n, const std::string& id)
    {
        const std::size_t len = IsoRecordLength(id.size());
        std::memset(p, 0, len);
        p[0] = std::uint8_t(len);
        Put32Both(p + 2, n.isoSector);
        // A folder reports whole sectors, a file its exact bytes. The cut to 32 bits relies on the
        // size limit in AddFile.
        Put32Both(p + 10, n.folder ? n.isoBytes : std::uint32_t(n.size));
        PutIsoDate7(p + 18, n.mtime);
        p[25] = n.folder ? 2 : 0;
        Put16Both(p + 28, 1);
        p[32] = std::uint8_t(id.size());
        std::memcpy(p + 33, id.data(), id.size());
    }

    void FileEntry(std::uint8_t* p, std::size_t index)
    {
        const Node& n = nodes[index];
        // ICB tag: strategy 4, one entry, short allocation descriptors.
        Put16(p + 16 + 4, 4);
        Put16(p + 16 + 8, 1);
        // ICB file types: 4 is a folder, 5 a plain file.
        p[16 + 11] = n.folder ? 4 : 5;
        Put16(p + 16 + 18, 0);
        // All ones in the owner and group fields means not specified.
        Put32(p + 36, 0xFFFFFFFF);
        Put32(p + 40, 0xFFFFFFFF);
        // Read for everyone, and search for folders.
        Put32(p + 44, n.folder ? 0x14A5 : 0x1084);
        // One link for the node's own entry in its parent, and one for the parent entry inside
        // each subfolder.
        unsigned links = 1;
        if (n.folder)
            for (std::size_t c : n.children) links += nodes[c].folder ? 1 : 0;
        Put16(p + 48, links);
        const std::uint64_t length = n.folder ? n.fidBytes : n.size;
        Put64(p + 56, length);
        Put64(p + 64, SectorsFor(length));
        PutTimestamp(p + 72, n.mtime);
        PutTimestamp(p + 84, n.mtime);
        PutTimestamp(p + 96, n.mtime);
        Put32(p + 108, 1);
        PutRegid(p + 128, IMPLEMENTATION, false);
        Put64(p + 160, n.uniqueId);
        Put32(p + 168, 0);
        std::size_t adLength = 0;
        // An empty file gets no allocation descriptor, which makes its tag cover 176 bytes instead
        // of 184.
        if (length > 0) {
            // The top two bits of this field are the extent type, 0 for recorded data, so a length
            // must stay below 1 GiB.
            Put32(p + 176, std::uint32_t(length));
            // This is where the two file systems meet: a file's extent is the same sector that its
            // ISO record names.
            Put32(p + 180, n.folder ? n.fidBlock : n.isoSector - PARTITION_START);
            adLength = 8;
        }
        Put32(p + 172, std::uint32_t(adLength));
        Tag(p, 261, n.feBlock, 176 + adLength);
    }

    // --- streaming ---------------------------------------------------------------
    // Segments: 0 the head, 1..files: each file (padding, data, sector fill),
    // then the closing anchor.

    std::size_t Read(std::uint8_t* out, std::size_t size)
    {
        // A result shorter than the request means that the image has ended; later calls return 0.
        if (!laidOut) throw ImageError("DvdImageWriter: read before the layout");
        std::size_t done = 0;
        while (done < size) {
            if (segment == 0) {
                const std::size_t n = std::min<std::uint64_t>(size - done, head.size() - segmentDone);
                std::memcpy(out + done, head.data() + segmentDone, n);
                done += n;
                segmentDone += n;
                if (segmentDone == head.size()) Next();
            } else if (segment <= dataOrder.size()) {
                const std::size_t k = dataOrder[segment - 1];
                const Node& n = nodes[k];
                const auto pad = padBefore.find(k);
                const std::uint64_t padBytes = pad == padBefore.end() ? 0 : std::uint64_t(pad->second) * SECTOR;
                const std::uint64_t dataEnd = padBytes + n.size;
                const std::uint64_t end = padBytes + std::uint64_t(SectorsFor(n.size)) * SECTOR;
                // Padding before the data and fill after it are both zeros and differ only in
                // where they stop. A file of 3000 bytes behind two sectors of padding has zeros to
                // byte 4096, data to 7096 and zeros again to 8192.
                if (segmentDone < padBytes || segmentDone >= dataEnd) {
                    const std::uint64_t stop = segmentDone < padBytes ? padBytes : end;
                    const std::size_t z = std::min<std::uint64_t>(size - done, stop - segmentDone);
                    std::memset(out + done, 0, z);
                    done += z;
                    segmentDone += z;
                } else {
                    if (fd < 0) {
                        fd = ::open(n.source.c_str(), O_RDONLY | O_CLOEXEC);
                        if (fd < 0)
                            throw ImageError("DvdImageWriter: cannot open " + n.source + ": " + std::strerror(errno));
                        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
                    }
                    // Never asks for more than the recorded size, so a file that has grown since
                    // is cut there and the sectors after it keep their place.
                    const std::size_t want = std::min<std::uint64_t>(size - done, dataEnd - segmentDone);
                    const ssize_t got = ::read(fd, out + done, want);
                    // Nothing was counted yet, so going round again repeats the same read.
                    if (got < 0 && errno == EINTR) continue;
                    if (got < 0)
                        throw ImageError("DvdImageWriter: cannot read " + n.source + ": " + std::strerror(errno));
                    // The directories already promise the recorded length, so a file that has
                    // shrunk ends the image with an error. A merely short read is fine: the loop
                    // asks for the rest.
                    if (got == 0)
                        throw ImageError("DvdImageWriter: " + n.source + " is shorter than when it was added");
                    done += std::size_t(got);
                    segmentDone += std::uint64_t(got);
                }
                if (segmentDone == end) Next();
            } else if (segment == dataOrder.size() + 1) {
                // Rebuilt each time, as a small buffer may take the anchor in several pieces;
                // segmentDone remembers how far it got.
                std::uint8_t anchor[SECTOR];
                PutAnchor(anchor, total - 1);
                const std::size_t n = std::min<std::uint64_t>(size - done, SECTOR - segmentDone);
                std::memcpy(out + done, anchor + segmentDone, n);
                done += n;
                segmentDone += n;
                if (segmentDone == SECTOR) Next();
            } else {
                break;
            }
        }
        position += done;
        return done;
    }

    void Next()
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        ++segment;
        segmentDone = 0;
        // Empty files have no bytes and no sectors.
        while (segment >= 1 && segment <= dataOrder.size()) {
            const std::size_t k = dataOrder[segment - 1];
            // An empty file that has padding is still a segment of its own, since its zero sectors
            // were counted in the layout.
            if (nodes[k].size > 0 || padBefore.count(k)) break;
            ++segment;
        }
    }
};

// Creates the root as node 0 and registers it as "/", which Parent finds for top-level entries.
DvdImageWriter::DvdImageWriter(const std::string& volumeLabel) : s(std::make_unique<State>())
{
    s->label = volumeLabel;
    Node root;
    root.folder = true;
    s->nodes.push_back(root);
    s->byPath["/"] = 0;
}

DvdImageWriter::~DvdImageWriter() = default;

// Without a source the folder keeps date 0 and gets the newest file date in the layout.
void DvdImageWriter::AddFolder(const std::string& discPath, const std::string& source)
{
    Node n;
    n.folder = true;
    if (!source.empty()) {
        struct stat st;
        if (::stat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw ImageError("DvdImageWriter: not a folder " + source);
        n.mtime = st.st_mtime;
    }
    s->Add(discPath, n);
}

// Records size and date now but opens the file only when its data is read. Until then the source
// must stay in place and must not shrink.
void DvdImageWriter::AddFile(const std::string& discPath, const std::string& source)
{
    struct stat st;
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw ImageError("DvdImageWriter: not a regular file " + source);
    // Finds an unreadable file here, before the image is under way.
    if (::access(source.c_str(), R_OK) != 0) throw ImageError("DvdImageWriter: cannot read " + source);
    if (std::uint64_t(st.st_size) > MAX_FILE_BYTES)
        throw ImageError("DvdImageWriter: " + source + " is too large for one extent");
    Node n;
    n.source = source;
    n.size = std::uint64_t(st.st_size);
    n.mtime = st.st_mtime;
    s->Add(discPath, n);
}

void DvdImageWriter::AddTree(const std::string& folder)
{
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw ImageError("DvdImageWriter: not a folder " + folder);
    // The top folder itself becomes the root, so only its date is taken over.
    s->nodes[0].mtime = st.st_mtime;
    // Pairs of host folder and disc path. The top has an empty disc path, so that adding "/" and a
    // name gives "/name".
    std::vector<std::pair<std::string, std::string>> pending{{folder, ""}};
    while (!pending.empty()) {
        // Copies the pair, because pop_back destroys the element it came from.
        auto [source, disc] = pending.back();
        pending.pop_back();
        DIR* dir = ::opendir(source.c_str());
        if (!dir) throw ImageError("DvdImageWriter: cannot list " + source);
        std::vector<std::string> names;
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        // readdir promises no order. Sorting makes the node order, and with it the numbers of
        // colliding ISO names, the same on each run.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = source + "/" + name;
            struct stat entry;
            // lstat does not follow links, so symbolic links are left out like devices and
            // sockets, and a link cannot lead the walk round in circles. An entry that has
            // vanished meanwhile is skipped.
            if (::lstat(path.c_str(), &entry) != 0) continue;
            if (S_ISDIR(entry.st_mode)) {
                // The folder goes in before its content is queued, as Parent needs it to exist.
                AddFolder(disc + "/" + name, path);
                pending.emplace_back(path, disc + "/" + name);
            } else if (S_ISREG(entry.st_mode)) {
                AddFile(disc + "/" + name, path);
            }
        }
    }
}

void DvdImageWriter::Layout()
{
    // A second pass would add to the folder and file counts again and move the sectors, so it is
    // skipped.
    if (s->laidOut) return;
    s->Layout();
}

// Includes the closing anchor; 0 before the layout.
std::uint32_t DvdImageWriter::SectorCount() const
{
    return s->total;
}

std::size_t DvdImageWriter::Read(void* buffer, std::size_t size)
{
    return s->Read(static_cast<std::uint8_t*>(buffer), size);
}

// Goes on from wherever earlier reads stopped, so for a whole image it must be the first reader.
void DvdImageWriter::WriteTo(int fd)
{
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        const std::size_t n = Read(buffer.data(), buffer.size());
        if (n == 0) return;
        std::size_t off = 0;
        while (off < n) {
            // write may take only part of the block, so the rest is offered again from the offset
            // reached.
            const ssize_t w = ::write(fd, buffer.data() + off, n - off);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0)
                throw ImageError(std::string("DvdImageWriter: cannot write the image: ") + std::strerror(errno));
            off += std::size_t(w);
        }
    }
}

// The path must match the one added, case included; "/" gives the root. Before the layout the
// sector is still 0. For a folder the result is its ISO directory, not the UDF one.
std::pair<std::uint32_t, std::uint64_t> DvdImageWriter::ExtentOf(const std::string& discPath) const
{
    auto it = s->byPath.find(discPath);
    if (it == s->byPath.end()) throw ImageError("DvdImageWriter: no entry " + discPath);
    const Node& n = s->nodes[it->second];
    return {n.isoSector, n.folder ? n.isoBytes : n.size};
}

} // namespace Discaro::Burn
