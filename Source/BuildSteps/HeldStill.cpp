#include "HeldStill.h"
#include "Base/NewFile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace BuildSteps {

namespace {

using Bytes = std::vector<std::uint8_t>;

class BitWriter {
public:
    explicit BitWriter(Bytes& out) : out_(out) { }
    void Put(std::uint32_t value, int bits)
    {
        for (int b = bits - 1; b >= 0; --b) {
            current_ = static_cast<std::uint8_t>(current_ << 1 | ((value >> b) & 1));
            if (++count_ == 8) Flush();
        }
    }
    void PutCode(const char* code)
    {
        for (; *code; ++code) Put(*code == '1' ? 1 : 0, 1);
    }
    // Zero bits up to the byte boundary, as before a start code.
    void Align()
    {
        while (count_ != 0) Put(0, 1);
    }

private:
    void Flush()
    {
        out_.push_back(current_);
        current_ = 0;
        count_ = 0;
    }
    Bytes& out_;
    std::uint8_t current_ = 0;
    int count_ = 0;
};

// The VLC of a macroblock address increment of 1 to 33.
const char* const kIncrement[] = {"",
                                  "1",
                                  "011",
                                  "010",
                                  "0011",
                                  "0010",
                                  "00011",
                                  "00010",
                                  "0000111",
                                  "0000110",
                                  "00001011",
                                  "00001010",
                                  "00001001",
                                  "00001000",
                                  "00000111",
                                  "00000110",
                                  "0000010111",
                                  "0000010110",
                                  "0000010101",
                                  "0000010100",
                                  "0000010011",
                                  "0000010010",
                                  "00000100011",
                                  "00000100010",
                                  "00000100001",
                                  "00000100000",
                                  "00000011111",
                                  "00000011110",
                                  "00000011101",
                                  "00000011100",
                                  "00000011011",
                                  "00000011010",
                                  "00000011001",
                                  "00000011000"};

void PutIncrement(BitWriter& w, int increment)
{
    for (; increment > 33; increment -= 33) w.PutCode("00000001000");
    w.PutCode(kIncrement[increment]);
}

// A macroblock of a P picture predicted from the same place of the
// reference, nothing coded: type "MC, not coded", both motion codes 0.
void PutUnchangedMacroblock(BitWriter& w, int increment)
{
    PutIncrement(w, increment);
    w.PutCode("001");
    w.PutCode("1");
    w.PutCode("1");
}

void PutStartCode(Bytes& out, std::uint8_t code)
{
    out.insert(out.end(), {0, 0, 1, code});
}

// A frame P picture that repeats its reference: per slice (one per
// macroblock row) its first and last macroblock predicted unchanged and
// those between skipped.
// An MPEG-1 picture has no extension: its header's forward_f_code is the
// one its (zero) motion codes are read with.
void AppendRepeatPicture(Bytes& out, int temporalReference, int columns, int rows, bool mpeg2, bool topFieldFirst,
                         bool progressiveFrame)
{
    PutStartCode(out, 0x00);
    BitWriter w(out);
    w.Put(static_cast<std::uint32_t>(temporalReference) & 0x3FF, 10);
    w.Put(2, 3); // P
    w.Put(0xFFFF, 16); // vbv_delay: variable rate
    w.Put(0, 1); // full_pel_forward_vector
    w.Put(mpeg2 ? 7 : 1, 3); // forward_f_code, unused in MPEG-2
    w.Put(0, 1); // extra_bit_picture
    w.Align();
    if (!mpeg2) {
        for (int row = 0; row < rows; ++row) {
            PutStartCode(out, static_cast<std::uint8_t>(row + 1));
            w.Put(8, 5); // quantiser_scale
            w.Put(0, 1); // extra_bit_slice
            PutUnchangedMacroblock(w, 1);
            if (columns > 1) PutUnchangedMacroblock(w, columns - 1);
            w.Align();
        }
        return;
    }
    PutStartCode(out, 0xB5);
    w.Put(8, 4); // picture coding extension
    w.Put(1, 4);
    w.Put(1, 4);
    w.Put(15, 4);
    w.Put(15, 4);
    w.Put(0, 2); // intra_dc_precision
    w.Put(3, 2); // frame picture
    w.Put(topFieldFirst ? 1 : 0, 1);
    w.Put(1, 1); // frame_pred_frame_dct
    w.Put(0, 1); // concealment_motion_vectors
    w.Put(0, 1); // q_scale_type
    w.Put(0, 1); // intra_vlc_format
    w.Put(0, 1); // alternate_scan
    w.Put(0, 1); // repeat_first_field
    w.Put(progressiveFrame ? 1 : 0, 1); // chroma_420_type
    w.Put(progressiveFrame ? 1 : 0, 1);
    w.Put(0, 1); // composite_display_flag
    w.Align();
    for (int row = 0; row < rows; ++row) {
        PutStartCode(out, static_cast<std::uint8_t>(row + 1));
        w.Put(8, 5); // quantiser_scale_code: no coefficient follows
        w.Put(0, 1); // extra_bit_slice
        PutUnchangedMacroblock(w, 1);
        if (columns > 1) PutUnchangedMacroblock(w, columns - 1);
        w.Align();
    }
}

// The position of the next start code prefix at or after from, or size.
std::size_t NextStartCode(const Bytes& b, std::size_t from)
{
    for (std::size_t i = from; i + 3 < b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) return i;
    return b.size();
}

} // namespace

