// The chat portrait: a private line to the player shows, for a few seconds,
// the speaker's large portrait at the bottom right of the scene with a
// balloon holding his nickname and the text.
//
// Where this differs from the plain reading: the balloon's lines are cut
// between CP936 characters (a line takes the whole character that would
// cross its 20th byte); a speaker without a portrait (avatar outside 0..39)
// gets the balloon and the text only; a private line while the layer exists
// reuses it instead of loading the pictures again.
//
// Threads: the scene thread, under the state lock.
#pragma once

#include "client/room/ddraw_device.h"
#include "platform/base/cstring.h"

#include <vector>

class CBuildReport;
struct StructGlobal;

inline constexpr int kChatDeckCode = 115;

class CChatBubbleLayer {
public:
    explicit CChatBubbleLayer(StructGlobal& global) : global_(global) {}
    virtual ~CChatBubbleLayer();
    CChatBubbleLayer(const CChatBubbleLayer&) = delete;
    CChatBubbleLayer& operator=(const CChatBubbleLayer&) = delete;

    // Loads the portrait strip and the balloon of ChatDeck; false (code 115
    // noted for a missing ChatDeck) leaves a layer that draws text only.
    bool Create(CBuildReport* report);
    void Draw();

private:
    StructGlobal& global_;
    IDirectDrawSurface* portraits_ = nullptr;
    IDirectDrawSurface* balloon_ = nullptr;
};

// The balloon's lines of |text| (at most 120 bytes): 20-byte lines cut
// between characters; a single line centred with spaces.
std::vector<CString> BalloonLines(const CString& text);
