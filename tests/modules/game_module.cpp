// A game module stand-in: it links RoomPanes.dll as a game module does.
extern "C" int RoomPanesVersion();

extern "C" __attribute__((visibility("default"))) int TestGameModuleRoomPanesVersion() {
    return RoomPanesVersion();
}
