// The ini reader on arbitrary bytes: parsing, every query and a write must
// neither crash nor lose the text, and a value written must read back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::IniDocument doc;
    doc.Parse(text);
    if (doc.Serialize() != text) __builtin_trap();
    for (const std::string& section : doc.Sections()) {
        for (const std::string& key : doc.Keys(section)) {
            if (!doc.Get(section, key)) __builtin_trap();
        }
    }
    (void)platform::ParseIniInt(text);
    // The first line's text as a section name, so writes hit what is there.
    std::string section = text.substr(0, text.find_first_of("\r\n"));
    if (section.size() > 16) section.resize(16);
    if (doc.Set(section, "key", "value")) {
        platform::IniDocument again;
        again.Parse(doc.Serialize());
        auto v = again.Get(section, "key");
        if (!v || *v != "value") __builtin_trap();
    }
    doc.DeleteKey(section, "key");
    doc.DeleteSection(section);
    return 0;
}
