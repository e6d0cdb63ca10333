// Exports of the lobby host module, loaded by name at run time.
extern "C" __attribute__((visibility("default"))) void* CreateLobbyDlg(void*) { return nullptr; }
extern "C" __attribute__((visibility("default"))) void DeleteLobbyDlg(void*) {}
