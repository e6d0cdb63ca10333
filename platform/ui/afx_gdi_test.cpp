#include "platform/ui/afx_gdi.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

const HINSTANCE kProgram = reinterpret_cast<HINSTANCE>(uintptr_t{0x7100});
const HINSTANCE kMapModule = reinterpret_cast<HINSTANCE>(uintptr_t{0x7200});

// A thread that switches to a map module does not redirect another
// thread's lookups; threads that never chose one follow the default.
TEST(ResourceHandle, IsPerThreadWithAProcessDefault) {
    platform::SetDefaultResourceHandle(kProgram);
    EXPECT_EQ(AfxGetResourceHandle(), kProgram);
    HINSTANCE seenDuring = nullptr, seenAfter = nullptr;
    std::thread scene([&] {
        platform::ScopedResourceHandle scope(kMapModule);
        seenDuring = AfxGetResourceHandle();
        // Meanwhile this thread's own view is all that changed.
        std::thread other([&] { seenAfter = AfxGetResourceHandle(); });
        other.join();
    });
    scene.join();
    EXPECT_EQ(seenDuring, kMapModule);
    EXPECT_EQ(seenAfter, kProgram);
    EXPECT_EQ(AfxGetResourceHandle(), kProgram);

    AfxSetResourceHandle(kMapModule);
    EXPECT_EQ(AfxGetResourceHandle(), kMapModule);
    platform::ClearThreadResourceHandle();
    EXPECT_EQ(AfxGetResourceHandle(), kProgram);
    platform::SetDefaultResourceHandle(nullptr);
    EXPECT_EQ(AfxGetResourceHandle(), nullptr);
}

}  // namespace
