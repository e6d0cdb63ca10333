// Exports of the room and table panel library.
extern "C" __attribute__((visibility("default"))) int RoomPanesVersion() {
    return 1;
}
