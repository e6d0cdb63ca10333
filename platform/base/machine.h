// Facts about the machine and the user's session: adapter hardware
// addresses, the processor's identification, the system proxy, and the
// autorun entry that starts a program when the user logs in.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct AdapterAddress {
    std::string name;              // interface name ("eth0")
    std::array<uint8_t, 6> mac{};  // hardware address
};

// Adapters with a six-byte hardware address in the order the system lists
// them; loopback adapters and all-zero addresses are left out.
std::vector<AdapterAddress> GetAdapterAddresses();

// The processor's vendor text (12 bytes) and brand text (48 bytes, as the
// processor gives it, NULs and blanks included). False on processors without
// the identification instruction or the brand leaves; the texts are then
// zero bytes.
bool GetCpuIdentity(std::array<char, 12>* vendor, std::array<char, 48>* brand);
// The brand text without NULs and surrounding blanks ("" when unknown).
std::string CpuBrand();

// The system's HTTP proxy as "host:port", from http_proxy or HTTP_PROXY (the
// scheme, credentials and any path dropped); "" when none is set.
std::string SystemProxy();

// Autorun entries are XDG autostart files: <folder>/<name>.desktop, where the
// folder is $XDG_CONFIG_HOME/autostart (~/.config/autostart by default).
std::string AutostartDir();
// Tests point the folder elsewhere; "" restores the default.
void OverrideAutostartDir(const std::string& dir);
// Writes the entry that starts |program| (a full path, no arguments).
bool WriteAutorunEntry(const std::string& name, const std::string& program, int* err = nullptr);
// False with ENOENT when there is no entry.
bool RemoveAutorunEntry(const std::string& name, int* err = nullptr);
// The program the entry starts; false when there is no readable entry.
bool ReadAutorunEntry(const std::string& name, std::string* program);

}  // namespace platform
