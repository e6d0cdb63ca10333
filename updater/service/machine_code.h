// The machine code of the statistics report: the CRC-32 of the adapters'
// hardware addresses and the processor's identification. An identifier of
// the installation, not a secret.
#pragma once

#include <cstdint>

#include "updater/engine/runtime/byte_buffer.h"

namespace updater {

// Appends the 12-byte vendor text, the 48-byte brand text and 16 zero bytes;
// false (nothing appended) when the processor gives no identification.
bool AppendCpuId(ByteBuffer& buffer);
// CRC-32 of every adapter's six-byte address in list order and AppendCpuId;
// never fails (0 when there is nothing to digest).
uint32_t MachineCode();

}  // namespace updater
