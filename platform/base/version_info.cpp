/*
 * Reads a version record from a named section of an ELF file and offers it through functions
 * shaped like the Windows version API. FindVersionSection locates the section, ReadVersionRecord
 * loads it and ParseVersionRecord turns it into strings. GetFileVersionInfo then writes the record
 * afresh with BuildVersionRecord and puts a VS_FIXEDFILEINFO behind it. VerQueryValue works on
 * that block alone, so a caller asks for the size, fills a buffer and queries it, in this order.
 * The platform functions report errno values, which the two functions that take a path turn into
 * Windows error codes.
 */
#include "platform/base/version_info.h"

#include <elf.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/base/error.h"
#include "platform/base/file.h"

namespace platform {
namespace {

bool ReadExact(const File& f, uint64_t offset, void* buf, size_t n, int64_t fileSize) {
    // The offset is tested first so that the subtraction cannot wrap. In a 100-byte file, 20 bytes
    // at offset 90 are refused because only 10 are left. fileSize must not be negative.
    if (offset > static_cast<uint64_t>(fileSize) || n > static_cast<uint64_t>(fileSize) - offset)
        return false;
    return f.ReadAt(offset, buf, n) == static_cast<int64_t>(n);
}

uint32_t ReadLe32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void WriteLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

// The pointer leads into the record itself, so a later Set of the same key changes the text behind
// it. Case matters here, unlike in VerQueryValue.
const std::string* VersionRecord::Find(const std::string& key) const {
    for (const auto& [k, v] : strings) {
        if (k == key) return &v;
    }
    return nullptr;
}

// A known key keeps its place and a new one goes to the end, which is also the order
// BuildVersionRecord writes.
void VersionRecord::Set(const std::string& key, const std::string& value) {
    for (auto& [k, v] : strings) {
        if (k == key) {
            v = value;
            return;
        }
    }
    strings.emplace_back(key, value);
}

bool FindVersionSection(const std::string& path, uint64_t* offset, uint32_t* size, int* err) {
    int e = 0;
    File f;
    if (!f.Open(path, File::kRead, &e)) {
        if (err) *err = e;
        return false;
    }
    const int64_t fileSize = f.Size(&e);
    auto fail = [&](int code) {
        if (err) *err = code;
        return false;
    };
    if (fileSize < 0) return fail(e);
    // Only the form of this machine's own builds: 64-bit, little-endian.
    Elf64_Ehdr eh;
    if (!ReadExact(f, 0, &eh, sizeof eh, fileSize)) return fail(ENOEXEC);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB)
        return fail(ENOEXEC);
    // A file with no section table is still a valid ELF file; it just has no record, hence ENODATA
    // and not ENOEXEC.
    if (eh.e_shoff == 0) return fail(ENODATA);
    // The table is read straight into an array of Elf64_Shdr, so its entry size has to match.
    if (eh.e_shentsize != sizeof(Elf64_Shdr)) return fail(ENOEXEC);
    Elf64_Shdr first;
    if (!ReadExact(f, eh.e_shoff, &first, sizeof first, fileSize)) return fail(ENOEXEC);
    // ELF moves numbers too large for the header into section 0: the section count into sh_size,
    // and the index of the name table into sh_link.
    uint64_t count = eh.e_shnum != 0 ? eh.e_shnum : first.sh_size;
    uint64_t namesIndex = eh.e_shstrndx != SHN_XINDEX ? eh.e_shstrndx : first.sh_link;
    // The limit comes before the allocation, so a wild count in the header cannot ask for a huge
    // vector.
    if (count == 0 || count > kMaxElfSections || namesIndex >= count) return fail(ENOEXEC);
    std::vector<Elf64_Shdr> sections(count);
    if (!ReadExact(f, eh.e_shoff, sections.data(), count * sizeof(Elf64_Shdr), fileSize))
        return fail(ENOEXEC);
    const Elf64_Shdr& namesHdr = sections[namesIndex];
    if (namesHdr.sh_type != SHT_STRTAB || namesHdr.sh_size == 0 || namesHdr.sh_size > kMaxSectionNames)
        return fail(ENOEXEC);
    std::string names(namesHdr.sh_size, '\0');
    if (!ReadExact(f, namesHdr.sh_offset, names.data(), names.size(), fileSize)) return fail(ENOEXEC);
    names.push_back('\0');  // a table without a final NUL still ends
    for (const Elf64_Shdr& s : sections) {
        // The last NUL was added above, so size() - 1 is the table's own length. A name offset
        // beyond it is skipped, and strcmp stops at the added NUL at the latest.
        if (s.sh_name >= names.size() - 1) continue;
        if (std::strcmp(names.c_str() + s.sh_name, kVersionSectionName) != 0) continue;
        // The first section with the right name decides: if its type, size or place in the file is
        // wrong, the search ends with ENODATA and looks no further.
        if (s.sh_type != SHT_PROGBITS || s.sh_size < kVersionRecordHeader ||
            s.sh_size > 4 * kVersionRecordSize || s.sh_offset > static_cast<uint64_t>(fileSize) ||
            s.sh_size > static_cast<uint64_t>(fileSize) - s.sh_offset)
            return fail(ENODATA);
        *offset = s.sh_offset;
        *size = static_cast<uint32_t>(s.sh_size);
        return true;
    }
    return fail(ENODATA);
}

// After the magic come the declared size at byte 8, the language at 12 and the code page at 14,
// low byte first, and then the strings from kVersionRecordHeader on. *out is assigned once the
// whole record has parsed, so a failure leaves it alone.
bool ParseVersionRecord(const void* data, size_t size, VersionRecord* out) {
    const auto* p = static_cast<const unsigned char*>(data);
    if (size < kVersionRecordHeader || std::memcmp(p, kVersionRecordMagic, sizeof kVersionRecordMagic) != 0)
        return false;
    const uint32_t declared = ReadLe32(p + 8);
    // The declared size may be smaller than the data; what lies beyond it is ignored.
    if (declared < kVersionRecordHeader || declared > size) return false;
    VersionRecord r;
    r.language = static_cast<uint16_t>(p[12] | p[13] << 8);
    r.codePage = static_cast<uint16_t>(p[14] | p[15] << 8);
    size_t at = kVersionRecordHeader;
    for (;;) {
        if (at >= declared) return false;  // no end mark
        const void* nul = std::memchr(p + at, '\0', declared - at);
        if (!nul) return false;
        const size_t len = static_cast<const unsigned char*>(nul) - (p + at);
        // An empty string is the end mark. In "A=1", NUL, "B=2", NUL, NUL each entry moves at by
        // 4, and the third search finds length 0.
        if (len == 0) break;
        std::string entry(reinterpret_cast<const char*>(p + at), len);
        const size_t eq = entry.find('=');
        // The first "=" splits the entry, so a value may contain more of them: "K=a=b" gives "K"
        // and "a=b". An empty key makes the whole record invalid.
        if (eq == std::string::npos || eq == 0) return false;
        r.strings.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
        at += len + 1;
    }
    *out = std::move(r);
    return true;
}

bool BuildVersionRecord(const VersionRecord& record, std::string* block) {
    // The block starts as zeros, so the NUL after each entry and the end mark need no writing of
    // their own.
    std::string b(kVersionRecordSize, '\0');
    auto* p = reinterpret_cast<unsigned char*>(b.data());
    std::memcpy(p, kVersionRecordMagic, sizeof kVersionRecordMagic);
    WriteLe32(p + 8, static_cast<uint32_t>(kVersionRecordSize));
    p[12] = static_cast<unsigned char>(record.language);
    p[13] = static_cast<unsigned char>(record.language >> 8);
    p[14] = static_cast<unsigned char>(record.codePage);
    p[15] = static_cast<unsigned char>(record.codePage >> 8);
    size_t at = kVersionRecordHeader;
    for (const auto& [k, v] : record.strings) {
        // Such a key or value would be split or cut at another point when ParseVersionRecord reads
        // it back.
        if (k.empty() || k.find('=') != std::string::npos || k.find('\0') != std::string::npos ||
            v.find('\0') != std::string::npos)
            return false;
        const std::string entry = k + "=" + v;
        // Room for this entry's NUL and the end mark.
        if (at + entry.size() + 2 > kVersionRecordSize) return false;
        std::memcpy(p + at, entry.data(), entry.size());
        at += entry.size() + 1;
    }
    *block = std::move(b);
    return true;
}

bool ReadVersionRecord(const std::string& path, VersionRecord* out, int* err) {
    uint64_t offset = 0;
    uint32_t size = 0;
    if (!FindVersionSection(path, &offset, &size, err)) return false;
    File f;
    int e = 0;
    if (!f.Open(path, File::kRead, &e)) {
        if (err) *err = e;
        return false;
    }
    std::string block(size, '\0');
    // The file is opened a second time here, so it may have changed since the section was found. A
    // short read, a read error and a record that does not parse are all reported as ENODATA.
    if (f.ReadAt(offset, block.data(), size, &e) != static_cast<int64_t>(size) ||
        !ParseVersionRecord(block.data(), block.size(), out)) {
        if (err) *err = ENODATA;
        return false;
    }
    return true;
}

bool ParseVersionNumbers(const std::string& text, uint16_t out[4]) {
    int n = 0;
    size_t i = 0;
    for (int k = 0; k < 4; ++k) out[k] = 0;
    while (i < text.size() && n < 4) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        uint32_t v = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            v = v * 10 + static_cast<uint32_t>(text[i] - '0');
            // Capping after each digit keeps the next v * 10 far from overflow; "70000" ends as
            // 65535.
            if (v > 0xFFFF) v = 0xFFFF;
            ++i;
        }
        out[n++] = static_cast<uint16_t>(v);
    }
    return n > 0;
}

}  // namespace platform

