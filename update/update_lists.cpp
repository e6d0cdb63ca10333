/*
 * Turns the text of the two update lists into records, wraps such text into list file bytes and
 * back, and answers two questions about a listed file: whether its version is newer and where it
 * lies locally. Both parsers cut the text with the same record walker and then pick fields by
 * index, so a field that yields no number becomes 0 instead of failing the list. The file reader
 * loads the bytes and leaves the checking of the length field to the decoder.
 */
#include "update/update_lists.h"

#include <cstdlib>
#include <string_view>

#include "platform/base/file.h"
#include "platform/base/path.h"
#include "shared/protocol/field_splitter.h"

namespace {

// atoi stops at the first character that is not a digit and gives 0 when there is no number, so
// damaged fields need no error path.
int AtoI(const CString& field) {
    return std::atoi(field.GetString());
}

// Records of |text| up to the first empty one, at most kMaxListRecords.
std::vector<CString> Records(const CString& text) {
    std::vector<CString> records;
    // Walks the text once instead of asking GetField for every index.
    std::string_view rest = text.str();
    // One leading star is tolerated: "*a*b" gives two records, while "**a" gives none because the
    // first record is then empty.
    if (!rest.empty() && rest.front() == '*') rest.remove_prefix(1);
    while (records.size() < kMaxListRecords) {
        const size_t star = rest.find('*');
        const std::string_view record = rest.substr(0, star);
        if (record.empty()) break;
        records.emplace_back(record.data(), static_cast<int>(record.size()));
        // This exit must come before the step below: npos + 1 wraps to 0, so the last record would
        // be taken again until the cap.
        if (star == std::string_view::npos) break;
        rest.remove_prefix(star + 1);
    }
    return records;
}

}  // namespace

std::vector<UpdateFileRecord> ParseUpdateFileList(const CString& text) {
    std::vector<UpdateFileRecord> out;
    for (const CString& record : Records(text)) {
        UpdateFileRecord r;
        r.owner = AtoI(GetField(record, 0, "/"));
        r.folder = GetField(record, 1, "/");
        r.fileName = GetField(record, 2, "/");
        const int v = AtoI(GetField(record, 3, "/"));
        // Major and minor share one number: 1005 gives 10 and 5, and 99 gives 0 and 99.
        r.major = v / 100;
        r.minor = v % 100;
        r.checkKind = AtoI(GetField(record, 4, "/"));
        r.forced = AtoI(GetField(record, 5, "/"));
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<UpdateServerRecord> ParseUpdateServerList(const CString& text) {
    std::vector<UpdateServerRecord> out;
    for (const CString& record : Records(text)) {
        UpdateServerRecord r;
        r.address = GetField(record, 0, "/");
        r.label = GetField(record, 1, "/");
        // Fields 2 and 3 are skipped. Larger numbers wrap instead of being refused: 70000 - 65536
        // = 4464.
        r.port = static_cast<uint16_t>(static_cast<unsigned>(AtoI(GetField(record, 4, "/"))) & 0xFFFFu);
        out.push_back(std::move(r));
    }
    return out;
}

std::string EncodeListFile(const CString& text) {
    // The length counts the closing NUL: "a/b*c" has 5 characters, so L is 6 and the file is 10
    // bytes long.
    const uint32_t length = static_cast<uint32_t>(text.GetLength()) + 1;
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((length >> (8 * i)) & 0xFF);
    bytes += text.str();
    bytes += '\0';
    return bytes;
}

bool DecodeListFile(const std::string& bytes, CString* text) {
    if (bytes.size() < 4) return false;
    uint32_t length = 0;
    // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended and set the
    // higher bits of the length.
    for (int i = 0; i < 4; ++i)
        length |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    // The size test above keeps the subtraction from wrapping below zero.
    if (length == 0 || length > bytes.size() - 4) return false;
    std::string_view body(bytes.data() + 4, length);
    body = body.substr(0, body.find('\0'));
    // |text| may be null for a pure validity check, and it keeps its old value when decoding
    // fails.
    if (text) *text = CString(body.data(), static_cast<int>(body.size()));
    return true;
}

bool ReadListFile(const std::string& path, CString* text) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) return false;
    return DecodeListFile(bytes, text);
}

bool IsNewerVersion(int listedMajor, int listedMinor, int installedMajor, int installedMinor) {
    if (listedMajor != installedMajor) return listedMajor > installedMajor;
    return listedMinor > installedMinor;
}

bool LocalPathOfRecord(const UpdateFileRecord& record, std::string* out) {
    std::string relative = platform::ToSlashes((record.folder + record.fileName).str());
    // A folder of "\" and a name of "a.dll" become "/a.dll" and then "a.dll", which is relative to
    // the program folder.
    if (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    return platform::ConfinedPath(platform::ProgramDir(), relative, out);
}
