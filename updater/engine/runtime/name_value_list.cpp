/*
 * Keeps the items in one malloc block in the order they were added and searches it from the front,
 * so the first of several equal names wins.
 */
#include "updater/engine/runtime/name_value_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace updater {

void NameValueList::Add(char* name, char* value, int32_t extra) {
    if (count_ == capacity_) {
        // The block may move, so item pointers from FindItem or operator[] do not outlive an Add
        // to a full list.
        auto* block =
            static_cast<Item*>(std::realloc(items_, sizeof(Item) * static_cast<size_t>(capacity_ + 1)));
        if (!block) {
            std::fputs("updater: out of memory while growing a list\n", stderr);
            std::abort();
        }
        items_ = block;
        ++capacity_;
    }
    items_[count_++] = Item{name, value, extra};
}

const NameValueList::Item* NameValueList::FindItem(const char* name) const {
    if (!name) return nullptr;
    for (int i = 0; i < count_; ++i)
        if (items_[i].name && std::strcmp(items_[i].name, name) == 0) return &items_[i];
    return nullptr;
}

const char* NameValueList::Find(const char* name) const {
    const Item* item = FindItem(name);
    return item ? item->value : nullptr;
}

// The list stays usable: the next Add starts from a null block.
void NameValueList::Free() {
    std::free(items_);
    items_ = nullptr;
    count_ = capacity_ = 0;
}

}  // namespace updater
