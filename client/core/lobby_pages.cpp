/*
 * Copies parts of a server reply into LobbyPageSettings and writes the page settings to an ini
 * file. The Apply functions pick parts by position and update the struct they are given, so values
 * from an earlier reply stay where a new part is not acceptable. The on/off switches are only ever
 * set to 1 here; going back to 0 takes a fresh struct. The bug-report server bypasses the struct
 * and is checked and written in one call.
 */
#include "client/core/lobby_pages.h"

#include <cstring>

#include "client/core/line_number.h"
#include "platform/base/path.h"
#include "platform/base/profile.h"
#include "shared/protocol/field_splitter.h"

namespace {

// Sub-fields of a reply field at "*": twenty at most, absent ones empty.
struct SubFields {
    explicit SubFields(const CString& field) {
        for (int i = 0; i < kSplitStringSlots; ++i) items[i] = GetField(field, i, "*");
    }
    // The index is not checked, so it must stay below kSplitStringSlots; the highest one used here
    // is 5.
    const CString& operator[](int i) const { return items[i]; }
    int Int(int i) const { return LineAtoi(items[i]); }
    CString items[kSplitStringSlots];
};

// An empty address passes IsPageUrl and therefore clears the target. Only a non-empty address with
// another scheme leaves the old one in place.
void TakeUrl(CString& target, const CString& url) {
    if (IsPageUrl(url)) target = url;
}

// The page sizes are the server's to choose; only a size no pane can have
// keeps the previous one.
void TakeSize(int& target, int size) {
    if (size > 0) target = size;
}

bool HasPrefixNoCase(const CString& text, const char* prefix) {
    CString head = text.Left(static_cast<int>(strlen(prefix)));
    return head.CompareNoCase(prefix) == 0;
}

bool WriteValue(const char* section, const char* key, const CString& value, const std::string& path) {
    return WritePrivateProfileString(section, key, value, path.c_str()) != FALSE;
}

bool WriteNumber(const char* section, const char* key, int value, const std::string& path) {
    CString text;
    text.Format("%d", value);
    return WriteValue(section, key, text, path);
}

}  // namespace

// An outside value does not go to the nearest limit: 1921 gives 100, not 1920.
int ClampPaneWidth(int width) {
    return width < 100 || width > 1920 ? 100 : width;
}

int ClampPaneHeight(int height) {
    return height < 100 || height > 1080 ? 100 : height;
}

bool IsPageUrl(const CString& url) {
    return url.IsEmpty() || HasPrefixNoCase(url, "http://") || HasPrefixNoCase(url, "https://");
}

// Takes the whole reply line and splits it at "|", unlike the other Apply functions, which take a
// single field and split it at "*".
void ApplyNoticeFields(LobbyPageSettings& pages, const CString& line) {
    if (GetField(line, 8, "|") == "1") pages.ifShowNotice = 1;
    if (GetField(line, 9, "|") == "1") pages.ifEndedLife = 1;
    const CString size = GetField(line, 10, "|");
    const CString width = GetField(size, 0, "/");
    const CString height = GetField(size, 1, "/");
    // Both parts or neither: a half size keeps the previous one.
    if (!width.IsEmpty() && !height.IsEmpty()) {
        // Each side is judged alone: "1921/600" becomes 100 by 600.
        pages.noticeWidth = ClampPaneWidth(LineAtoi(width));
        pages.noticeHeight = ClampPaneHeight(LineAtoi(height));
    }
    if (FieldInt(line, 11, "|") == 1) pages.noticeFlag = 1;
    // Replaced every time, so a reply without this field clears the text.
    pages.noticeText = GetField(line, 12, "|");
}

// For example "1*<address>*640*0" turns the switch on, takes the address and the width 640, and
// keeps the previous height.
void ApplyRecharge(LobbyPageSettings& pages, const CString& field) {
    SubFields parts(field);
    if (parts[0] == "1") pages.ifAddMoneyNew = 1;
    TakeUrl(pages.rechargeUrl, parts[1]);
    TakeSize(pages.rechargeWidth, parts.Int(2));
    TakeSize(pages.rechargeHeight, parts.Int(3));
}

void ApplyHotEvent(LobbyPageSettings& pages, const CString& field) {
    SubFields parts(field);
    if (parts[0] == "1") pages.ifShowHotEvent = 1;
    // The title has no check of its own: an empty one replaces the old title, and the tip number
    // below is likewise overwritten each time.
    pages.hotEventTitle = parts[1];
    TakeUrl(pages.hotEventUrl, parts[2]);
    TakeSize(pages.hotEventWidth, parts.Int(3));
    TakeSize(pages.hotEventHeight, parts.Int(4));
    pages.huoDongTip = parts.Int(5);
}

void ApplyDayAward(LobbyPageSettings& pages, const CString& field) {
    SubFields parts(field);
    TakeUrl(pages.dayAwardUrl, parts[1]);
    TakeSize(pages.dayAwardWidth, parts.Int(2));
    TakeSize(pages.dayAwardHeight, parts.Int(3));
}

std::string SetupIniPath() {
    return platform::MakeAppPath("Setup.ini");
}

bool WriteBugReportServer(const CString& field, const std::string& iniPath) {
    const CString address = GetField(field, 0, "*");
    const CString port = GetField(field, 1, "*");
    const int number = LineAtoi(port);
    // Printing the number back and comparing it with the text admits only plain decimal digits:
    // "080" and "80x" both differ from what is printed and are refused.
    CString digits;
    digits.Format("%d", number);
    // Both or neither: a port is never paired with an address it was not
    // sent with.
    if (address.IsEmpty() || !platform::IniDocument::ValidValue(address.view()) || number < 1 ||
        number > 65535 || digits != port)
        return false;
    // All checks are done by now because the two keys are written one after the other; PORT is not
    // tried when IP fails.
    return WriteValue("BUGREPORT", "IP", address, iniPath) && WriteValue("BUGREPORT", "PORT", port, iniPath);
}

bool WriteLobbyPageSections(const LobbyPageSettings& pages, const std::string& iniPath) {
    bool ok = true;
    // The write stands to the left of && so that it runs even after an earlier failure. With the
    // operands swapped, one refused value would keep all later keys from being written.
    ok = WriteNumber("RECHARGE", "WIDTH", pages.rechargeWidth, iniPath) && ok;
    ok = WriteNumber("RECHARGE", "HEIGHT", pages.rechargeHeight, iniPath) && ok;
    ok = WriteValue("RECHARGE", "URL", pages.rechargeUrl, iniPath) && ok;
    ok = WriteNumber("DAYAWARD", "WIDTH", pages.dayAwardWidth, iniPath) && ok;
    ok = WriteNumber("DAYAWARD", "HEIGHT", pages.dayAwardHeight, iniPath) && ok;
    ok = WriteValue("DAYAWARD", "URL", pages.dayAwardUrl, iniPath) && ok;
    // The hot-event page is stored under the name ACTIVE. The switches, the notice settings,
    // huoDongTip and hideGameId are not written here.
    ok = WriteNumber("ACTIVE", "WIDTH", pages.hotEventWidth, iniPath) && ok;
    ok = WriteNumber("ACTIVE", "HEIGHT", pages.hotEventHeight, iniPath) && ok;
    ok = WriteValue("ACTIVE", "URL", pages.hotEventUrl, iniPath) && ok;
    ok = WriteValue("ACTIVE", "TITLE", pages.hotEventTitle, iniPath) && ok;
    return ok;
}
