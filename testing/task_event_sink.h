// A task sink for tests: every event the task reports goes into an event log
// as "<text> <result in hex>".
#pragma once

#include <string>

#include "testing/event_log.h"
#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/tasks/task_sink.h"

namespace testing_support {

class TaskEventSink : public updater::RefObject, public updater::ITaskSink {
public:
    explicit TaskEventSink(EventLog* log) : log_(log) {}
    void Destroy() override { delete this; }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    void OnTaskEvent(void*, const char* text, HRESULT result) override {
        log_->Add(std::string(text ? text : "(null)") + " " + Hex(result));
    }

private:
    ~TaskEventSink() override = default;
    EventLog* log_;
};

}  // namespace testing_support
