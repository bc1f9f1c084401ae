/*
 * Parses an MP4 file into a tree of boxes, rewrites the tree in memory and writes it back with
 * recomputed box sizes, so that clear fragmented MP4 can be served with common encryption. Parse
 * descends only into the container types that ChildOffset knows, so every other box is carried
 * through as opaque bytes and serialized unchanged. CencProtectInit renames the video and audio
 * sample entries and gives each one a protection scheme box carrying the key id.
 * CencProtectSegment encrypts every sample inside mdat in place, adds the per-sample IV and
 * subsample tables to the fragment, and then patches the offsets that the larger moof moves. Both
 * functions return an empty array whenever the input cannot be read.
 */
#include "CencPackager.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace {

// A box as a tree: Head is everything after the 8-byte header that precedes
// the children (the whole payload of a leaf).
struct TBox {
    QByteArray Type;
    QByteArray Head;
    // Filled only for types that ChildOffset reports as containers; a leaf keeps its whole payload
    // in Head.
    std::vector<TBox> Children;
};

// Reads a big-endian unsigned 32-bit value; the caller must ensure that four bytes exist at
// AOffset.
quint32 Be32(const QByteArray &A, int AOffset)
{
    const auto *p = reinterpret_cast<const unsigned char *>(A.constData() + AOffset);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

void Put32(QByteArray &A, quint32 AValue)
{
    for (int i = 0; i < 4; ++i)
        A.append(char((AValue >> (24 - 8 * i)) & 0xff));
}

void Put16(QByteArray &A, quint16 AValue)
{
    A.append(char(AValue >> 8));
    A.append(char(AValue & 0xff));
}

// Overwrites four bytes that must already exist, unlike Put32, which appends.
void Set32(QByteArray &A, int AOffset, quint32 AValue)
{
    for (int i = 0; i < 4; ++i)
        A[AOffset + i] = char((AValue >> (24 - 8 * i)) & 0xff);
}

// Bytes of the payload before the children of a container; -1: a leaf.
int ChildOffset(const QByteArray &AType)
{
    // Containers whose children start directly after the 8-byte header.
    static const QByteArray plain[] = {"moov", "trak", "mdia", "minf", "stbl", "moof", "traf", "mvex", "dinf", "edts"};
    for (const QByteArray &t : plain)
        if (AType == t)
            return 0;
    if (AType == "stsd")
        return 8;  // version, flags, entry count
    if (AType == "avc1" || AType == "encv")
        return 78;  // visual sample entry fields
    if (AType == "mp4a" || AType == "enca")
        return 28;  // audio sample entry fields
    // Any other type is treated as a leaf, so its bytes pass through Serialize untouched.
    return -1;
}

// Reads consecutive boxes from ABegin to AEnd and returns false when a header is cut off or a size
// runs past AEnd; sizes 0 and 1 fail the size check, so such boxes also make the parse fail.
bool Parse(const QByteArray &A, int ABegin, int AEnd, std::vector<TBox> &AOut)
{
    int off = ABegin;
    while (off < AEnd) {
        if (off + 8 > AEnd)
            return false;
        const quint32 size = Be32(A, off);
        // The sum is widened to 64 bits so that a large size field cannot overflow int before the
        // comparison.
        if (size < 8 || off + qint64(size) > AEnd)
            return false;
        TBox box;
        box.Type = A.mid(off + 4, 4);
        const int payload = off + 8;
        const int end = off + int(size);
        const int children = ChildOffset(box.Type);
        // A container that is too short for its fixed fields is kept whole as a leaf instead of
        // failing.
        if (children < 0 || payload + children > end) {
            box.Head = A.mid(payload, end - payload);
        } else {
            box.Head = A.mid(payload, children);
            if (!Parse(A, payload + children, end, box.Children))
                return false;
        }
        AOut.push_back(std::move(box));
        off = end;
    }
    return true;
}

// The size is always recomputed from Head plus the serialized children, so boxes that grew while
// being edited get correct headers; a tree parsed without changes reproduces its input bytes.
QByteArray Serialize(const TBox &ABox)
{
    QByteArray body = ABox.Head;
    for (const TBox &c : ABox.Children)
        body += Serialize(c);
    QByteArray out;
    Put32(out, quint32(body.size() + 8));
    out += ABox.Type;
    out += body;
    return out;
}

// Returns the first box of that type; the pointer becomes invalid once the vector it points into
// grows.
TBox *Find(std::vector<TBox> &ABoxes, const char *AType)
{
    for (TBox &b : ABoxes)
        if (b.Type == AType)
            return &b;
    return nullptr;
}

TBox Leaf(const char *AType, const QByteArray &AHead)
{
    return TBox{QByteArray(AType), AHead, {}};
}

// AES-128-CTR over the concatenated protected ranges of one sample, the IV
// forming the first half of the counter block.
bool Encrypt(QByteArray &AData, const std::vector<std::pair<int, int>> &ARanges, const QByteArray &AKey, quint64 AIv)
{
    // The 8-byte IV fills the high half of the counter block, and the low half starts at zero.
    unsigned char iv[16] = {};
    for (int i = 0; i < 8; ++i)
        iv[i] = static_cast<unsigned char>(AIv >> (56 - 8 * i));
    // Owning the context through unique_ptr frees it on every return path.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ctr(), nullptr,
                                   reinterpret_cast<const unsigned char *>(AKey.constData()), iv) != 1)
        return false;
    // A single context serves every range, so the keystream continues across ranges: with ranges
    // of 10 and 20 bytes, the second one uses keystream bytes 10 to 29.
    for (const auto &range : ARanges) {
        // Empty ranges, such as wholly clear NAL units, are skipped.
        if (range.second <= 0)
            continue;
        auto *p = reinterpret_cast<unsigned char *>(AData.data() + range.first);
        int outLen = 0;
        if (EVP_EncryptUpdate(ctx.get(), p, &outLen, p, range.second) != 1)
            return false;
    }
    return true;
}

} // namespace

