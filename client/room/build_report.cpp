/*
 * Keeps failures in the order noted until Flush shows the boxes and then reports the load failures
 * one at a time.
 */
#include "client/room/build_report.h"

#include "client/updater/update_manager.h"
#include "platform/ui/winuser.h"

void CBuildReport::NoteBox(const CString& text, const CString& caption) {
    boxes_.push_back({text, caption});
}

void CBuildReport::NoteLoadError(DWORD lastError, int code) {
    loadErrors_.push_back({lastError, code});
}

void CBuildReport::Flush(CUpdateManager* updates) {
    for (const Box& b : boxes_) MessageBox(nullptr, b.text, b.caption, MB_OK);
    boxes_.clear();
    for (const LoadError& e : loadErrors_) {
        // Without an update manager the load failures are dropped by the clear below.
        if (!updates) continue;
        auto* record = new LoadErrorRecord;
        record->lastError = e.lastError;
        record->code = e.code;
        updates->AddLoadError(record);
        updates->ReportLoadError();
    }
    loadErrors_.clear();
}
