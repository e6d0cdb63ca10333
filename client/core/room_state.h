// The room state model: users, tables and the player's own table.
#pragma once

class CRoomState {
public:
    CRoomState() = default;
    CRoomState(const CRoomState&) = delete;
    CRoomState& operator=(const CRoomState&) = delete;
};
