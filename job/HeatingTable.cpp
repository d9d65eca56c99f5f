// Heating table: selecting the planes of a heat file and building the
// upload image the printer takes with command 0x830B. Only files are read here.
#include "job/HeatSelection.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/Util0.h"


namespace {

// A directory entry, on disk and in the image, is the plane id byte followed by the little-endian
// 32-bit word count and the 32-bit offset.
constexpr unsigned long kDirEntrySize = 9;

unsigned long ReadLe32(const unsigned char* p)
{
    return static_cast<unsigned long>(p[0]) | static_cast<unsigned long>(p[1]) << 8 |
           static_cast<unsigned long>(p[2]) << 16 | static_cast<unsigned long>(p[3]) << 24;
}

void WriteLe32(unsigned char* p, unsigned long dwValue)
{
    // Each store keeps the low eight bits, so 16 is written as 10 00 00 00, the inverse of
    // ReadLe32.
    p[0] = static_cast<unsigned char>(dwValue);
    p[1] = static_cast<unsigned char>(dwValue >> 8);
    p[2] = static_cast<unsigned char>(dwValue >> 16);
    p[3] = static_cast<unsigned char>(dwValue >> 24);
}

// Closes the heat file on every way out of GetInsillicaHeatData.
struct FileCloser {
    // unique_ptr calls this only for a non-null pointer, so a failed open is never closed.
    void operator()(FILE* pFile) const { std::fclose(pFile); }
};

// Marks of the fallback planes already taken, per secondary group.
struct FallbackMarks {
    // Indexed like kGroupBase; one set lasts a whole selection, so a fallback taken for one
    // primary is not taken again by a later one.
    bool bFirst[4] = {false, false, false, false};
    bool bSecond[4] = {false, false, false, false};
};

// A secondary's id is its group base plus the primary index: plane 2 in group B0 is 0xB2.
constexpr unsigned char kGroupBase[4] = {0xA0, 0xB0, 0xC0, 0xD0};

// Secondary planes of primary index i. The full rule may take the first
// fallback (base + 0x0E) once per group, else the second one (base + 0x0F);
// the short rule only the second one.
void SelectSecondaries(HEATTB_HEADER* pSelection, unsigned char& byCount, HEATTB_HEADER* pDirectory,
                       unsigned char byEntries, unsigned char byIndex, bool bFullRule, FallbackMarks& Marks)
{
    for (int g = 0; g < 4; ++g) {
        const unsigned char byBase = kGroupBase[g];
        // The exact secondary wins; only when it is missing does the group fall back.
        if (FindPlaneIndex(byCount, pSelection, pDirectory, byEntries,
                                    static_cast<unsigned char>(byBase + byIndex)))
            continue;
        if (bFullRule) {
            // Once a group has given its first fallback, later primaries under the full rule get
            // nothing from it, not even the second fallback. With 0xA1 and 0xA2 missing and 0xAE
            // present, plane 1 takes 0xAE and plane 2 takes no A-group plane.
            if (Marks.bFirst[g])
                continue;
            if (FindPlaneIndex(byCount, pSelection, pDirectory, byEntries,
                                        static_cast<unsigned char>(byBase + 0x0E))) {
                Marks.bFirst[g] = true;
                continue;
            }
        }
        // This is reached under the short rule, or under the full rule when the first fallback is
        // missing; the second fallback is also taken at most once per group.
        if (!Marks.bSecond[g] && FindPlaneIndex(byCount, pSelection, pDirectory, byEntries,
                                                         static_cast<unsigned char>(byBase + 0x0F)))
            Marks.bSecond[g] = true;
    }
}

} // namespace

bool FindPlaneIndex(unsigned char& byCount, HEATTB_HEADER* pSelection, HEATTB_HEADER* pDirectory,
                             unsigned long dwEntries, unsigned char byPlaneId)
{
    // A linear scan: with duplicate ids, only the first entry counts. The blob offset is not
    // copied; the image layout sets it.
    for (unsigned long i = 0; i < dwEntries; ++i) {
        if (pDirectory[i].byPlaneId != byPlaneId)
            continue;
        HEATTB_HEADER& Entry = pSelection[byCount];
        Entry.byPlaneId = pDirectory[i].byPlaneId;
        Entry.dwWordCount = pDirectory[i].dwWordCount;
        Entry.dwFileOffset = pDirectory[i].dwFileOffset;
        ++byCount;
        return true;
    }
    return false;
}

