/*
 * Derives the names of the updater's shared objects from its program folder and maps the state
 * block that other processes read. Open splits the program path, lower-cases the parts, hashes the
 * folder and maps the memory named by that hash. The writers then store single fields, and do
 * nothing while no block is mapped.
 */
#include "updater/service/shared_state.h"

#include <atomic>
#include <cstring>

#include "updater/engine/runtime/file_io.h"
#include "updater/engine/runtime/hash_name.h"

namespace updater {

String KernelObjectName(const char* part, uint32_t hash) {
    String s;
    s.AppendFormat("Global\\%s%08x", part, hash);
    return s;
}

String LowerCaseText(const char* text) {
    String s(text);
    const int n = s.Length();
    char* p = s.GetBuffer(n);
    for (int i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        // After a lead byte such as 0x81 the byte 0x41 is no 'A' and stays; a lead byte at the end
        // has nothing to skip.
        if (c >= 0x81 && c <= 0xFE && i + 1 < n) {
            ++i;  // a lead byte: its trail byte is no letter
        } else if (c >= 'A' && c <= 'Z') {
            p[i] = static_cast<char>(c - 'A' + 'a');
        }
    }
    s.SetLength(n);
    return s;
}

SharedState::SharedState(const char* programPath) : programPath_(programPath) {}

SharedState::~SharedState() {
    // The derived part is gone already; only the mapping is left to drop.
    SharedState::Close();
}

// Keeps programPath_, so that Open can derive everything again.
void SharedState::Close() {
    memory_.Close();
    block_ = nullptr;
    hash_ = 0;
    folder_ = "";
    fileName_ = "";
    programFolder_ = "";
    programName_ = "";
}

HRESULT SharedState::Open() {
    Close();
    if (programPath_.IsEmpty()) {
        programFolder_ = GetModuleDir();
        programName_ = GetModuleName();
    } else {
        // |cut| counts the characters through the last separator: 10 for "/opt/hall/Up.exe",
        // giving folder "/opt/hall" and name "Up.exe".
        const int cut = LastSeparator(programPath_.Text(), programPath_.Length());
        programFolder_ = programPath_.Left(cut > 0 ? cut - 1 : 0);
        programName_ = programPath_.Right(programPath_.Length() - cut);
    }
    folder_ = LowerCaseText(programFolder_.Text());
    fileName_ = LowerCaseText(programName_.Text());
    hash_ = HashName(folder_.Text());
    int err = 0;
    const String name = KernelObjectName(kStateNamePart, hash_);
    // On failure the names and the hash stay set while block_ stays null.
    if (!memory_.Open(name.Text(), sizeof(SharedStateBlock), platform::SharedMemory::kCreateOrOpen, nullptr,
                      &err))
        return HResultFromErrno(err);
    block_ = static_cast<SharedStateBlock*>(memory_.Data());
    return S_OK;
}

void SharedState::WriteHeartbeat(uint32_t seconds) {
    // Release order: a reader that acquires this value also sees the block writes made before it.
    if (block_) std::atomic_ref<uint32_t>(block_->heartbeat).store(seconds, std::memory_order_release);
}

void SharedState::WriteRate(uint32_t bytesPerSecond) {
    if (block_) std::atomic_ref<uint32_t>(block_->rate).store(bytesPerSecond, std::memory_order_relaxed);
}

void SharedState::WritePort(uint16_t port) {
    if (block_) std::atomic_ref<uint16_t>(block_->port).store(port, std::memory_order_release);
}

}  // namespace updater
