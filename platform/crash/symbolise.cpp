/*
 * Turns the raw addresses of a saved crash report into function names, files and lines.
 * SymboliseReport reads the file, passes its text to SymboliseReportText and, if the text changed,
 * swaps in the result through a temporary file. SymboliseReportText goes over the lines twice,
 * because the module map stands after the addresses that need it: the first pass collects the map,
 * the second rewrites the address lines with a Namer built from it.
 */
#include "platform/crash/symbolise.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace platform::crash {

namespace {

struct Mapping {
    uintptr_t start = 0;
    uintptr_t end = 0;
    uintptr_t offset = 0;
    std::string path;
};

// Accepts the text only if strtoull consumes all of it. The limit of 18 characters fits "0x" and
// 16 digits, and base 16 takes the prefix or does without, so both report addresses and map fields
// pass. On failure the value is left untouched.
bool ParseHex(const std::string& text, uintptr_t* value) {
    if (text.empty() || text.size() > 18) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 16);
    if (errno != 0 || *end != '\0') return false;
    *value = static_cast<uintptr_t>(v);
    return true;
}

// "start-end perms offset dev inode path"
bool ParseMapping(const std::string& line, Mapping* out) {
    std::istringstream in(line);
    std::string range, perms, offset, dev, inode;
    if (!(in >> range >> perms >> offset >> dev >> inode)) return false;
    std::string path;
    // The rest of the line is taken whole, since a path may contain spaces. An anonymous mapping
    // has no path and yields an empty one.
    std::getline(in, path);
    const size_t first = path.find_first_not_of(' ');
    path = first == std::string::npos ? "" : path.substr(first);
    const size_t dash = range.find('-');
    if (dash == std::string::npos) return false;
    if (!ParseHex(range.substr(0, dash), &out->start) || !ParseHex(range.substr(dash + 1), &out->end) ||
        !ParseHex(offset, &out->offset))
        return false;
    out->path = path;
    return true;
}

// A name that is not a mangled C++ name, such as main, makes the demangler fail and is returned as
// it stands. The demangler's buffer comes from malloc, hence the free deleter.
std::string Demangled(const char* name) {
    if (!name) return "??";
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                      &std::free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

std::string Hex(uintptr_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%016lx", static_cast<unsigned long>(value));
    return text;
}

struct DwflDeleter {
    void operator()(Dwfl* dwfl) const { dwfl_end(dwfl); }
};

class Namer {
public:
    explicit Namer(const std::vector<Mapping>& maps) {
        // Static because the session keeps a pointer to this table and goes on using it after the
        // constructor has returned.
        static const Dwfl_Callbacks kCallbacks = {dwfl_build_id_find_elf, dwfl_standard_find_debuginfo,
                                                  dwfl_offline_section_address, nullptr};
        dwfl_.reset(dwfl_begin(&kCallbacks));
        if (!dwfl_) return;
        // Each file once, at the start of its mapping of offset 0.
        std::map<std::string, uintptr_t> bases;
        // A file is usually mapped in several pieces; only the one at offset 0 gives the address
        // where the file begins. Names without a leading slash, such as [stack], are no files on
        // disk and are left out. A path seen again keeps its first start.
        for (const Mapping& m : maps)
            if (m.offset == 0 && !m.path.empty() && m.path[0] == '/' && !bases.count(m.path))
                bases[m.path] = m.start;
        dwfl_report_begin(dwfl_.get());
        for (const auto& [path, base] : bases) {
            const size_t slash = path.rfind('/');
            // The paths in bases all begin with a slash, so rfind finds one and the module is
            // named by the part after it. With -1 as the descriptor libdwfl opens the file by its
            // path.
            dwfl_report_elf(dwfl_.get(), path.c_str() + slash + 1, path.c_str(), -1, base, false);
        }
        dwfl_report_end(dwfl_.get(), nullptr, nullptr);
    }

    // |lookup| is the address to look up (a return address minus one).
    std::string Describe(uintptr_t address, uintptr_t lookup) const {
        // The text shows |address| as the report had it, while the queries use |lookup|. Each
        // detail is added only when found, so a module without line information still gives the
        // function and module name.
        std::string out = Hex(address);
        Dwfl_Module* module = dwfl_ ? dwfl_addrmodule(dwfl_.get(), lookup) : nullptr;
        if (!module) return out + " ??";
        out += " " + Demangled(dwfl_module_addrname(module, lookup));
        if (Dwfl_Line* line = dwfl_module_getsrc(module, lookup)) {
            int number = 0;
            if (const char* file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr))
                out += std::string(" (") + file + ":" + std::to_string(number) + ")";
        }
        const char* name =
            dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (name) out += std::string(" in ") + name;
        return out;
    }

private:
    std::unique_ptr<Dwfl, DwflDeleter> dwfl_;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace

std::string SymboliseReportText(const std::string& report) {
    // Returning the input unchanged also tells SymboliseReport that there is nothing to write.
    if (report.size() > kMaxReportBytes) return report;
    const std::vector<std::string> lines = Lines(report);
    std::vector<Mapping> maps;
    bool inModules = false, hasAddresses = false;
    for (const std::string& line : lines) {
        if (line == "modules:") {
            inModules = true;
        } else if (line == "end") {
            inModules = false;
        } else if (inModules) {
            Mapping m;
            if (maps.size() < kMaxModuleLines && ParseMapping(line, &m)) maps.push_back(m);
        } else if (line.rfind("pc: ", 0) == 0 || line.rfind("frame: ", 0) == 0) {
            hasAddresses = true;
        }
    }
    if (!hasAddresses) return report;

    const Namer namer(maps);
    std::string out;
    int index = 0;
    bool stackHead = false;
    inModules = false;
    for (const std::string& line : lines) {
        const bool isPc = !inModules && line.rfind("pc: ", 0) == 0;
        const bool isFrame = !inModules && line.rfind("frame: ", 0) == 0;
        uintptr_t address = 0;
        if ((isPc || isFrame) && ParseHex(line.substr(line.find(' ') + 1), &address)) {
            // The heading appears once, before the first address that parses. An address line that
            // does not parse falls through and is copied like other text.
            if (!stackHead) {
                out += "call stack:\n";
                stackHead = true;
            }
            // A return address points after its call: name the call itself.
            const uintptr_t lookup = isFrame && address > 0 ? address - 1 : address;
            // A frame of 0x401136 is printed as such but looked up as 0x401135, inside the call. A
            // pc is looked up exactly, since it is the faulting instruction itself. Both kinds
            // share one numbering.
            out += "#" + std::to_string(index++) + " " + namer.Describe(address, lookup) + "\n";
            continue;
        }
        // The section is tracked as in the first pass, so no line within the module map is taken
        // for an address.
        if (line == "modules:") inModules = true;
        if (line == "end") inModules = false;
        out += line + "\n";
    }
    return out;
}

bool SymboliseReport(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string report = text.str();
    const std::string named = SymboliseReportText(report);
    if (named == report) return true;
    // The temporary file lies beside the report, so rename stays within one file system and
    // replaces the report in one step. Until then the report keeps its old content.
    const std::string temp = path + ".part";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = "cannot write " + temp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    // A write may take only part of the data, so the loop goes on from where the last one stopped.
    while (done < named.size()) {
        const ssize_t n = write(fd, named.data() + done, named.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool complete = done == named.size();
    // Closing can report a write error that was held back until then, so its result counts before
    // the rename.
    const bool closed = close(fd) == 0;
    if (!complete || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        if (error) *error = "cannot replace " + path;
        return false;
    }
    return true;
}

}  // namespace platform::crash
