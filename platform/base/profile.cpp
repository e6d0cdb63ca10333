/*
 * Implements the Windows-shaped profile calls on top of a line-by-line document. Parse splits the
 * text, and Classify derives each line's kind, name and value from its raw text. Lookups use the
 * derived fields while Serialize joins only raw text and line ends, so untouched lines come back
 * unchanged. Nothing is cached between calls: the file is loaded again whenever it is needed. A
 * write holds one mutex from the read to the atomic replacement, a read only while loading, since
 * its document is then private to the call.
 */
#include "platform/base/profile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "platform/base/codepage.h"
#include "platform/base/error.h"
#include "platform/base/file.h"
#include "platform/base/path.h"

namespace platform {
namespace {

// Without one lock around a write's read, edit and replace, two threads could start from the same
// old text and the later one would drop the other's change.
std::mutex g_iniMutex;

// CR counts as a blank because Parse takes only one CR into the line end; any further one stays in
// the raw text and must not become part of a name or value.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Changes only A to Z and ignores the locale; bytes from 0x80 up pass through as they are.
char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// The length 3 is given explicitly because the NUL in the set would otherwise end the literal
// early.
bool HasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

}  // namespace

bool IniNameEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Testing only a's byte is enough, since a differing byte in b fails the comparison
        // anyway. A lead byte that ends the name has no partner and is compared as a single byte
        // below.
        if (IsCp936LeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
            // A double-byte character: both bytes must match as they are,
            // since a trail byte may look like an ASCII letter.
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

int ParseIniInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Clamping after every digit keeps v at 2147483648 or less, so the next multiplication
        // cannot overflow however long the number is. The limit is one above INT_MAX because
        // INT_MIN has that magnitude.
        if (v > static_cast<long long>(INT_MAX) + 1) {
            v = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) return v > INT_MAX ? INT_MIN : static_cast<int>(-v);
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

bool IniDocument::ValidSection(std::string_view section) {
    return !HasLineBreakOrNul(section) && section.find(']') == section.npos;
}

// Refuses what Classify would read differently: a leading '[' makes a header, a leading ';' a
// comment, and an '=' would end the key early. The first character is checked after trimming, as
// Classify does.
bool IniDocument::ValidKey(std::string_view key) {
    std::string_view k = Trim(key);
    if (k.empty() || k.front() == '[' || k.front() == ';') return false;
    return !HasLineBreakOrNul(key) && key.find('=') == key.npos;
}

bool IniDocument::ValidValue(std::string_view value) {
    return !HasLineBreakOrNul(value);
}

// Derives kind, name and value from raw, which it never changes. It must run again whenever raw is
// replaced, or lookups would still see the old fields.
void IniDocument::Classify(Line& line, bool first) {
    std::string_view s = line.raw;
    // Only the file's first line can carry a UTF-8 byte order mark. It is skipped for reading but
    // stays in raw, so it is written back.
    if (first && s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    s = Trim(s);
    line.kind = Kind::kOther;
    line.name.clear();
    line.value.clear();
    if (s.empty() || s.front() == ';') return;
    if (s.front() == '[') {
        s.remove_prefix(1);
        // Without a closing bracket, find gives npos and the name runs to the end of the line:
        // "[s" opens section s. Text after the bracket is ignored.
        size_t close = s.find(']');
        line.kind = Kind::kSection;
        line.name = Trim(s.substr(0, close));
        return;
    }
    // The first '=' splits the line, so a value may hold more of them. Lines without one, or with
    // nothing before it, stay kOther: they are kept but never found.
    size_t eq = s.find('=');
    if (eq == s.npos) return;
    std::string_view key = Trim(s.substr(0, eq));
    if (key.empty()) return;
    std::string_view value = Trim(s.substr(eq + 1));
    // Blanks go before quotes, so blanks inside the quotes survive. A lone quote is shorter than
    // two characters and stays, as do quotes that do not match.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    line.kind = Kind::kKey;
    line.name = key;
    line.value = value;
}

// Every byte ends up in either raw or eol, which is what makes Serialize return the same text.
// Only the last line can have an empty eol.
void IniDocument::Parse(std::string_view text) {
    lines_.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        Line line;
        if (nl == text.npos) {
            line.raw = text.substr(pos);
            pos = text.size();
        } else {
            size_t end = nl;
            // The end > pos test keeps an empty line from looking at the byte before its own
            // start, which at the start of the text does not exist.
            if (end > pos && text[end - 1] == '\r') {
                --end;
                line.eol = "\r\n";
            } else {
                line.eol = "\n";
            }
            line.raw = text.substr(pos, end - pos);
            pos = nl + 1;
        }
        Classify(line, lines_.empty());
        lines_.push_back(std::move(line));
    }
}

std::string IniDocument::Serialize() const {
    std::string out;
    for (const Line& l : lines_) {
        out += l.raw;
        out += l.eol;
    }
    return out;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
    section = Trim(section);
    key = Trim(key);
    // Stays false until the first header, so keys above it are not found. It is set anew at each
    // header, which joins repeated sections into one.
    bool in = false;
    for (const Line& l : lines_) {
        if (l.kind == Kind::kSection) {
            in = IniNameEqual(l.name, section);
        } else if (in && l.kind == Kind::kKey && IniNameEqual(l.name, key)) {
            return l.value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> IniDocument::Sections() const {
    std::vector<std::string> out;
    for (const Line& l : lines_) {
        if (l.kind != Kind::kSection) continue;
        bool seen = false;
        for (const std::string& s : out) seen = seen || IniNameEqual(s, l.name);
        if (!seen) out.push_back(l.name);
    }
    return out;
}

std::vector<std::string> IniDocument::Keys(std::string_view section) const {
    section = Trim(section);
    std::vector<std::string> out;
    bool in = false;
    for (const Line& l : lines_) {
        if (l.kind == Kind::kSection) {
            in = IniNameEqual(l.name, section);
        } else if (in && l.kind == Kind::kKey) {
            bool seen = false;
            for (const std::string& k : out) seen = seen || IniNameEqual(k, l.name);
            if (!seen) out.push_back(l.name);
        }
    }
    return out;
}

size_t IniDocument::SectionEnd(size_t h) const {
    size_t i = h + 1;
    while (i < lines_.size() && lines_[i].kind != Kind::kSection) ++i;
    return i;
}

// New lines copy the first line end found in the document; a document without any gets CRLF.
std::string IniDocument::NewLineEnd() const {
    for (const Line& l : lines_) {
        if (!l.eol.empty()) return l.eol;
    }
    return "\r\n";
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    if (!ValidSection(section) || !ValidKey(key) || !ValidValue(value)) return false;
    const std::string sectionName(Trim(section));
    const std::string keyName(Trim(key));
    const std::string eol = NewLineEnd();

    // lines_.size() stands for "no such header yet". The first match is remembered, so a new key
    // goes into the first of several sections with that name.
    size_t firstHeader = lines_.size();
    bool in = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        Line& l = lines_[i];
        if (l.kind == Kind::kSection) {
            in = IniNameEqual(l.name, sectionName);
            if (in && firstHeader == lines_.size()) firstHeader = i;
        } else if (in && l.kind == Kind::kKey && IniNameEqual(l.name, keyName)) {
            // Keeps the key's spelling from the file but drops blanks around the '='. Only the
            // first matching key changes, which is the one Get returns.
            l.raw = l.name + "=" + std::string(value);
            Classify(l, i == 0);
            return true;
        }
    }

    Line keyLine;
    keyLine.raw = keyName + "=" + std::string(value);
    keyLine.eol = eol;
    Classify(keyLine, false);
    if (firstHeader < lines_.size()) {
        // After the last non-blank line of the section, so blank lines that
        // separate it from the next one stay where they are.
        size_t end = SectionEnd(firstHeader);
        // Starts right below the header, which is where the key goes if the section is empty or
        // holds only blank lines.
        size_t at = firstHeader + 1;
        for (size_t i = firstHeader + 1; i < end; ++i) {
            if (!Trim(lines_[i].raw).empty()) at = i + 1;
        }
        // A last line without a line end would run together with the new key: "k=1" and "j=2"
        // would become "k=1j=2".
        if (lines_[at - 1].eol.empty()) lines_[at - 1].eol = eol;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(keyLine));
        return true;
    }
    if (!lines_.empty() && lines_.back().eol.empty()) lines_.back().eol = eol;
    Line header;
    header.raw = "[" + sectionName + "]";
    header.eol = eol;
    Classify(header, lines_.empty());
    lines_.push_back(std::move(header));
    lines_.push_back(std::move(keyLine));
    return true;
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
    if (!ValidSection(section) || HasLineBreakOrNul(key)) return false;
    bool in = false;
    std::vector<Line> kept;
    kept.reserve(lines_.size());
    for (Line& l : lines_) {
        if (l.kind == Kind::kSection) in = IniNameEqual(l.name, Trim(section));
        // Removes every copy in every section of that name; if only the first went, a later
        // duplicate would show up as the value. A key that is not there still counts as success.
        if (in && l.kind == Kind::kKey && IniNameEqual(l.name, Trim(key))) continue;
        kept.push_back(std::move(l));
    }
    lines_ = std::move(kept);
    return true;
}

bool IniDocument::DeleteSection(std::string_view section) {
    if (!ValidSection(section)) return false;
    bool in = false;
    std::vector<Line> kept;
    kept.reserve(lines_.size());
    for (Line& l : lines_) {
        if (l.kind == Kind::kSection) in = IniNameEqual(l.name, Trim(section));
        // Everything from the header to the next one goes, including comments and blank lines.
        if (in) continue;
        kept.push_back(std::move(l));
    }
    lines_ = std::move(kept);
    // If the old first line was removed, another line now leads the file and has to be read by the
    // first-line rule.
    if (!lines_.empty()) Classify(lines_.front(), true);
    return true;
}

bool LoadIniFile(const std::string& path, IniDocument* doc, int* err) {
    std::string text;
    int e = 0;
    if (!ReadWholeFile(ToSlashes(path), text, &e)) {
        // ENOTDIR means that a parent in the path is a plain file, so the ini file cannot exist
        // either. On other errors doc is left as it was.
        if (e != ENOENT && e != ENOTDIR) {
            if (err) *err = e;
            return false;
        }
        text.clear();
    }
    doc->Parse(text);
    return true;
}

}  // namespace platform

namespace {

// Copies a list of names in the double-NUL form.
DWORD CopyList(const std::vector<std::string>& names, char* out, DWORD size) {
    if (size == 0) return 0;
    if (size == 1) {
        out[0] = '\0';
        return 0;
    }
    size_t pos = 0;
    for (const std::string& n : names) {
        // One byte stays reserved for the closing NUL. With size 8 and the names one and two,
        // "one" takes 4 bytes; "two" would need 4 + 4 = 8, more than 7, so 8 - 2 - 4 = 2 bytes of
        // it are copied and 6 is returned.
        if (pos + n.size() + 1 > size - 1) {
            // Cut: fill what fits and end with two NULs.
            size_t room = pos <= size - 2 ? size - 2 - pos : 0;
            if (room > 0) std::memcpy(out + pos, n.data(), room);
            out[size - 2] = '\0';
            out[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(out + pos, n.c_str(), n.size() + 1);
        pos += n.size() + 1;
    }
    out[pos] = '\0';
    if (pos == 0) out[1] = '\0';  // an empty list is two NULs as well
    return static_cast<DWORD>(pos);
}

DWORD CopyValue(std::string_view value, char* out, DWORD size) {
    // Has to come first, because size - 1 would wrap around for an unsigned zero.
    if (size == 0) return 0;
    size_t n = value.size() < size - 1 ? value.size() : size - 1;
    // A null default arrives as a view without data, and memcpy must not get a null pointer even
    // for zero bytes.
    if (n > 0) std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return static_cast<DWORD>(n);
}

}  // namespace

DWORD GetPrivateProfileString(const char* section, const char* key, const char* def, char* out, DWORD size,
                              const char* file) {
    if (!out || size == 0) return 0;
    std::string_view fallback = def ? std::string_view(def) : std::string_view();
    while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
    if (!file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return CopyValue(fallback, out, size);
    }

    platform::IniDocument doc;
    {
        std::lock_guard<std::mutex> lock(platform::g_iniMutex);
        int err = 0;
        // After a failed load doc is still empty, so the code below returns the default or an
        // empty list.
        if (!platform::LoadIniFile(file, &doc, &err)) platform::SetLastErrorFromErrno(err);
    }
    if (!section) return CopyList(doc.Sections(), out, size);
    if (!key) return CopyList(doc.Keys(section), out, size);
    std::optional<std::string> v = doc.Get(section, key);
    if (!v) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return CopyValue(fallback, out, size);
    }
    // Clears the error so that a caller can tell an empty value from a missing key.
    SetLastError(ERROR_SUCCESS);
    return CopyValue(*v, out, size);
}

UINT GetPrivateProfileInt(const char* section, const char* key, int def, const char* file) {
    if (!section || !key || !file) return static_cast<UINT>(def);
    platform::IniDocument doc;
    {
        std::lock_guard<std::mutex> lock(platform::g_iniMutex);
        if (!platform::LoadIniFile(file, &doc)) return static_cast<UINT>(def);
    }
    std::optional<std::string> v = doc.Get(section, key);
    // An empty value gives the default here, whereas the string call returns it as empty.
    if (!v || v->empty()) return static_cast<UINT>(def);
    return static_cast<UINT>(platform::ParseIniInt(*v));
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
    if (!section || !file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string path = platform::ToSlashes(file);
    std::lock_guard<std::mutex> lock(platform::g_iniMutex);
    std::string before;
    int err = 0;
    if (!platform::ReadWholeFile(path, before, &err)) {
        // Only a missing file may start out empty. After any other read error, going on would
        // replace content that was never seen.
        if (err != ENOENT) {
            platform::SetLastErrorFromErrno(err);
            return FALSE;
        }
        before.clear();
    }
    platform::IniDocument doc;
    doc.Parse(before);
    // The null key is tested first, so the section is deleted whatever value holds.
    bool ok = !key     ? doc.DeleteSection(section)
              : !value ? doc.DeleteKey(section, key)
                       : doc.Set(section, key, value);
    if (!ok) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string after = doc.Serialize();
    // Deleting something that is not there, or setting the same text again, leaves the file
    // untouched and does not create a missing one.
    if (after == before) {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (!platform::ReplaceFileAtomic(path, after, &err)) {
        // The replacement creates the file itself, so ENOENT at this point means that its
        // directory is missing.
        SetLastError(err == ENOENT ? ERROR_PATH_NOT_FOUND : platform::WindowsErrorFromErrno(err));
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
