#include "platform/base/machine.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/base/codepage.h"
#include "platform/base/file.h"
#include "platform/base/path.h"

namespace platform {
namespace {

std::mutex g_autostartMutex;
std::string g_autostartOverride;

std::string HomeDir() {
    const char* home = ::getenv("HOME");
    if (home && home[0] == '/') return home;
    if (passwd* pw = ::getpwuid(::geteuid())) {
        if (pw->pw_dir) return pw->pw_dir;
    }
    return "/tmp";
}

std::string EntryPath(const std::string& name) {
    return AutostartDir() + "/" + ObjectFileName(name) + ".desktop";
}

// The program as one argument of an Exec line: quoted, with the characters
// that are special inside quotes escaped, '%' doubled, and every backslash
// doubled again for the string escapes of the file format.
std::string QuoteExecArgument(const std::string& utf8) {
    std::string arg = "\"";
    for (char c : utf8) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') arg += '\\';
        if (c == '%') arg += '%';
        arg += c;
    }
    arg += '"';
    std::string out;
    for (char c : arg) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string UnquoteExecArgument(const std::string& value) {
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            char n = value[++i];
            unescaped += n == 's' ? ' ' : n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            unescaped += value[i];
        }
    }
    std::string arg;
    size_t i = 0;
    if (!unescaped.empty() && unescaped[0] == '"') {
        for (i = 1; i < unescaped.size() && unescaped[i] != '"'; ++i) {
            if (unescaped[i] == '\\' && i + 1 < unescaped.size()) ++i;
            arg += unescaped[i];
        }
    } else {
        arg = unescaped.substr(0, unescaped.find(' '));
    }
    std::string out;
    for (size_t k = 0; k < arg.size(); ++k) {
        out += arg[k];
        if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
    }
    return out;
}

}  // namespace

std::vector<AdapterAddress> GetAdapterAddresses() {
    std::vector<AdapterAddress> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
        if (a->ifa_flags & IFF_LOOPBACK) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_halen != 6) continue;
        AdapterAddress entry;
        entry.name = a->ifa_name ? a->ifa_name : "";
        std::memcpy(entry.mac.data(), ll->sll_addr, 6);
        bool zero = true;
        for (uint8_t b : entry.mac) zero = zero && b == 0;
        if (!zero) out.push_back(std::move(entry));
    }
    ::freeifaddrs(list);
    return out;
}

bool GetCpuIdentity(std::array<char, 12>* vendor, std::array<char, 48>* brand) {
    std::array<char, 12> v{};
    std::array<char, 48> b{};
    bool ok = false;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        std::memcpy(v.data(), &ebx, 4);
        std::memcpy(v.data() + 4, &edx, 4);
        std::memcpy(v.data() + 8, &ecx, 4);
        if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) && eax >= 0x80000004u) {
            for (unsigned leaf = 0; leaf < 3; ++leaf) {
                unsigned r[4];
                __get_cpuid(0x80000002u + leaf, &r[0], &r[1], &r[2], &r[3]);
                std::memcpy(b.data() + leaf * 16, r, 16);
            }
            ok = true;
        }
    }
#endif
    if (vendor) *vendor = v;
    if (brand) *brand = b;
    return ok;
}

std::string CpuBrand() {
    std::array<char, 48> b{};
    if (!GetCpuIdentity(nullptr, &b)) return {};
    std::string s(b.data(), strnlen(b.data(), b.size()));
    size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    size_t last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

std::string SystemProxy() {
    const char* env = ::getenv("http_proxy");
    if (!env || !*env) env = ::getenv("HTTP_PROXY");
    if (!env) return {};
    std::string s = env;
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t start = s.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    s.erase(0, start);
    size_t scheme = s.find("://");
    if (scheme != std::string::npos) s.erase(0, scheme + 3);
    s = s.substr(0, s.find('/'));
    size_t at = s.rfind('@');
    if (at != std::string::npos) s.erase(0, at + 1);
    return s;
}

std::string AutostartDir() {
    {
        std::lock_guard<std::mutex> lock(g_autostartMutex);
        if (!g_autostartOverride.empty()) return g_autostartOverride;
    }
    const char* config = ::getenv("XDG_CONFIG_HOME");
    std::string base = (config && config[0] == '/') ? std::string(config) : HomeDir() + "/.config";
    return Utf8ToCp936(base) + "/autostart";
}

void OverrideAutostartDir(const std::string& dir) {
    std::lock_guard<std::mutex> lock(g_autostartMutex);
    g_autostartOverride = dir;
}

bool WriteAutorunEntry(const std::string& name, const std::string& program, int* err) {
    if (name.empty() || program.empty() ||
        program.find_first_of(std::string("\r\n\0", 3)) != std::string::npos ||
        name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        if (err) *err = EINVAL;
        return false;
    }
    if (!MakeDirectories(AutostartDir(), err)) return false;
    std::string text = "[Desktop Entry]\nType=Application\nName=" + OsPath(name) +
                       "\nExec=" + QuoteExecArgument(OsPath(ToSlashes(program))) +
                       "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return ReplaceFileAtomic(EntryPath(name), text, err);
}

bool RemoveAutorunEntry(const std::string& name, int* err) {
    return RemoveFile(EntryPath(name), err);
}

bool ReadAutorunEntry(const std::string& name, std::string* program) {
    std::string text;
    if (!ReadWholeFile(EntryPath(name), text)) return false;
    std::string exec;
    bool disabled = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, 5, "Exec=") == 0 && exec.empty()) exec = line.substr(5);
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") disabled = true;
    }
    if (exec.empty() || disabled) return false;
    if (program) *program = Utf8ToCp936(UnquoteExecArgument(exec));
    return true;
}

}  // namespace platform
