/*
 * Draws the current private line from the shared room state as portrait, balloon and text, in that
 * order, so that the text lies on top. Create supplies the two pictures. Draw runs per frame and
 * also ends the line's life: once it is too old, Draw empties it and posts a message to the scene
 * thread.
 */
#include "client/room/chat_bubble_layer.h"

#include <algorithm>

#include "client/core/app.h"
#include "client/core/global.h"
#include "client/core/messages.h"
#include "client/core/scene_link.h"
#include "client/room/avatar_layer.h"
#include "client/room/build_report.h"
#include "client/room/map_layer.h"
#include "client/room/room_map_settings.h"
#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/gfx/gdi.h"

namespace {

constexpr int kPortraitW = 199, kPortraitH = 319, kBalloonW = 160, kBalloonH = 122;

}  // namespace

// Short text is padded to the middle of 20 columns: 8 bytes get 6 spaces in front.
std::vector<CString> BalloonLines(const CString& text) {
    const char* s = text.GetString();
    const int length = text.GetLength();
    std::vector<CString> lines;
    if (length <= 20) {
        lines.push_back(CString(' ', (20 - length) / 2) + text);
        return lines;
    }
    int at = 0;
    while (at < length) {
        int end = at;
        // The limit is tested at the start of a character, so a two-byte one starting at the 20th
        // byte is taken whole and the line has 21 bytes.
        while (end < length && end < at + 20)
            end += platform::IsCp936LeadByte(static_cast<unsigned char>(s[end])) && end + 1 < length ? 2 : 1;
        lines.push_back(CString(s + at, end - at));
        at = end;
    }
    return lines;
}

CChatBubbleLayer::~CChatBubbleLayer() {
    if (portraits_) portraits_->Release();
    if (balloon_) balloon_->Release();
}

// If the balloon surface fails, the portraits stay loaded and the destructor releases them.
bool CChatBubbleLayer::Create(CBuildReport* report) {
    HMODULE deck = LoadGameDll("ChatDeck.dll");
    if (!deck) {
        if (report) report->NoteLoadError(GetLastError(), kChatDeckCode);
        return false;
    }
    bool ok = false;
    portraits_ = MakeSceneSurface(40 * kPortraitW, kPortraitH);
    if (portraits_) {
        CopyBitmapOnto(portraits_, deck, 1400, 40 * kPortraitW, kPortraitH);
        DDCOLORKEY key;
        portraits_->SetColorKey(DDCKEY_SRCBLT, &key);
        balloon_ = MakeSceneSurface(kBalloonW, kBalloonH);
        if (balloon_) {
            CopyBitmapOnto(balloon_, deck, 1401, kBalloonW, kBalloonH);
            balloon_->SetColorKey(DDCKEY_SRCBLT, &key);
            ok = true;
        }
    }
    FreeLibrary(deck);
    return ok;
}

void CChatBubbleLayer::Draw() {
    CRoomState& room = global_.roomState;
    if ((global_.account.options[4] & 1) == 0 || room.privateText.IsEmpty()) return;
    SceneDevice& d = TheSceneDevice();
    if (!d.backBuffer) return;
    const int w = d.sceneRect.right, b = d.sceneRect.bottom;
    // Portrait and balloon meet: in a scene 600 high the balloon covers 169 to 291 and the
    // portrait starts at 291, showing 309 of its 319 rows. Below a height of 431 the balloon stays
    // at 0 and the portrait at 122, the balloon's height, and the portrait loses more rows at the
    // bottom.
    const int py = std::max(b - 309, 122);
    const int pose = room.privatePose;
    if (pose >= 0 && pose < 40)
        KeyedSceneBlit(
            portraits_,
            RECT{pose * kPortraitW, 0, pose * kPortraitW + kPortraitW, std::min(kPortraitH, b - py)},
            w - kPortraitW, py);
    const int bx = w - kBalloonW, by = std::max(b - 431, 0);
    KeyedSceneBlit(balloon_, RECT{0, 0, kBalloonW, kBalloonH}, bx, by);
    // 120 bytes give 119 / 20 = 5 and pass; 121 give 6.
    if ((room.privateText.GetLength() - 1) / 20 > 5) {
        room.privateText.Empty();  // longer than 120 bytes: never shown
        return;
    }
    const std::vector<CString> lines = BalloonLines(room.privateText);
    HDC dc = nullptr;
    if (SUCCEEDED(d.backBuffer->GetDC(&dc))) {
        HGDIOBJ old = SelectObject(dc, SceneTextFont());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, 0xFFFFFF);
        const CString head = room.privateSpeaker + "\xA1\xA1\xCB\xB5\xA3\xBA";  // "　说："
        TextOut(dc, bx + 8, by + 4, head.GetString(), head.GetLength());
        for (size_t k = 0; k < lines.size(); ++k)
            TextOut(dc, bx + 8, by + 24 + 20 * static_cast<int>(k), lines[k].GetString(),
                    lines[k].GetLength());
        SelectObject(dc, old);
        d.backBuffer->ReleaseDC(dc);
    }
    if (static_cast<int>(platform::GetClock().UnixSeconds()) - room.privateTime > 5) {
        // Emptying the text makes later calls return at the top, so the message is posted once for
        // a line, not on every frame.
        room.privateText.Empty();
        room.privateSpeaker.Empty();
        PostThreadMessage(g_sceneThreadId.load(), WM_SCENE_CHAT_LAYER, 0, 0);
    }
}
