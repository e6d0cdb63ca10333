// Message boxes. MessageBox may be called on any thread: with the display
// backend it shows a modal box run by the calling thread; with the headless
// backend and nobody to answer, it answers its default button at once and
// writes the text to standard error. Tests install an answerer instead.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/winuser.h"

namespace platform::ui {

struct MessageBoxRequest {
    HWND owner = nullptr;
    std::string text;  // CP936
    std::string caption;
    UINT type = 0;
    DWORD thread = 0;
};

using MessageBoxAnswerer = std::function<int(const MessageBoxRequest&)>;
// Every MessageBox call goes to |answerer| while one is set (null removes it).
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);
// The answer of the default button of a box type (MB_DEFBUTTONn counted).
int DefaultMessageBoxAnswer(UINT type);

// The caption of boxes given without one, and of the class library's boxes.
void SetAppTitle(const std::string& title);
std::string AppTitle();

// Records every box and answers from a queue, then with the default button.
// Installs itself for its lifetime.
class RecordingMessageBoxes {
public:
    RecordingMessageBoxes();
    ~RecordingMessageBoxes();
    RecordingMessageBoxes(const RecordingMessageBoxes&) = delete;
    RecordingMessageBoxes& operator=(const RecordingMessageBoxes&) = delete;

    void QueueAnswer(int answer);
    std::vector<MessageBoxRequest> Boxes() const;
    size_t Count() const;
    // Waits (real time, bounded) until |n| boxes were shown, for boxes of other threads.
    bool WaitForCount(size_t n, int realMs = 10000) const;

private:
    int Answer(const MessageBoxRequest& request);
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<MessageBoxRequest> boxes_;
    std::deque<int> answers_;
};

}  // namespace platform::ui