QByteArray CencProtectInit(const QByteArray &AInit, const QByteArray &AKid)
{
    std::vector<TBox> top;
    if (AKid.size() != 16 || !Parse(AInit, 0, AInit.size(), top))
        return QByteArray();
    TBox *moov = Find(top, "moov");
    if (!moov)
        return QByteArray();
    bool done = false;
    // Each trak is visited; a trak without the full mdia/minf/stbl/stsd chain is skipped.
    for (TBox &trak : moov->Children) {
        if (trak.Type != "trak")
            continue;
        TBox *mdia = Find(trak.Children, "mdia");
        TBox *minf = mdia ? Find(mdia->Children, "minf") : nullptr;
        TBox *stbl = minf ? Find(minf->Children, "stbl") : nullptr;
        TBox *stsd = stbl ? Find(stbl->Children, "stsd") : nullptr;
        if (!stsd)
            continue;
        for (TBox &entry : stsd->Children) {
            // The unrenamed type is kept because frma must record the original format.
            const QByteArray original = entry.Type;
            if (original == "avc1")
                entry.Type = "encv";
            else if (original == "mp4a")
                entry.Type = "enca";
            else
                continue;
            QByteArray schm;
            Put32(schm, 0);              // version, flags
            schm += "cenc";
            Put32(schm, 0x00010000);     // scheme version 1.0
            QByteArray tenc;
            Put32(tenc, 0);              // version 0, flags
            tenc.append(char(0));        // reserved
            tenc.append(char(0));        // reserved
            tenc.append(char(1));        // protected
            tenc.append(char(8));        // per-sample IV size
            tenc += AKid;
            // Builds sinf containing frma and schm, followed by schi, which holds tenc.
            TBox schi{QByteArray("schi"), QByteArray(), {Leaf("tenc", tenc)}};
            TBox sinf{QByteArray("sinf"), QByteArray(), {Leaf("frma", original), Leaf("schm", schm), schi}};
            entry.Children.push_back(sinf);
            done = true;
        }
    }
    // An init segment with no avc1 or mp4a entry counts as unreadable.
    if (!done)
        return QByteArray();
    QByteArray out;
    for (const TBox &b : top)
        out += Serialize(b);
    return out;
}

