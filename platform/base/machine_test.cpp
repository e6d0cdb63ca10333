#include "platform/base/machine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/base/file.h"

namespace platform {
namespace {

TEST(Machine, AdaptersMatchTheSystemsListWithoutLoopbackOrZero) {
    std::set<std::string> expected;
    for (const auto& e : std::filesystem::directory_iterator("/sys/class/net")) {
        std::string addr;
        if (!ReadWholeFile(e.path().string() + "/address", addr)) continue;
        while (!addr.empty() && addr.back() == '\n') addr.pop_back();
        if (addr.size() != 17 || addr == "00:00:00:00:00:00" || e.path().filename() == "lo") continue;
        expected.insert(e.path().filename().string() + " " + addr);
    }
    std::set<std::string> got;
    for (const AdapterAddress& a : GetAdapterAddresses()) {
        char text[18];
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", a.mac[0], a.mac[1], a.mac[2],
                      a.mac[3], a.mac[4], a.mac[5]);
        got.insert(a.name + " " + text);
    }
    EXPECT_EQ(got, expected);
}

TEST(Machine, CpuIdentityAgreesWithTheKernel) {
    std::array<char, 12> vendor{};
    std::array<char, 48> brand{};
    if (!GetCpuIdentity(&vendor, &brand)) GTEST_SKIP() << "no processor identification here";
    std::ifstream info("/proc/cpuinfo");
    std::string line, kernelVendor, kernelBrand;
    while (std::getline(info, line)) {
        auto value = [&] { return line.substr(line.find(':') + 2); };
        if (kernelVendor.empty() && line.rfind("vendor_id", 0) == 0) kernelVendor = value();
        if (kernelBrand.empty() && line.rfind("model name", 0) == 0) kernelBrand = value();
    }
    if (!kernelVendor.empty()) {
        EXPECT_EQ(std::string(vendor.data(), 12), kernelVendor);
    }
    if (!kernelBrand.empty()) {
        EXPECT_EQ(CpuBrand(), kernelBrand);
    }
}

class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        const char* v = getenv(name);
        if (v) saved_ = v, had_ = true;
    }
    ~EnvGuard() {
        if (had_) {
            setenv(name_, saved_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::string saved_;
    bool had_ = false;
};

TEST(Machine, SystemProxyComesFromTheEnvironment) {
    EnvGuard lower("http_proxy"), upper("HTTP_PROXY");
    struct Case {
        const char *lowerValue, *upperValue, *expected;
    } cases[] = {
        {"http://proxy.local:3128/", nullptr, "proxy.local:3128"},
        {"http://user:secret@10.0.0.1:8080", nullptr, "10.0.0.1:8080"},
        {"10.0.0.2:81", "http://other:1", "10.0.0.2:81"},
        {nullptr, "http://upper.local:8000/path", "upper.local:8000"},
        {"", "http://upper.local:8000", "upper.local:8000"},
        {"  ", nullptr, ""},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        c.lowerValue ? setenv("http_proxy", c.lowerValue, 1) : unsetenv("http_proxy");
        c.upperValue ? setenv("HTTP_PROXY", c.upperValue, 1) : unsetenv("HTTP_PROXY");
        EXPECT_EQ(SystemProxy(), c.expected) << (c.lowerValue ? c.lowerValue : "-");
    }
}

TEST(Machine, AutorunEntryRoundTrip) {
    char tmpl[] = "/tmp/gh_autostart_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = std::string(tmpl) + "/autostart";
    OverrideAutostartDir(dir);
    const std::string program = "/opt/my hall/a\"b$c`d%f/\xD3\xCE\xCF\xB7/Vormi8Updater.exe";
    std::string got;
    EXPECT_FALSE(ReadAutorunEntry("Vormi8Updater", &got));
    ASSERT_TRUE(WriteAutorunEntry("Vormi8Updater", program));
    ASSERT_TRUE(ReadAutorunEntry("Vormi8Updater", &got));
    EXPECT_EQ(got, program);
    std::string text;
    ASSERT_TRUE(ReadWholeFile(dir + "/Vormi8Updater.desktop", text));
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find(reinterpret_cast<const char*>(u8"游戏")), std::string::npos);  // the file is UTF-8
    EXPECT_FALSE(WriteAutorunEntry("Vormi8Updater", "/x\n[Desktop Entry]\nExec=/evil"));
    ASSERT_TRUE(RemoveAutorunEntry("Vormi8Updater"));
    EXPECT_FALSE(ReadAutorunEntry("Vormi8Updater", &got));
    int err = 0;
    EXPECT_FALSE(RemoveAutorunEntry("Vormi8Updater", &err));
    EXPECT_EQ(err, ENOENT);
    OverrideAutostartDir("");
    std::filesystem::remove_all(tmpl);
}

}  // namespace
}  // namespace platform
