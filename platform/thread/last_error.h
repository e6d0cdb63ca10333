// The calling thread's last error code, as the Windows-named functions of
// this layer leave it when they fail.
#pragma once

#include "platform/base/error.h"
#include "platform/base/types.h"

namespace platform {

// Codes this layer reports.
inline constexpr DWORD kErrorInvalidHandle = 6;
inline constexpr DWORD kErrorNotEnoughMemory = 8;
inline constexpr DWORD kErrorInvalidParameter = 87;
inline constexpr DWORD kErrorAlreadyExists = 183;
inline constexpr DWORD kErrorInvalidWindowHandle = 1400;
inline constexpr DWORD kErrorInvalidIndex = 1413;
inline constexpr DWORD kErrorInvalidThreadId = 1444;
inline constexpr DWORD kErrorTimeout = 1460;
inline constexpr DWORD kErrorNotEnoughQuota = 1816;

}  // namespace platform