QByteArray CencProtectSegment(const QByteArray &ASegment, const QByteArray &AKey, bool AVideo, quint64 AIvBase)
{
    std::vector<TBox> top;
    if (AKey.size() != 16 || !Parse(ASegment, 0, ASegment.size(), top))
        return QByteArray();
    // Offsets of moof and mdat in the original, for the sample data.
    int offset = 0, moofStart = -1, mdatStart = -1;
    TBox *moof = nullptr;
    // The running offset equals each box's position in the input, because serializing an unchanged
    // tree reproduces its original sizes.
    for (TBox &b : top) {
        if (b.Type == "moof" && !moof) {
            moof = &b;
            moofStart = offset;
        } else if (b.Type == "mdat" && mdatStart < 0) {
            mdatStart = offset;
        }
        offset += Serialize(b).size();
    }
    TBox *traf = moof ? Find(moof->Children, "traf") : nullptr;
    TBox *trun = traf ? Find(traf->Children, "trun") : nullptr;
    TBox *tfhd = traf ? Find(traf->Children, "tfhd") : nullptr;
    TBox *mdat = Find(top, "mdat");
    // trun must hold at least version/flags and the sample count.
    if (!trun || !tfhd || !mdat || trun->Head.size() < 8)
        return QByteArray();

    // Sample sizes from the run (or the fragment's default).
    const quint32 runFlags = Be32(trun->Head, 0) & 0xffffff;
    const quint32 count = Be32(trun->Head, 4);
    int pos = 8;
    // The trun flag 0x1 means a data offset follows, and 0x4 means a first-sample-flags field
    // follows.
    const int dataOffsetAt = (runFlags & 0x1) ? pos : -1;
    if (runFlags & 0x1)
        pos += 4;
    if (runFlags & 0x4)
        pos += 4;
    quint32 defaultSize = 0;
    {
        // The tfhd flags are checked in field order: 0x1 base data offset (8 bytes), 0x2
        // description index, 0x8 default duration, and 0x10 default size, which is the only field
        // read.
        const quint32 tf = Be32(tfhd->Head, 0) & 0xffffff;
        int p = 8;  // version/flags, track id
        if (tf & 0x1) p += 8;
        if (tf & 0x2) p += 4;
        if (tf & 0x8) p += 4;
        if ((tf & 0x10) && p + 4 <= tfhd->Head.size())
            defaultSize = Be32(tfhd->Head, p);
    }
    std::vector<quint32> sizes;
    // Per-sample fields come in the order duration (0x100), size (0x200), flags (0x400) and
    // composition offset (0x800); only the size is kept, and without 0x200 every sample takes the
    // tfhd default.
    for (quint32 i = 0; i < count; ++i) {
        if (runFlags & 0x100) pos += 4;
        quint32 size = defaultSize;
        if (runFlags & 0x200) {
            if (pos + 4 > trun->Head.size())
                return QByteArray();
            size = Be32(trun->Head, pos);
            pos += 4;
        }
        if (runFlags & 0x400) pos += 4;
        if (runFlags & 0x800) pos += 4;
        sizes.push_back(size);
    }
    // Without a data offset, the position of the samples cannot be determined.
    if (dataOffsetAt < 0)
        return QByteArray();
    // The samples start at moof + data offset; as an offset into mdat's payload:
    const int first = moofStart + int(Be32(trun->Head, dataOffsetAt)) - mdatStart - 8;
    QByteArray &data = mdat->Head;

    QByteArray senc, saizSizes;
    Put32(senc, AVideo ? 0x2 : 0x0);  // flags: subsample information present
    Put32(senc, count);
    int at = first;
    for (quint32 i = 0; i < count; ++i) {
        const int size = int(sizes[i]);
        if (at < 0 || at + size > data.size())
            return QByteArray();
        // Each sample's IV is the base plus its index, so with a base of 1000 sample 3 gets 1003.
        const quint64 iv = AIvBase + i;
        std::vector<std::pair<int, int>> ranges;       // protected (offset, length)
        std::vector<std::pair<quint16, quint32>> subs; // clear, protected
        if (AVideo) {
            int p = at;
            // Walks the 4-byte length-prefixed NAL units of one sample, and stops with an empty
            // result if a length runs past the sample.
            while (p + 4 <= at + size) {
                const int length = int(Be32(data, p));
                if (length <= 0 || p + 4 + length > at + size)
                    return QByteArray();
                const int type = data[p + 4] & 0x1f;
                int clear = 4 + length, prot = 0;
                // Only slice NAL units (types 1 and 5) are partly encrypted; for a 1000-byte
                // slice, the length field and header byte (5 bytes) stay clear and 999 bytes are
                // protected.
                if ((type == 1 || type == 5) && length > 1) {
                    clear = 5;
                    prot = length - 1;
                }
                // An 70004-byte clear unit becomes one entry of 65535 clear bytes followed by an
                // entry with the remaining 4469.
                while (clear > 0xffff) {  // the clear count has 16 bits
                    subs.emplace_back(0xffff, 0);
                    clear -= 0xffff;
                }
                subs.emplace_back(quint16(clear), quint32(prot));
                ranges.emplace_back(p + clear, prot);
                p += 4 + length;
            }
        } else {
            // Audio samples are protected whole and get no subsample table.
            ranges.emplace_back(at, size);
        }
        if (!Encrypt(data, ranges, AKey, iv))
            return QByteArray();
        for (int b = 0; b < 8; ++b)
            senc.append(char(iv >> (56 - 8 * b)));
        // Each sample's auxiliary size is 8 IV bytes, plus 2 + 6 per subsample for video; three
        // subsamples give 28, and the value is capped at 255 because a saiz entry is one byte.
        int info = 8;
        if (AVideo) {
            Put16(senc, quint16(subs.size()));
            for (const auto &s : subs) {
                Put16(senc, s.first);
                Put32(senc, s.second);
            }
            info += 2 + 6 * int(subs.size());
        }
        saizSizes.append(char(std::min(info, 255)));
        at += size;
    }

    QByteArray saiz;
    Put32(saiz, 0);
    // A default size of 0 means that a per-sample size list follows.
    saiz.append(char(0));  // sizes vary
    Put32(saiz, count);
    saiz += saizSizes;
    QByteArray saio;
    Put32(saio, 0);
    // One entry: a single offset points at the first IV in senc.
    Put32(saio, 1);
    Put32(saio, 0);  // filled in below
    traf->Children.push_back(Leaf("saiz", saiz));
    traf->Children.push_back(Leaf("saio", saio));
    traf->Children.push_back(Leaf("senc", senc));
    // The push_backs may have reallocated traf's children, so trun is looked up again; saio is
    // later reached by index for the same reason.
    trun = Find(traf->Children, "trun");  // the children may have moved

    // The first IV lies after moof's header, every traf child before senc and
    // senc's own header and fields.
    int sencData = 8;  // moof header
    for (const TBox &c : moof->Children) {
        if (&c == traf)
            break;
        sencData += Serialize(c).size();
    }
    sencData += 8;  // traf header
    for (const TBox &c : traf->Children) {
        if (c.Type == "senc")
            break;
        sencData += Serialize(c).size();
    }
    sencData += 8 + 8;  // senc header, version/flags and sample count
    // saio is second to last because senc was appended after it.
    TBox &saioBox = traf->Children[traf->Children.size() - 2];
    Set32(saioBox.Head, 8, quint32(sencData));

    // The samples moved by what the fragment grew.
    const int grown = Serialize(*moof).size() - (mdatStart - moofStart);
    Set32(trun->Head, dataOffsetAt, Be32(trun->Head, dataOffsetAt) + quint32(grown));
    // The first sidx reference covers this fragment, so its size grows by the same amount, with
    // the top reference-type bit kept.
    if (TBox *sidx = Find(top, "sidx")) {
        // First reference's size (31 bits after the reference type bit).
        const int version = quint8(sidx->Head[0]);
        // The offset skips version/flags, reference id and timescale (4 each), then earliest time
        // and first offset (8 bytes in version 0, 16 in version 1), then reserved and reference
        // count (2 each); this gives 24 for version 0.
        const int refAt = 4 + 4 + 4 + (version == 0 ? 8 : 16) + 2 + 2;
        if (refAt + 4 <= sidx->Head.size()) {
            const quint32 ref = Be32(sidx->Head, refAt);
            Set32(sidx->Head, refAt, (ref & 0x80000000u) | ((ref & 0x7fffffffu) + quint32(grown)));
        }
    }
    QByteArray out;
    for (const TBox &b : top)
        out += Serialize(b);
    return out;
}
