// The message processor's own helpers for its hall and room handlers.
#include "client/core/handler_support.h"

#include "client/core/msg_processor.h"
#include "client/core/scene_link.h"

void CMsgProcessor::DropConnection() {
    // Posting only queues the close as an FD_CLOSE socket notification; the caller goes on before
    // the network thread handles it.
    PostThreadMessage(global_.netThreadId.load(), WM_SOCKET_NOTIFY, 1, FD_CLOSE);
}

void CMsgProcessor::EmptyFlashLines() {
    CSectionLock lock(global_.csFlash);
    global_.flashLines.RemoveAll();
}

void CMsgProcessor::PostToRoomWindow(UINT message, WPARAM wParam) {
    PostMessage(global_.hRoomDlg.load(), message, wParam, 0);
}

void CMsgProcessor::PostRoomNotice(int code) {
    // A negative code means there is no notice to show, so the scene thread gets no message.
    if (code < 0) return;
    PostThreadMessage(g_sceneThreadId.load(), WM_SCENE_NOTICE_CODE, code, 0);
}
