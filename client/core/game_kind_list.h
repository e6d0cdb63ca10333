// The game kind list: server entries and room entries.
#pragma once

class CGameKindList {
public:
    CGameKindList() = default;
    CGameKindList(const CGameKindList&) = delete;
    CGameKindList& operator=(const CGameKindList&) = delete;
};