bool GetPlaneNumWithHAC(HEATTB_HEADER* pSelection, unsigned char& byCount, HEATTB_HEADER* pDirectory,
                                 unsigned char byEntries, unsigned short wPlaneFlags, bool bPlane64,
                                 unsigned short wExtraFlags)
{
    byCount = 0;
    if (pSelection == nullptr || pDirectory == nullptr)
        return false;

    auto Find = [&](unsigned char byId) {
        return FindPlaneIndex(byCount, pSelection, pDirectory, byEntries, byId);
    };
    FallbackMarks Marks;
    auto Secondaries = [&](unsigned char byIndex, bool bFullRule) {
        SelectSecondaries(pSelection, byCount, pDirectory, byEntries, byIndex, bFullRule, Marks);
    };

    // Planes 80 and 81 lead the upload when present; their absence is not an error.
    Find(80);
    Find(81);

    // Primary planes with the full secondary rule: flag, plane id, index.
    struct Primary { unsigned short wFlag; unsigned char byId; unsigned char byIndex; };
    // Handled in this order, so plane 1 and its secondaries come before planes 2 and 3, whatever
    // the order of the flag bits.
    constexpr Primary kFullRulePlanes[] = {{kSelectPlane1, 1, 1}, {kSelectPlane2, 2, 2}, {kSelectPlane3, 3, 3}};
    for (const Primary& P : kFullRulePlanes) {
        if (!(wPlaneFlags & P.wFlag))
            continue;
        if (!Find(P.byId))
            return false;
        Secondaries(P.byIndex, true);
    }

    if (wPlaneFlags & kSelectPlane4) {
        if (!Find(4))
            return false;
        Secondaries(4, false);
    }

    // The 16-or-17 flag alone, without kSelectPlane16 or kSelectPlane17, selects nothing and does
    // not fail; with both bits set, 16 wins.
    if (wPlaneFlags & kSelectPlane16Or17) {
        if (wPlaneFlags & kSelectPlane16) {
            if (!Find(16))
                return false;
            Secondaries(5, false);
        } else if (wPlaneFlags & kSelectPlane17) {
            if (!Find(17))
                return false;
            Secondaries(6, false);
        }
    }

    if (wPlaneFlags & kSelectFinish) {
        if (wPlaneFlags & kSelectMatte) {
            if (!Find(34))
                return false;
            Secondaries(8, false);
        } else {
            // Flags 0x0090 try 33 and then 32; flags 0x0080 try 32 and then 33. Only one of the
            // two is appended.
            const bool bPrefer33 = (wPlaneFlags & kSelectPlane4) != 0;
            const unsigned char byFirst = bPrefer33 ? 33 : 32;
            const unsigned char bySecond = bPrefer33 ? 32 : 33;
            if (!Find(byFirst) && !Find(bySecond))
                return false;
            Secondaries(7, false);
        }
    }

    if (wPlaneFlags & kSelectPlane19) {
        if (!Find(19))
            return false;
        Secondaries(9, false);
    }

    if ((wPlaneFlags & kSelectPlane18) && !Find(18))
        return false;

    if (bPlane64 && !Find(64))
        return false;

    if (wExtraFlags != 0) {
        // Extra flags 0x6 pick 129; 0x8, which has none of the three bits, falls back to 128.
        unsigned char byId = 128;
        if (wExtraFlags & kExtraPlane128)
            byId = 128;
        else if (wExtraFlags & kExtraPlane129)
            byId = 129;
        else if (wExtraFlags & kExtraPlane130)
            byId = 130;
        if (!Find(byId))
            return false;
    }

    // Plane 144 closes the upload when present; its absence still succeeds.
    Find(144);
    return true;
}