namespace {

constexpr DWORD kFixedSignature = 0xFEEF04BD;
constexpr DWORD kBlockSize = platform::kVersionRecordSize + sizeof(VS_FIXEDFILEINFO);

DWORD LastErrorForRecord(int err) {
    if (err == ENOEXEC) return ERROR_BAD_FORMAT;
    if (err == ENODATA) return ERROR_RESOURCE_DATA_NOT_FOUND;
    return platform::WindowsErrorFromErrno(err);
}

// A version string that is missing or has no digits leaves its two fields zero.
void FillFixed(const platform::VersionRecord& r, VS_FIXEDFILEINFO* fixed) {
    std::memset(fixed, 0, sizeof *fixed);
    fixed->dwSignature = kFixedSignature;
    fixed->dwStrucVersion = 0x00010000;
    uint16_t n[4];
    const std::string* fv = r.Find("FileVersion");
    if (fv && platform::ParseVersionNumbers(*fv, n)) {
        fixed->dwFileVersionMS = static_cast<DWORD>(n[0]) << 16 | n[1];
        fixed->dwFileVersionLS = static_cast<DWORD>(n[2]) << 16 | n[3];
    }
    const std::string* pv = r.Find("ProductVersion");
    if (pv && platform::ParseVersionNumbers(*pv, n)) {
        fixed->dwProductVersionMS = static_cast<DWORD>(n[0]) << 16 | n[1];
        fixed->dwProductVersionLS = static_cast<DWORD>(n[2]) << 16 | n[3];
    }
    fixed->dwFileOS = 0x00040004;  // the value of 32-bit Windows programs, as readers expect
    fixed->dwFileType = 1;
}

}  // namespace

