// Failures noted while the scene is built under the state lock, shown after
// the lock is left: a message box held (or a WM_CLOSE sent) under the lock
// would stall the message processor, and deadlock with a UI thread that
// waits for the lock.
//
// Threads: owned by the scene thread.
#pragma once

#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/types.h"

class CUpdateManager;

class CBuildReport {
public:
    // A box the build would have shown (no owner).
    void NoteBox(const CString& text, const CString& caption);
    // A library that could not be loaded: its load-failure record.
    void NoteLoadError(DWORD lastError, int code);
    bool Empty() const { return boxes_.empty() && loadErrors_.empty(); }
    // Shows the boxes, then hands the load failures to the report (which may
    // show its message and close the main window). Call without the state lock.
    void Flush(CUpdateManager* updates);

    struct Box {
        CString text;
        CString caption;
    };
    struct LoadError {
        DWORD lastError;
        int code;
    };
    const std::vector<Box>& Boxes() const { return boxes_; }
    const std::vector<LoadError>& LoadErrors() const { return loadErrors_; }

private:
    std::vector<Box> boxes_;
    std::vector<LoadError> loadErrors_;
};
