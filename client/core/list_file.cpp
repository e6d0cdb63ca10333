/*
 * Converts server and room lists between a binary file, ListFileContents in memory and a text
 * description with one record per line. Reading a file loads no more than its header announces,
 * then hands the bytes to the parser, which checks counts and sizes before it copies records.
 * Writing encodes the whole list first and only then replaces the file. Both parsers fill the
 * caller's contents only on success, so a failed read leaves them as they were.
 */
#include "client/core/list_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include "platform/base/cstring.h"
#include "platform/base/file.h"

namespace {

// Records are copied to and from the file as whole structs, so these sizes are the file format:
// changing a struct's layout changes what can be read.
constexpr int64_t kHeaderBytes = sizeof(ListFileHeader);
constexpr int64_t kServerBytes = sizeof(ServerLineRecord);
constexpr int64_t kRoomBytes = sizeof(RoomRecord);

ListReadResult Result(ListReadStatus status, std::string message) {
    return {status, std::move(message)};
}

}  // namespace

// Clears the whole field first, so the bytes after the text are zero and the last one stays a NUL.
void SetListText(char* field, size_t width, std::string_view text) {
    std::memset(field, 0, width);
    if (width == 0) return;
    // Whole characters only: a lead byte without its trail byte would show
    // as a broken character.
    size_t n = 0;
    while (n < text.size()) {
        size_t len = static_cast<size_t>(platform::Cp936CharLength(text, n));
        // One byte is held back for the NUL. With width 6 and three two-byte characters, two are
        // taken (n = 4); the third would need 6 bytes where 5 are free.
        if (n + len > width - 1) break;
        n += len;
    }
    std::memcpy(field, text.data(), n);
}

// A field read from a file may have no NUL at all; it is then taken at its full width instead of
// being read past its end.
std::string ListText(const char* field, size_t width) {
    const void* nul = std::memchr(field, 0, width);
    size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : width;
    return std::string(field, n);
}

ServerLineRecord MakeServerLineRecord(uint16_t lineId, std::string_view address, std::string_view label) {
    ServerLineRecord rec;
    // The struct is later written out byte for byte, so unused bytes must be zero for equal lists
    // to give equal files.
    std::memset(&rec, 0, sizeof rec);
    rec.lineId = lineId;
    SetListText(rec.address, sizeof rec.address, address);
    SetListText(rec.label, sizeof rec.label, label);
    return rec;
}

RoomRecord MakeRoomRecord(uint16_t roomId, std::string_view roomName, uint16_t gameId,
                          std::string_view gameName) {
    RoomRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.roomId = roomId;
    rec.gameId = gameId;
    SetListText(rec.roomName, sizeof rec.roomName, roomName);
    SetListText(rec.gameName, sizeof rec.gameName, gameName);
    return rec;
}

// Works from the two counts alone, with rooms directly after the server lines, and gives -1 for a
// count that is negative or over its limit. The limits also bound how much memory a reader
// allocates for a header it has not yet checked otherwise.
int64_t ListFileSize(const ListFileHeader& header) {
    if (header.serverCount < 0 || header.serverCount > kListMaxServers || header.roomCount < 0 ||
        header.roomCount > kListMaxRooms)
        return -1;
    return kHeaderBytes + kServerBytes * header.serverCount + kRoomBytes * header.roomCount;
}

// Bytes beyond the announced size are ignored; fewer are an error.
ListReadResult ParseListFile(std::string_view bytes, ListFileContents* out) {
    if (static_cast<int64_t>(bytes.size()) < kHeaderBytes)
        return Result(ListReadStatus::kTruncated,
                      "list file holds " + std::to_string(bytes.size()) + " bytes, less than its header");
    ListFileHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    const int64_t need = ListFileSize(header);
    // This has to come before the length check: -1 is less than any length, so a bad count would
    // pass there and reach resize.
    if (need < 0)
        return Result(ListReadStatus::kRefused, "list file announces " + std::to_string(header.serverCount) +
                                                    " server lines and " + std::to_string(header.roomCount) +
                                                    " rooms, more than a list may hold");
    if (static_cast<int64_t>(bytes.size()) < need)
        return Result(ListReadStatus::kTruncated, "list file is cut short: " + std::to_string(bytes.size()) +
                                                      " of " + std::to_string(need) + " bytes");

    ListFileContents contents;
    contents.version = header.version;
    contents.servers.resize(static_cast<size_t>(header.serverCount));
    contents.rooms.resize(static_cast<size_t>(header.roomCount));
    const char* p = bytes.data() + kHeaderBytes;
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!contents.servers.empty())
        std::memcpy(contents.servers.data(), p, contents.servers.size() * kServerBytes);
    p += contents.servers.size() * kServerBytes;
    if (!contents.rooms.empty()) std::memcpy(contents.rooms.data(), p, contents.rooms.size() * kRoomBytes);
    *out = std::move(contents);
    return Result(ListReadStatus::kOk, {});
}