void WriteHeldStill(const std::string& still, std::int64_t frames, const std::string& out)
{
    std::ifstream in(still, std::ios::binary);
    const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto refuse = [&](const std::string& why) {
        throw std::runtime_error(still + " cannot be held as a still: " + why);
    };
    if (!in.eof() && in.fail()) refuse("it cannot be read");
    if (frames < 1) refuse("no frame to show");
    // The sequence header with its extension and the GOP header, then the
    // one picture up to the sequence end code.
    std::size_t picture = b.size(), end = b.size();
    bool mpeg2 = false, progressiveSequence = false, topFieldFirst = false, progressiveFrame = false,
         framePicture = false;
    int pictures = 0;
    if (b.size() < 12 || NextStartCode(b, 0) != 0 || b[3] != 0xB3) refuse("no sequence header at its start");
    for (std::size_t at = 0; at < b.size(); at = NextStartCode(b, at + 3)) {
        const std::uint8_t code = b[at + 3];
        if (code == 0x00) {
            if (++pictures > 1) refuse("more than one picture");
            picture = at;
            if (at + 6 > b.size() || ((b[at + 5] >> 3) & 7) != 1) refuse("its picture is no I picture");
        } else if (code == 0xB5 && at + 4 < b.size()) {
            const int id = b[at + 4] >> 4;
            if (id == 1 && at + 6 <= b.size()) {
                mpeg2 = true;
                progressiveSequence = (b[at + 5] & 0x08) != 0;
            }
            if (id == 8 && pictures == 1 && at + 9 <= b.size()) {
                framePicture = (b[at + 6] & 3) == 3;
                topFieldFirst = (b[at + 7] & 0x80) != 0;
                progressiveFrame = (b[at + 8] & 0x80) != 0;
            }
        } else if (code == 0xB7) {
            end = at;
            break;
        } else if (code == 0xB3 && at != 0) {
            refuse("more than one sequence header");
        }
    }
    // MPEG-1 has frame pictures only, of progressive sequences.
    if (!mpeg2) progressiveSequence = framePicture = progressiveFrame = true;
    if (pictures != 1 || !framePicture) refuse("it is no MPEG stream of one frame picture");
    const int width = b[4] << 4 | b[5] >> 4;
    const int height = (b[5] & 0x0F) << 8 | b[6];
    const int rateCode = b[7] & 0x0F;
    const int columns = (width + 15) / 16;
    // Frame pictures of an interlaced sequence count their rows in pairs.
    const int rows = progressiveSequence ? (height + 15) / 16 : 2 * ((height + 31) / 32);
    if (columns < 1 || rows < 1 || rows > 175) refuse("its picture size is out of range");
    const int gop = rateCode == 3 ? 12 : 15;

    const Bytes header(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(picture));
    const Bytes intra(b.begin() + static_cast<std::ptrdiff_t>(picture), b.begin() + static_cast<std::ptrdiff_t>(end));
    Bytes held;
    for (std::int64_t shown = 0; shown < frames;) {
        held.insert(held.end(), header.begin(), header.end());
        held.insert(held.end(), intra.begin(), intra.end());
        const std::int64_t length = std::min<std::int64_t>(gop, frames - shown);
        for (int k = 1; k < length; ++k)
            AppendRepeatPicture(held, k, columns, rows, mpeg2, topFieldFirst, progressiveFrame);
        shown += length;
    }
    PutStartCode(held, 0xB7);
    std::FILE* f = Discaro::FopenNew(out, "wb");
    if (!f) throw std::runtime_error("Failed to write " + out);
    const bool written = std::fwrite(held.data(), 1, held.size(), f) == held.size();
    if (std::fclose(f) != 0 || !written) throw std::runtime_error("Failed to write " + out);
}

} // namespace BuildSteps
