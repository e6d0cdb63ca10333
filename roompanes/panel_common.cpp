/*
 * Turns the shared room model into what a panel shows and carries lines both ways. Outgoing lines
 * are pushed on the outbound queue and the network thread is woken; incoming ones are taken singly
 * off a panel's packet list. Users found by id or nickname become list rows or user cards, both of
 * which own copies of the text, so they stay valid after the state lock is released. ChatWriter
 * turns chat records and notices into coloured pieces and keeps the newline and scroll rules in
 * one place.
 */
#include "roompanes/panel_common.h"

#include <climits>
#include <cstdlib>

#include "platform/base/path.h"
#include "platform/base/profile.h"
#include "platform/gfx/resources.h"
#include "platform/maker/webpane.h"
#include "platform/thread/message.h"
#include "platform/ui/shell.h"
#include "roompanes/panes_resources.h"

namespace roompanes {

void SendPacketToServer(StructGlobal& g, const CString& line) {
    {
        // The inner scope releases csOutbound before the message is posted, so the woken network
        // thread finds the line already queued and does not have to wait for this lock.
        CSectionLock out(g.csOutbound);
        g.outbound.PushBack(line);
    }
    PostThreadMessage(g.netThreadId.load(), WM_SOCKET_NOTIFY, 0, FD_WRITE);
}

StructUser* RoomUserById(StructGlobal& g, int userId) {
    // Id 0 means nobody. FieldInt yields 0 for an empty field, so a packet with a missing id finds
    // no user.
    if (userId == 0) return nullptr;
    for (int i = 0; i < g.roomState.users.GetSize(); ++i) {
        auto* u = static_cast<StructUser*>(g.roomState.users.GetAt(i));
        if (u && u->userId == userId) return u;
    }
    return nullptr;
}

StructUser* RoomUserByNick(StructGlobal& g, const CString& nick) {
    if (nick.IsEmpty()) return nullptr;
    for (int i = 0; i < g.roomState.users.GetSize(); ++i) {
        auto* u = static_cast<StructUser*>(g.roomState.users.GetAt(i));
        if (u && u->nickName == nick) return u;
    }
    return nullptr;
}

// The table must be in ascending order of value, because the walk stops at the first entry above
// the score. With 10 and 100 as values, a score of 50 keeps the first name and 100 takes the
// second; a score of 5 still gets the first name, which is the starting value.
CString LevelName(StructGlobal& g, int score) {
    const auto& levels = g.roomState.levels;
    if (levels.IsEmpty()) return CString();
    CString name = static_cast<LevelEntry*>(levels.GetAt(0))->name;
    for (int i = 0; i < levels.GetSize(); ++i) {
        auto* e = static_cast<LevelEntry*>(levels.GetAt(i));
        if (!e || e->value > score) break;
        name = e->name;
    }
    return name;
}

// Reading stops at the first character that is not part of the number, so "12/5" gives 12 and an
// empty text 0. A value such as 3000000000 is cut to INT_MAX instead of wrapping.
int FieldInt(const CString& text) {
    const long long v = std::strtoll(text, nullptr, 10);
    return static_cast<int>(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v);
}

namespace {
bool PlaysForTableCoins(const StructUser& u) {
    return u.balanceKind == 5 || u.balanceKind == 6;
}
CString Decimal(int v) {
    CString s;
    s.Format("%d", v);
    return s;
}
}  // namespace

// The caller owns the new row until it hands it to a list. The cells must stay in column order,
// since readers fetch the nickname by its index, 1.
CItemData* MakeUserRow(StructGlobal& g, const StructUser& u, int orderNumber, bool tableCoins) {
    auto* row = new CItemData;
    row->orderNumber = orderNumber;
    row->userId = u.userId;
    row->colour = u.sex ? RGB(0, 0, 255) : RGB(255, 0, 0);
    row->cells.Add(u.sex ? "♂" : "♀");
    row->cells.Add(u.nickName);
    row->cells.Add(Decimal(tableCoins && PlaysForTableCoins(u) ? u.balance2 : u.coins));
    row->cells.Add(Decimal(u.skill));
    row->cells.Add(LevelName(g, u.skill));
    return row;
}

// The caller owns the returned card. Slots are addressed by fixed index and slot 12 is left empty.
MenuUser* LoadMenuUser(StructGlobal& g, StructUser& u, bool tableCoins) {
    auto* m = new MenuUser;
    CString* s = m->slots;
    s[0] = Decimal(u.userId);
    s[1] = u.nickName;
    s[2] = u.memberKind ? "会员玩家" : "普通玩家";
    m->headPicture = u.pose;
    s[3] = Decimal(u.pose);
    s[4].Format("Vormi币：%d", tableCoins && PlaysForTableCoins(u) ? u.balance2 : u.coins);
    s[5].Format("等级：%s", LevelName(g, u.skill).GetString());
    s[6].Format("技能值：%d", u.skill);
    s[7].Format("总局：%d", u.games);
    s[8].Format("赢局：%d", u.wins);
    s[9].Format("输局：%d", u.losses);
    s[10].Format("平局：%d", u.draws);
    s[11].Format("逃跑：%d", u.escapes);
    s[13] = "帮派：无";
    s[14] = "职务：无";
    // The product is formed in 64 bits so that a large win count cannot overflow, and the division
    // drops the fraction: 1 win in 3 games shows 33%. No games gives 0 instead of a division by
    // zero.
    const int rate = u.games > 0 ? static_cast<int>(static_cast<long long>(u.wins) * 100 / u.games) : 0;
    s[15].Format("胜率：%d%%", rate);
    // These two writes change the user in the room model, not just the card, and stay after the
    // card is gone.
    u.guildId = -1;
    u.guildPost = -1;
    return m;
}

// A true result can still come with an empty line, when the record was null or held none, so
// callers have to check the line as well.
bool TakePanelPacket(StructGlobal& g, CPtrArray& packets, CString& line) {
    CSectionLock lock(g.csState);
    if (packets.IsEmpty()) return false;
    auto* rec = static_cast<PacketRecord*>(packets.GetAt(0));
    line = rec ? rec->line : CString();
    packets.RemoveAt(0);
    delete rec;
    return true;
}

std::vector<int> CopyOwnBadges(StructGlobal& g) {
    CSectionLock lock(g.csState);
    std::vector<int> badges;
    if (const StructUser* me = g.roomState.me) {
        // The count is bounded before the copy: a negative one gives no badges, and one above
        // kMaxUserIcons copies just that many.
        const int n = std::clamp(me->iconCount, 0, kMaxUserIcons);
        badges.assign(me->icons, me->icons + n);
    }
    return badges;
}

void ChatWriter::Line(const std::vector<std::pair<CString, COLORREF>>& pieces) {
    // Taken before the appends, because these change the line count from which the scroll distance
    // is worked out.
    const int count = pane_.GetLineCount(), first = pane_.GetFirstVisibleLine();
    if (pane_.IsPaused()) pane_.RememberLine(first);  // the pane adds the one
    for (size_t i = 0; i < pieces.size(); ++i) {
        CString text = pieces[i].first;
        // Just the first piece carries the newline; the others continue the same line in their own
        // colours.
        if (i == 0 && !firstLine_) text = "\n" + text;
        pane_.Append(text, pieces[i].second);
    }
    firstLine_ = false;
    pane_.Scroll(count - first - 1, 0);
}

void ChatWriter::SystemLine(const CString& text) {
    Line({{text, kSystemLineColour}});
}

void ChatWriter::Chat(const StructChat& chat, const char* says) {
    CString speaker;
    speaker.Format("[%s]", chat.speaker.GetString());
    Line({{speaker, RGB(0, 110, 0)},
          {" 对 ", RGB(244, 22, 158)},
          {chat.target, RGB(0, 0, 255)},
          {says             ? says
           : chat.kind == 1 ? " 公开说: "
                            : " 悄悄说: ",
           RGB(244, 22, 158)},
          {chat.text, RGB(0, 0, 0)}});
}

void ChatWriter::Clear() {
    pane_.SetText("");
    // Without this reset the next line would start with a newline and leave a blank line at the
    // top of the cleared pane.
    firstLine_ = true;
}

void OpenSetupPage(HWND owner, const char* section, const char* defaultTitle, int userId, bool titleFromIni) {
    // The same Setup.ini the core writes, in the program folder (names have case).
    const std::string ini = platform::MakeAppPath("Setup.ini");
    // The sizes leave 200 characters for the address and 100 for the title; the profile call cuts
    // longer values and still terminates them.
    char url[201] = {}, title[101] = {};
    GetPrivateProfileString(section, "URL", "", url, sizeof url, ini.c_str());
    if (titleFromIni) GetPrivateProfileString(section, "TITLE", "", title, sizeof title, ini.c_str());
    const int width = static_cast<int>(GetPrivateProfileInt(section, "WIDTH", 538, ini.c_str()));
    const int height = static_cast<int>(GetPrivateProfileInt(section, "HEIGHT", 617, ini.c_str()));
    OpenWebPaneYeYou(owner, width, height, userId, titleFromIni ? title : defaultTitle, url);
}

void OpenHomePage() {
    char url[512] = {};
    if (LoadString(RoomPanesModule(), 1, url, sizeof url) > 0)
        ShellExecute(nullptr, "open", url, nullptr, nullptr, 1);
}

}  // namespace roompanes