bool GetInsillicaHeatData(const char* pszPath, unsigned char* pImage, unsigned long dwImageSize,
                                   unsigned long* pdwNeeded, unsigned short wPlaneFlags, bool bPlane64,
                                   unsigned short wExtraFlags)
{
    if (pszPath == nullptr || (wPlaneFlags == 0 && !bPlane64 && wExtraFlags == 0))
        return false;

    // Zeroed before the file is opened, so every later failure leaves 0 here.
    if (pdwNeeded != nullptr)
        *pdwNeeded = 0;
    // Only a regular file counts: a FIFO would block the open.
    std::unique_ptr<FILE, FileCloser> pFile(OpenRegularFileForReading(pszPath));
    if (!pFile)
        return false;

    // Everything the directory announces is checked against the file
    // before it is trusted: the directory itself and every selected plane
    // must lie inside the file.
    if (std::fseek(pFile.get(), 0, SEEK_END) != 0)
        return false;
    // ftell reports -1 on failure; that and an empty file are both refused by the check below.
    const long lFileSize = std::ftell(pFile.get());
    if (lFileSize < 1 || std::fseek(pFile.get(), 0, SEEK_SET) != 0)
        return false;
    const unsigned long dwFileSize = static_cast<unsigned long>(lFileSize);

    unsigned char byEntries = 0;
    if (std::fread(&byEntries, 1, 1, pFile.get()) != 1)
        return false;
    // At most 9 * 255 = 2,295 bytes. Example: 3 entries need a file of at least 28 bytes.
    const unsigned long dwDirBytes = kDirEntrySize * byEntries;
    if (1 + dwDirBytes > dwFileSize)
        return false;

    std::vector<unsigned char> RawDir(dwDirBytes);
    if (dwDirBytes != 0 && std::fread(RawDir.data(), 1, dwDirBytes, pFile.get()) != dwDirBytes)
        return false;
    std::vector<HEATTB_HEADER> Directory(byEntries);
    // A plane id is appended at most once and only when the directory holds it, so byEntries
    // entries are always room enough for the selection.
    std::vector<HEATTB_HEADER> Selection(byEntries);
    for (unsigned k = 0; k < byEntries; ++k) {
        const unsigned char* p = RawDir.data() + kDirEntrySize * k;
        Directory[k].byPlaneId = p[0];
        Directory[k].dwWordCount = ReadLe32(p + 1);
        Directory[k].dwFileOffset = ReadLe32(p + 5);
        Directory[k].dwBlobOffset = 0;
    }

    unsigned char byCount = 0;
    if (byEntries == 0 || !GetPlaneNumWithHAC(Selection.data(), byCount, Directory.data(), byEntries,
                                              wPlaneFlags, bPlane64, wExtraFlags))
        return false;

    // The image header is the count byte and one 9-byte entry per selected plane; 5 planes make 46
    // bytes.
    const unsigned long dwHeader = 1 + kDirEntrySize * byCount;
    unsigned long dwData = 0;
    for (unsigned k = 0; k < byCount; ++k) {
        const HEATTB_HEADER& Entry = Selection[k];
        // Word counts are at most 2^32 - 1, so these sums cannot wrap.
        const unsigned long dwBytes = 2 * Entry.dwWordCount;
        // Checked as an offset within the file, then a length within what follows it, so no sum is
        // formed. Example: in a 1,000-byte file, offset 900 with 60 words (120 bytes) is refused.
        if (Entry.dwFileOffset > dwFileSize || dwBytes > dwFileSize - Entry.dwFileOffset)
            return false;
        dwData += dwBytes;
    }
    const unsigned long dwNeeded = dwHeader + dwData;
    // Image offsets are 32-bit fields.
    if (dwNeeded > 0xFFFFFFFFul)
        return false;
    if (pdwNeeded != nullptr)
        *pdwNeeded = dwNeeded;

    // With no image, or one too small, the call ends here with true after measuring only.
    if (pImage == nullptr || dwImageSize < dwNeeded)
        return true;

    pImage[0] = byCount;
    // Plane data follow the header in selection order: after a 46-byte header, a first plane of
    // 100 words fills bytes 46 to 245.
    unsigned long dwOffset = dwHeader;
    for (unsigned k = 0; k < byCount; ++k) {
        HEATTB_HEADER& Entry = Selection[k];
        unsigned char* p = pImage + 1 + kDirEntrySize * k;
        p[0] = Entry.byPlaneId;
        WriteLe32(p + 1, Entry.dwWordCount);
        WriteLe32(p + 5, dwOffset);
        Entry.dwBlobOffset = dwOffset;
        dwOffset += 2 * Entry.dwWordCount;
    }
    for (unsigned k = 0; k < byCount; ++k) {
        const HEATTB_HEADER& Entry = Selection[k];
        const unsigned long dwBytes = 2 * Entry.dwWordCount;
        if (dwBytes == 0)
            continue;
        // The offset is at most the file size, which ftell gave as a long, so the cast keeps its
        // value.
        if (std::fseek(pFile.get(), static_cast<long>(Entry.dwFileOffset), SEEK_SET) != 0 ||
            std::fread(pImage + Entry.dwBlobOffset, 1, dwBytes, pFile.get()) != dwBytes)
            return false;
    }
    return true;
}
