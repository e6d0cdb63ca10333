// Copies a program or library of ours and gives the copy another version
// record: version_stamp <source> <target> Key=Value... (for example
// ProductVersion=1.0.0.7 or InternalName=Other). Tests use it to make an
// older or a foreign copy of a real file.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/file.h"
#include "platform/base/file_copy.h"
#include "platform/base/version_info.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <source> <target> Key=Value...\n", argv[0]);
        return 2;
    }
    const std::string source = argv[1];
    const std::string target = argv[2];
    int err = 0;
    if (!platform::CopyFileOver(source, target, &err)) {
        std::fprintf(stderr, "version_stamp: cannot copy %s to %s: %s\n", source.c_str(), target.c_str(),
                     std::strerror(err));
        return 1;
    }
    uint64_t offset = 0;
    uint32_t size = 0;
    platform::VersionRecord record;
    if (!platform::FindVersionSection(target, &offset, &size, &err) ||
        !platform::ReadVersionRecord(target, &record, &err)) {
        std::fprintf(stderr, "version_stamp: %s has no version record\n", source.c_str());
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (!eq || eq == argv[i]) {
            std::fprintf(stderr, "version_stamp: %s is no Key=Value\n", argv[i]);
            return 2;
        }
        record.Set(std::string(argv[i], static_cast<size_t>(eq - argv[i])), eq + 1);
    }
    std::string block;
    if (!platform::BuildVersionRecord(record, &block) || block.size() > size) {
        std::fprintf(stderr, "version_stamp: the strings do not fit the record\n");
        return 1;
    }
    platform::File f;
    if (!f.Open(target, platform::File::kRead | platform::File::kWrite, &err) ||
        !f.WriteAt(offset, block.data(), block.size(), &err) || !f.Sync(&err)) {
        std::fprintf(stderr, "version_stamp: cannot write %s: %s\n", target.c_str(), std::strerror(err));
        return 1;
    }
    return 0;
}
