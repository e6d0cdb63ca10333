/*
 * Condenses the adapters' addresses, followed by the processor's identification, into one CRC-32,
 * so the value also depends on the order in which the adapters are listed.
 */
#include "updater/service/machine_code.h"

#include <array>

#include "platform/base/machine.h"
#include "updater/engine/runtime/digest.h"

namespace updater {

bool AppendCpuId(ByteBuffer& buffer) {
    std::array<char, 12> vendor{};
    std::array<char, 48> brand{};
    // Leaving before the first append keeps the buffer unchanged, and MachineCode then rests on
    // the adapters alone.
    if (!platform::GetCpuIdentity(&vendor, &brand)) return false;
    const uint8_t zeros[16] = {};
    return buffer.Append(vendor.data(), 12) && buffer.Append(brand.data(), 48) && buffer.Append(zeros, 16);
}

uint32_t MachineCode() {
    ByteBuffer buffer;
    for (const platform::AdapterAddress& a : platform::GetAdapterAddresses()) buffer.Append(a.mac.data(), 6);
    AppendCpuId(buffer);
    return buffer.Size() ? Crc32(0, buffer.Begin(), buffer.Size()) : 0;
}

}  // namespace updater
