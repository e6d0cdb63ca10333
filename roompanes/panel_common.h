// What the room panel and the table panel share: the send path, the room
// lookups, level names, the user rows, the chat-pane writing rules and the
// pop-up pages. Every function that reads the room model expects the caller
// to hold the state lock of StructGlobal unless it says it takes it.
#pragma once

#include <vector>

#include "client/core/global.h"
#include "roompanes/chat_pane.h"
#include "roompanes/panel_records.h"

namespace roompanes {

// The newest chat lines a panel keeps for its history filter; older ones go.
inline constexpr int kMaxChatHistory = 1000;
inline constexpr COLORREF kSystemLineColour = RGB(235, 10, 10);

// Appends a copy of |line| to the outbound queue under the outbound lock and
// wakes the network thread (called with the state lock held: that order).
void SendPacketToServer(StructGlobal& g, const CString& line);
StructUser* RoomUserById(StructGlobal& g, int userId);
StructUser* RoomUserByNick(StructGlobal& g, const CString& nick);
CString LevelName(StructGlobal& g, int score);
// A decimal field, as atoi reads it but saturating.
int FieldInt(const CString& text);
// The row of a room user: cells sex glyph, nickname, coins (table coins when
// |tableCoins| and the user plays for them), skill, level name.
CItemData* MakeUserRow(StructGlobal& g, const StructUser& u, int orderNumber, bool tableCoins);
MenuUser* LoadMenuUser(StructGlobal& g, StructUser& u, bool tableCoins);
// Takes the oldest line off a panel's packet list (PacketRecord*), under the
// state lock taken here; false when the list is empty.
bool TakePanelPacket(StructGlobal& g, CPtrArray& packets, CString& line);
// The player's badges, copied (under the state lock, taken here).
std::vector<int> CopyOwnBadges(StructGlobal& g);

// Writes pieces into a chat pane with the first-line and pause rules.
class ChatWriter {
public:
    explicit ChatWriter(CChatPane& pane) : pane_(pane) {}
    void SystemLine(const CString& text);
    // |says| is the fourth piece; null: by kind, " 公开说: " or " 悄悄说: ".
    void Chat(const StructChat& chat, const char* says = nullptr);
    void Clear();

private:
    // One line of pieces: the first one gets the newline unless first.
    void Line(const std::vector<std::pair<CString, COLORREF>>& pieces);
    CChatPane& pane_;
    bool firstLine_ = true;
};

// Opens a pop-up page of Setup.ini's |section| (URL, TITLE, WIDTH, HEIGHT).
void OpenSetupPage(HWND owner, const char* section, const char* defaultTitle, int userId, bool titleFromIni);
// Opens string 1 of RoomPanes (the home page) in the browser, web addresses only.
void OpenHomePage();

}  // namespace roompanes
