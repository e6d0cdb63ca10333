// Name/value pairs found by the parsers (header fields, cookies, form fields).
// The texts are not owned: they point into a buffer the list's user owns.
#pragma once

#include <cstdint>

namespace updater {

class NameValueList {
public:
    struct Item {
        char* name;
        char* value;
        int32_t extra;  // -1 for header fields and cookies; the decoded length of form values
    };

    NameValueList() = default;
    ~NameValueList() { Free(); }
    NameValueList(const NameValueList&) = delete;
    NameValueList& operator=(const NameValueList&) = delete;

    // Appends; a full list grows by one item (lists are short).
    void Add(char* name, char* value, int32_t extra);
    // The value of the first item with exactly this name, or null.
    const char* Find(const char* name) const;
    const Item* FindItem(const char* name) const;
    // Empties the list and keeps its block, between messages.
    void Clear() { count_ = 0; }
    void Free();

    int Count() const { return count_; }
    const Item& operator[](int i) const { return items_[i]; }

private:
    Item* items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

}  // namespace updater