// Failures to open or read are reported as kMissing; a file that is short or has bad counts gets
// its status from ParseListFile.
ListReadResult ReadListFile(const std::string& path, ListFileContents* out) {
    platform::File file;
    int err = 0;
    if (!platform::IsRegularFile(path) || !file.Open(path, platform::File::kRead, &err))
        return Result(ListReadStatus::kMissing, "no list file at " + path);

    // Read the header, then exactly what it announces.
    std::string bytes(static_cast<size_t>(kHeaderBytes), '\0');
    int64_t got = file.ReadAt(0, bytes.data(), bytes.size(), &err);
    if (got < 0) return Result(ListReadStatus::kMissing, path + ": " + std::strerror(err));
    if (got == kHeaderBytes) {
        ListFileHeader header;
        std::memcpy(&header, bytes.data(), sizeof header);
        const int64_t need = ListFileSize(header);
        // Refused counts give -1 and skip this block too, so nothing is allocated for them;
        // ParseListFile then sees the bare header and refuses it.
        if (need > kHeaderBytes) {
            bytes.resize(static_cast<size_t>(need));
            // A read may return less than asked for, so it is repeated from where the last one
            // ended until the size is reached or the file ends.
            while (got < need) {
                int64_t n = file.ReadAt(static_cast<uint64_t>(got), bytes.data() + got,
                                        static_cast<size_t>(need - got), &err);
                if (n < 0) return Result(ListReadStatus::kMissing, path + ": " + std::strerror(err));
                if (n == 0) break;
                got += n;
            }
        }
    }
    // Cuts off the zero bytes that resize added but no read filled; otherwise a short file would
    // pass as complete, with blank records at its end.
    bytes.resize(static_cast<size_t>(got));
    return ParseListFile(bytes, out);
}

// Checking the limits first keeps the counts within what ListFileSize accepts, so the size
// reserved below is never -1.
bool EncodeListFile(const ListFileContents& contents, std::string* bytes) {
    if (contents.servers.size() > kListMaxServers || contents.rooms.size() > kListMaxRooms) return false;
    ListFileHeader header;
    header.version = contents.version;
    header.headerSize = static_cast<int32_t>(kHeaderBytes);
    header.serverCount = static_cast<int32_t>(contents.servers.size());
    header.roomOffset = static_cast<int32_t>(kHeaderBytes + kServerBytes * header.serverCount);
    header.roomCount = static_cast<int32_t>(contents.rooms.size());

    std::string out;
    out.reserve(static_cast<size_t>(ListFileSize(header)));
    out.append(reinterpret_cast<const char*>(&header), sizeof header);
    for (const ServerLineRecord& rec : contents.servers) {
        // Rebuilding the record drops whatever followed the first NUL. A text that filled its
        // field to the last byte loses its final character to the NUL.
        ServerLineRecord clean = MakeServerLineRecord(rec.lineId, ListText(rec.address, sizeof rec.address),
                                                      ListText(rec.label, sizeof rec.label));
        out.append(reinterpret_cast<const char*>(&clean), sizeof clean);
    }
    for (const RoomRecord& rec : contents.rooms) {
        // Texts are written through SetListText so that every field ends in
        // a NUL and the padding is zero, whatever the caller left there.
        RoomRecord clean = rec;
        SetListText(clean.roomName, sizeof clean.roomName, ListText(rec.roomName, sizeof rec.roomName));
        SetListText(clean.gameName, sizeof clean.gameName, ListText(rec.gameName, sizeof rec.gameName));
        clean.padding[0] = clean.padding[1] = 0;
        out.append(reinterpret_cast<const char*>(&clean), sizeof clean);
    }
    *bytes = std::move(out);
    return true;
}

// A list over the limits is reported as EINVAL before the file is touched.
bool WriteListFile(const std::string& path, const ListFileContents& contents, int* err) {
    std::string bytes;
    if (!EncodeListFile(contents, &bytes)) {
        if (err) *err = EINVAL;
        return false;
    }
    return platform::ReplaceFileAtomic(path, bytes, err);
}

