// Writes a list.dll from a text description, or prints one as text.
//   listdll_writer <description.txt> <list.dll>
//   listdll_writer --dump <list.dll>
// The description is UTF-8 (see ParseListDescription for its lines); the file
// holds code page 936 text.
#include <cstdio>
#include <cstring>
#include <string>

#include "client/core/list_file.h"
#include "platform/base/codepage.h"
#include "platform/base/file.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: listdll_writer <description.txt> <list.dll>\n"
                 "       listdll_writer --dump <list.dll>\n"
                 "description lines (fields at '|', '#' starts a comment line):\n"
                 "  version|<n>\n"
                 "  server|<line id>|<address>|<label>\n"
                 "  room|<id>|<name>|<game id>|<game name>|<A>|<B>|<min coins>|<C>|<type>|<flag>\n");
    return 2;
}

// The list holds code page 936 text, so the description is converted to UTF-8 only on its way out.
// A failed read prints the reader's message to stderr and leaves stdout empty, so a script that
// redirects the output gets an empty file and exit code 1.
int Dump(const std::string& path) {
    ListFileContents contents;
    const ListReadResult r = ReadListFile(path, &contents);
    if (r.status != ListReadStatus::kOk) {
        std::fprintf(stderr, "listdll_writer: %s\n", r.message.c_str());
        return 1;
    }
    std::fputs(platform::Cp936ToUtf8(FormatListDescription(contents)).c_str(), stdout);
    return 0;
}

int Write(const std::string& descriptionPath, const std::string& listPath) {
    std::string text;
    int err = 0;
    if (!platform::ReadWholeFile(descriptionPath, text, &err)) {
        std::fprintf(stderr, "listdll_writer: %s: %s\n", descriptionPath.c_str(), std::strerror(err));
        return 1;
    }
    ListFileContents contents;
    std::string error;
    // The parser takes code page 936 bytes, so the UTF-8 text is converted before the call and the
    // error text back to UTF-8 after it. Parsing ends before WriteListFile is called, so a bad
    // description leaves an existing list as it was.
    if (!ParseListDescription(platform::Utf8ToCp936(text), &contents, &error)) {
        std::fprintf(stderr, "listdll_writer: %s: %s\n", descriptionPath.c_str(),
                     platform::Cp936ToUtf8(error).c_str());
        return 1;
    }
    if (!WriteListFile(listPath, contents, &err)) {
        std::fprintf(stderr, "listdll_writer: %s: %s\n", listPath.c_str(), std::strerror(err));
        return 1;
    }
    std::printf("%s: %zu server lines, %zu rooms\n", listPath.c_str(), contents.servers.size(),
                contents.rooms.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Usage();
    // Both forms have two arguments, so argc is 3 either way and the first argument decides. A
    // description file itself named --dump has to be given as ./--dump.
    if (std::strcmp(argv[1], "--dump") == 0) return Dump(argv[2]);
    return Write(argv[1], argv[2]);
}
