// Version records of our own executables and libraries, in place of version
// resources. The build puts one fixed-size record into an ELF section of each
// program and library (".gh_version", see cmake/version_record.cmake); the
// reader finds it from the file's bytes (ELF header, section table, section
// names, each read with bounds) and never loads the file, so no library
// initialisation runs for a version check.
//
// The record, little-endian, kVersionRecordSize bytes:
//   0   8  magic "GHVERREC"
//   8   4  record size (kVersionRecordSize)
//   12  2  language (0x0804), 14 2 code page (0x04b0): the translation pair
//   16  .. "Key=Value\0" strings (ProductVersion, FileVersion, InternalName,
//          OriginalFilename, ...), ended by an empty string; zero padding
//
// The Windows-shaped functions below give the record as a version block:
// "\" is the fixed file information (the numbers of FileVersion and
// ProductVersion, which read as "1, 0, 0, 5" or "1.0.0.5"),
// "\VarFileInfo\Translation" the translation pair, and
// "\StringFileInfo\<language><code page>\<key>" a string value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/types.h"

inline constexpr DWORD ERROR_BAD_FORMAT = 11;
inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

namespace platform {

inline constexpr char kVersionSectionName[] = ".gh_version";
inline constexpr char kVersionRecordMagic[8] = {'G', 'H', 'V', 'E', 'R', 'R', 'E', 'C'};
inline constexpr size_t kVersionRecordSize = 512;
inline constexpr size_t kVersionRecordHeader = 16;
// Bounds of the ELF reader: a section table or name table above these is
// taken as a damaged file, not read.
inline constexpr uint32_t kMaxElfSections = 65536;
inline constexpr uint64_t kMaxSectionNames = 1u << 20;

struct VersionRecord {
    uint16_t language = 0x0804;
    uint16_t codePage = 0x04b0;
    std::vector<std::pair<std::string, std::string>> strings;

    // The value of |key| (exact case), or null.
    const std::string* Find(const std::string& key) const;
    // Replaces the value of |key| or appends it.
    void Set(const std::string& key, const std::string& value);
};

// Where a file's record lies; false with *err (ENOENT, EACCES, ...; ENOEXEC
// for a file that is no ELF file of this machine's form, ENODATA for an ELF
// file without a record section).
bool FindVersionSection(const std::string& path, uint64_t* offset, uint32_t* size, int* err = nullptr);
// Parses a record block; false when the magic, size or strings are malformed
// (an unterminated string, a string without '=', no end mark).
bool ParseVersionRecord(const void* data, size_t size, VersionRecord* out);
// The block of kVersionRecordSize bytes for |record|; false when the strings
// do not fit or hold a NUL or no key.
bool BuildVersionRecord(const VersionRecord& record, std::string* block);
// FindVersionSection and ParseVersionRecord; ENODATA for a malformed record.
bool ReadVersionRecord(const std::string& path, VersionRecord* out, int* err = nullptr);
// The four numbers of a version text ("1, 0, 0, 5" or "1.0.0.5"; missing
// ones are 0). False when the text holds no number at all.
bool ParseVersionNumbers(const std::string& text, uint16_t out[4]);

}  // namespace platform

// The size of the file's version block, 0 with the last error on failure
// (ERROR_FILE_NOT_FOUND, ERROR_BAD_FORMAT for a file that is no ELF file of
// ours, ERROR_RESOURCE_DATA_NOT_FOUND for one without a record). *handle is
// set to 0.
DWORD GetFileVersionInfoSize(const char* path, DWORD* handle);
// Reads the version block into |data| of |length| bytes; a smaller buffer
// gives ERROR_INSUFFICIENT_BUFFER.
BOOL GetFileVersionInfo(const char* path, DWORD handle, DWORD length, void* data);
// A value of a block from GetFileVersionInfo: *buffer points into the block,
// *length is the size of the fixed information or translation in bytes and
// the length of a string in characters with its NUL. False when the value is
// not there.
BOOL VerQueryValue(const void* block, const char* subBlock, void** buffer, UINT* length);
