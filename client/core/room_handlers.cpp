// The refusal table of the room and chat handlers: a request word and the
// server's reason word give the notice the scene shows.
#include "client/core/room_handlers.h"

namespace {

struct Refusal {
    const char* word;
    const char* reason;
    int code;
};

constexpr Refusal kRefusals[] = {
    {"SitDown", "BeenSeated", 200},
    {"SitDown", "IsLooking", 201},
    {"SitDown", "NotEnoughMoney", 202},
    {"SitDown", "NotEnoughSkill", 224},
    {"SitDown", "BeenGame", 213},
    {"SitDown", "SameIP", 219},
    {"SitDown", "FullSit", 227},
    {"SitDown", "OutGameCnt", 231},
    {"SitDown", "NotEnoughMoneyJJ", 232},
    {"StandUp", "IsPlaying", 203},
    {"LookOn", "IsPlaying", 206},
    {"LookOn", "IsLooking", 205},
    {"LookOn", "NotLookGame", 204},
    {"LookOn", "LookOnEnough", 225},
    {"PresentMoney", "NotEnoughMoney", 217},
    {"PresentMoney", "NoneUser", 218},
    {"MinusScoreToZero", "IsPlusScore", 207},
    {"MinusScoreToZero", "NotEnoughMoney", 208},
    {"ChangePoser", "NotEnoughMoney", 212},
    {"Buy", "NotEnoughMoney", 209},
    {"ModifyPassword", "OldPasswordError", 210},
};

}  // namespace

int RoomRefusalCode(std::string_view word, const CString& reason) {
    for (const Refusal& refusal : kRefusals)
        if (word == std::string_view(refusal.word) && reason == refusal.reason) return refusal.code;
    return -1;
}