namespace {

// Empty fields are kept, so "a||b" gives three and an empty line gives one; the result always has
// a first field. The views point into the line and are valid only as long as its text is.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        size_t bar = line.find('|', start);
        fields.push_back(line.substr(start, bar == std::string_view::npos ? bar : bar - start));
        if (bar == std::string_view::npos) return fields;
        start = bar + 1;
    }
}

// The whole text must be a number that fits T: for uint16_t, "70000", "-1", "12x" and an empty
// text all fail and leave the target unchanged. T must not be an unsigned 64-bit type, since the
// range comparisons would then turn unsigned and let negative values through.
template <typename T>
bool ParseNumber(std::string_view text, T* out) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
    *out = static_cast<T>(v);
    return true;
}

}  // namespace

// Stops at the first bad line and reports its number and reason; error may be null.
bool ParseListDescription(std::string_view text, ListFileContents* out, std::string* error) {
    ListFileContents contents;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? eol : eol - pos);
        // Moves on before the line is examined, so the skips below cannot loop forever. A last
        // line without a line feed is still read.
        pos = eol == std::string_view::npos ? text.size() : eol + 1;
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only a # in the first column starts a comment, and a line of spaces is not blank: it
        // ends as an unknown record.
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string_view> f = SplitFields(line);
        if (f[0] == std::string_view("version")) {
            // A repeated version line is allowed, and the last one holds.
            if (f.size() != 2 || !ParseNumber(f[1], &contents.version))
                return fail("version|<number> expected");
        } else if (f[0] == std::string_view("server")) {
            uint16_t id = 0;
            if (f.size() != 4) return fail("server|<line id>|<address>|<label> expected");
            if (!ParseNumber(f[1], &id)) return fail("line id must be 0 to 65535");
            // The message spells out the limit, so it has to change together with kListMaxServers;
            // the same goes for the rooms below.
            if (contents.servers.size() >= kListMaxServers) return fail("more than 100 server lines");
            contents.servers.push_back(MakeServerLineRecord(id, f[2], f[3]));
        } else if (f[0] == std::string_view("room")) {
            // The word and its ten values; a value may not be left out, but a name may be empty.
            if (f.size() != 11)
                return fail(
                    "room|<id>|<name>|<game id>|<game name>|<A>|<B>|<min coins>|<C>|<type>|<flag> expected");
            uint16_t id = 0, game = 0;
            if (!ParseNumber(f[1], &id) || !ParseNumber(f[3], &game)) return fail("ids must be 0 to 65535");
            RoomRecord r = MakeRoomRecord(id, f[2], game, f[4]);
            // Each value is parsed straight into its field, so the field's own type sets the range
            // accepted. A record that fails halfway is dropped with the rest of the list.
            if (!ParseNumber(f[5], &r.valueA) || !ParseNumber(f[6], &r.valueB) ||
                !ParseNumber(f[7], &r.minCoins) || !ParseNumber(f[8], &r.valueC) ||
                !ParseNumber(f[9], &r.roomType) || !ParseNumber(f[10], &r.roomFlag))
                return fail("a room value is not a number in its range");
            if (contents.rooms.size() >= kListMaxRooms) return fail("more than 10000 rooms");
            contents.rooms.push_back(r);
        } else {
            return fail("unknown record \"" + std::string(f[0]) + "\"");
        }
    }
    *out = std::move(contents);
    return true;
}

// Writes the fields in the order ParseListDescription expects them. The version comes first, then
// all server lines, then all rooms, so comments and any mixed order of a description that was read
// in are not kept.
std::string FormatListDescription(const ListFileContents& c) {
    std::string text = "version|" + std::to_string(c.version) + "\n";
    for (const ServerLineRecord& s : c.servers) {
        text += "server|" + std::to_string(s.lineId) + "|" + ListText(s.address, sizeof s.address) + "|" +
                ListText(s.label, sizeof s.label) + "\n";
    }
    for (const RoomRecord& r : c.rooms) {
        text += "room|" + std::to_string(r.roomId) + "|" + ListText(r.roomName, sizeof r.roomName) + "|" +
                std::to_string(r.gameId) + "|" + ListText(r.gameName, sizeof r.gameName) + "|" +
                std::to_string(r.valueA) + "|" + std::to_string(r.valueB) + "|" + std::to_string(r.minCoins) +
                "|" + std::to_string(r.valueC) + "|" + std::to_string(r.roomType) + "|" +
                std::to_string(r.roomFlag) + "\n";
    }
    return text;
}