// The size is the same for every file, but the record is still read and parsed, so that a file
// without a usable one gives 0 and an error code.
DWORD GetFileVersionInfoSize(const char* path, DWORD* handle) {
    if (handle) *handle = 0;
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    platform::VersionRecord r;
    int err = 0;
    if (!platform::ReadVersionRecord(path, &r, &err)) {
        SetLastError(LastErrorForRecord(err));
        return 0;
    }
    return kBlockSize;
}

BOOL GetFileVersionInfo(const char* path, DWORD, DWORD length, void* data) {
    if (!path || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    platform::VersionRecord r;
    int err = 0;
    if (!platform::ReadVersionRecord(path, &r, &err)) {
        SetLastError(LastErrorForRecord(err));
        return FALSE;
    }
    // This comes after the reading, so a problem with the file is reported ahead of a short
    // buffer.
    if (length < kBlockSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Rebuilt from the parsed strings, so the block holds exactly what the
    // reader accepted.
    std::string block;
    // A section may be up to four times kVersionRecordSize, so a record that parsed may still not
    // fit the fixed block.
    if (!platform::BuildVersionRecord(r, &block)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    auto* out = static_cast<unsigned char*>(data);
    std::memcpy(out, block.data(), block.size());
    VS_FIXEDFILEINFO fixed;
    FillFixed(r, &fixed);
    std::memcpy(out + platform::kVersionRecordSize, &fixed, sizeof fixed);
    return TRUE;
}

// Results point into the caller's block and live only as long as it does. No length is passed in,
// so the block must be a full one from GetFileVersionInfo.
BOOL VerQueryValue(const void* block, const char* subBlock, void** buffer, UINT* length) {
    if (!block || !subBlock || !buffer || !length) return FALSE;
    auto* p = static_cast<unsigned char*>(const_cast<void*>(block));
    if (std::memcmp(p, platform::kVersionRecordMagic, sizeof platform::kVersionRecordMagic) != 0)
        return FALSE;
    if (std::strcmp(subBlock, "\\") == 0) {
        auto* fixed = reinterpret_cast<VS_FIXEDFILEINFO*>(p + platform::kVersionRecordSize);
        if (fixed->dwSignature != kFixedSignature) return FALSE;
        *buffer = fixed;
        *length = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    // Bytes 12 to 15 already hold the language and then the code page, so the answer needs no
    // copy.
    if (strcasecmp(subBlock, "\\VarFileInfo\\Translation") == 0) {
        *buffer = p + 12;
        *length = 4;
        return TRUE;
    }
    static constexpr char kStrings[] = "\\StringFileInfo\\";
    if (strncasecmp(subBlock, kStrings, sizeof kStrings - 1) != 0) return FALSE;
    const char* rest = subBlock + sizeof kStrings - 1;
    char pair[9];
    // Language 0x0409 with code page 0x04B0 gives "040904b0", eight digits plus the NUL.
    std::snprintf(pair, sizeof pair, "%04x%04x", p[12] | p[13] << 8, p[14] | p[15] << 8);
    // Ten characters are the eight digits, a backslash and at least one character of the key.
    if (std::strlen(rest) < 10 || strncasecmp(rest, pair, 8) != 0 || rest[8] != '\\') return FALSE;
    const char* key = rest + 9;
    const size_t keyLen = std::strlen(key);
    // The block came from GetFileVersionInfo, which wrote a well-formed
    // record; the walk still stays inside it.
    size_t at = platform::kVersionRecordHeader;
    const size_t end = platform::kVersionRecordSize;
    while (at < end && p[at] != 0) {
        const char* entry = reinterpret_cast<const char*>(p + at);
        const size_t len = strnlen(entry, end - at);
        if (len == end - at) return FALSE;
        // The length test keeps entry[keyLen] within the entry, and the "=" test stops "File" from
        // matching "FileVersion=1.2". For the key "FileVersion" that entry has len 15 and keyLen
        // 11, so the length returned is 4.
        if (len > keyLen && entry[keyLen] == '=' && strncasecmp(entry, key, keyLen) == 0) {
            *buffer = const_cast<char*>(entry + keyLen + 1);
            *length = static_cast<UINT>(len - keyLen);  // characters with the NUL
            return TRUE;
        }
        at += len + 1;
    }
    return FALSE;
}
