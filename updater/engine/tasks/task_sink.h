// Where tasks report: the update daemon implements it. A batch task calls it
// once per finished file with the file's URL and its result; a torrent task
// with its own URL. Called outside every lock of the task.
#pragma once

#include "updater/engine/runtime/result.h"

namespace updater {

class ITaskSink {
public:
    virtual void Destroy() = 0;
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    virtual void OnTaskEvent(void* task, const char* text, HRESULT result) = 0;
    virtual ~ITaskSink() = default;
};

}  // namespace updater
