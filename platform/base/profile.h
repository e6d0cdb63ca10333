// Private-profile (ini) files: "[section]" headers and "key=value" lines.
//
// Sections and keys compare without regard to ASCII letter case (the bytes of
// double-byte CP936 characters compare exactly); keys and values are trimmed
// of blanks and one pair of matching quotes around a value is dropped. A
// section or key that appears twice reads as one: the first key wins.
// Writing keeps every other line and comment and replaces the file
// atomically. A section, key or value that could add lines (CR, LF or NUL),
// a key holding '=' or starting with '[' or ';', and a section holding ']'
// are refused: they would turn into other keys when read back.
// All calls of a process on ini files are serialised.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace platform {

// An ini file's text, parsed line by line; unchanged lines are written back
// byte for byte.
class IniDocument {
public:
    void Parse(std::string_view text);
    std::string Serialize() const;

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // Unique names in file order (first spelling kept).
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;

    // These return false (and change nothing) for names or values that the
    // file could not hold (see above).
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    bool DeleteKey(std::string_view section, std::string_view key);
    bool DeleteSection(std::string_view section);

    static bool ValidSection(std::string_view section);
    static bool ValidKey(std::string_view key);
    static bool ValidValue(std::string_view value);

private:
    enum class Kind { kOther, kSection, kKey };
    struct Line {
        std::string raw;  // without its line end
        std::string eol;  // "\r\n", "\n" or "" (last line)
        Kind kind = Kind::kOther;
        std::string name;   // section name or key
        std::string value;  // key lines: the trimmed value
    };
    static void Classify(Line& line, bool first);
    // Index of the end of the section that starts at header |h| (the next
    // header or the end of the lines).
    size_t SectionEnd(size_t h) const;
    std::string NewLineEnd() const;

    std::vector<Line> lines_;
};

// Reads an ini file as the Windows-shaped calls do; false when the file
// cannot be read (a missing file reads as empty and gives true).
bool LoadIniFile(const std::string& path, IniDocument* doc, int* err = nullptr);

// Compares names as the ini reader does.
bool IniNameEqual(std::string_view a, std::string_view b);

// Saturating decimal conversion in the manner of atoi: optional blanks and
// sign, then digits; no digits give 0.
int ParseIniInt(std::string_view text);

}  // namespace platform

// With |section| null: every section name, each ended by a NUL, and one more
// NUL at the end; with |key| null: the key names of the section in the same
// form. A value that does not fit is cut to size - 1 bytes (a list to size - 2
// plus two NULs) and that length is returned. |def| (trailing blanks dropped)
// is given for a missing key or file.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* def, char* out, DWORD size,
                              const char* file);
// The value as a saturated integer; |def| for a missing or empty value, 0 for
// text that does not start with a number.
UINT GetPrivateProfileInt(const char* section, const char* key, int def, const char* file);
// Sets a value; a null |value| deletes the key, a null |key| the section.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);
