// The engine's site list: a small sorted collection of named entries, each a
// host name (or dotted address) with an HTTP, a UDP tracker and a peer-wire
// port. Registries are copied by value through a compact serialised form:
// int32 count, then per entry three uint16 ports and the NUL-terminated name,
// little-endian. Neither class locks: a registry is filled by one owner and
// then only read, or replaced whole under its owner's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "updater/engine/runtime/byte_buffer.h"
#include "updater/engine/runtime/pod_array.h"
#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/runtime/result.h"
#include "updater/engine/runtime/string.h"

namespace updater {

// Reads a serialised block from |pos| up to |end|.
struct ByteReader {
    const uint8_t* pos;
    const uint8_t* end;

    ByteReader(const void* data, uint32_t size)
        : pos(static_cast<const uint8_t*>(data)), end(static_cast<const uint8_t*>(data) + size) {}
    explicit ByteReader(const ByteBuffer& b) : pos(b.Begin()), end(b.End()) {}
    uint32_t Left() const { return static_cast<uint32_t>(end - pos); }
};

class IRegistryEntry {
public:
    virtual void Destroy() = 0;
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    virtual const char* GetName() = 0;
    virtual void SetName(const char* text) = 0;
    // The address in host order. A dotted name converts at once; another name
    // is asked of the HostLookupCache, which answers 0 until its lookup is in,
    // so the call never waits for the resolver (callers hold their locks).
    virtual uint32_t GetAddress() = 0;
    virtual uint16_t GetHttpPort() = 0;
    virtual void SetHttpPort(int32_t port) = 0;
    virtual uint16_t GetUdpPort() = 0;
    virtual void SetUdpPort(int32_t port) = 0;
    virtual uint16_t GetPeerPort() = 0;
    virtual void SetPeerPort(int32_t port) = 0;
    virtual void Clear() = 0;
    // Reads one record; false (nothing changed) when the block is short or the
    // name has no NUL.
    virtual bool Read(ByteReader& reader) = 0;
    virtual void Write(ByteBuffer& buffer) = 0;
    virtual int32_t Reserved() = 0;
    virtual ~IRegistryEntry() = default;
};

class IEntryRegistry {
public:
    virtual void Destroy() = 0;
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    virtual int32_t GetCount() = 0;
    // No reference is added.
    virtual IRegistryEntry* GetAt(int32_t index) = 0;
    virtual IRegistryEntry* Find(const char* name) = 0;
    virtual void Clear() = 0;
    // Replaces the content with the block's entries. A short block or a name
    // without its NUL is refused (E_FAIL) and the registry stays as it was.
    virtual HRESULT Load(ByteReader& reader) = 0;
    // Appends the serialised form; returns the count written.
    virtual int32_t Save(ByteBuffer& buffer) = 0;
    virtual void CopyFrom(IEntryRegistry* other) = 0;
    // Adds or updates; an existing entry keeps its resolved address.
    virtual IRegistryEntry* Set(const char* name, int32_t httpPort, int32_t udpPort, int32_t peerPort) = 0;
    virtual int32_t Remove(const char* name) = 0;
    virtual ~IEntryRegistry() = default;
};

class RegistryEntry : public RefObject, public IRegistryEntry {
public:
    RegistryEntry() = default;

    void Destroy() override { delete this; }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    const char* GetName() override { return name_.Raw(); }
    void SetName(const char* text) override;
    uint32_t GetAddress() override;
    uint16_t GetHttpPort() override { return httpPort_; }
    void SetHttpPort(int32_t port) override { httpPort_ = static_cast<uint16_t>(port); }
    uint16_t GetUdpPort() override { return udpPort_; }
    void SetUdpPort(int32_t port) override { udpPort_ = static_cast<uint16_t>(port); }
    uint16_t GetPeerPort() override { return peerPort_; }
    void SetPeerPort(int32_t port) override { peerPort_ = static_cast<uint16_t>(port); }
    void Clear() override;
    bool Read(ByteReader& reader) override;
    void Write(ByteBuffer& buffer) override;
    int32_t Reserved() override { return 0; }

    // Looks the name up now, blocking; for callers that hold no lock.
    uint32_t ResolveAddress();
    const String& Name() const { return name_; }

protected:
    ~RegistryEntry() override = default;

private:
    uint16_t httpPort_ = 0;
    uint16_t udpPort_ = 0;
    uint16_t peerPort_ = 0;
    String name_;
    std::atomic<uint32_t> address_{0};
};

class EntryRegistry : public RefObject, public IEntryRegistry {
public:
    EntryRegistry() = default;

    void Destroy() override { delete this; }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    int32_t GetCount() override { return entries_.Count(); }
    IRegistryEntry* GetAt(int32_t index) override;
    IRegistryEntry* Find(const char* name) override;
    void Clear() override;
    HRESULT Load(ByteReader& reader) override;
    int32_t Save(ByteBuffer& buffer) override;
    void CopyFrom(IEntryRegistry* other) override;
    IRegistryEntry* Set(const char* name, int32_t httpPort, int32_t udpPort, int32_t peerPort) override;
    int32_t Remove(const char* name) override;

protected:
    ~EntryRegistry() override;

private:
    PodArray<RegistryEntry*> entries_;  // sorted by name, unsigned bytes
};

// A new empty registry (reference count 1), or null when out of memory.
IEntryRegistry* CreateEntryRegistry();

// The answers to the name lookups of every registry entry, shared by all
// registries (tasks carry copies of the engine's site list, so one name lives
// in many entries). At most one lookup per name is in flight, on the pool,
// and it waits for the resolver at most kHostLookupTimeoutMs (a lookup given
// up counts as a failure). An address is kept for kHostAnswerTtlMs and then
// looked up again while the old one is still given out; a failure is kept for
// kHostFailureTtlMs, after which the next call asks again.
//
// Threads: any thread may call Lookup; it never blocks on the resolver. The
// table is guarded by one lock, never held while a lookup runs.
inline constexpr uint32_t kHostLookupTimeoutMs = 10000;
inline constexpr uint64_t kHostAnswerTtlMs = 10 * 60 * 1000;
inline constexpr uint64_t kHostFailureTtlMs = 30 * 1000;

class HostLookupCache {
public:
    // Answers an address in host order, or 0 (0 and 0xFFFFFFFF: none).
    using Resolver = std::function<uint32_t(const std::string& name)>;

    static HostLookupCache& Get();
    // The address known for |name|, or 0 while none is; starts a lookup when
    // none is in flight and no fresh answer is kept.
    uint32_t Lookup(const char* name);
    // True while a lookup of |name| is in flight and no address has been
    // found for it yet: the name may still turn out usable.
    bool IsPending(const char* name);
    // For tests: replaces the resolver (null: the system's, bounded as above)
    // and forgets every answer. Lookups still running answer into nothing.
    void SetResolverForTest(Resolver resolver);

private:
    struct Answer {
        uint32_t address = 0;     // the last address found, kept past its expiry
        uint64_t freshUntil = 0;  // clock time (ms) until which the answer stands
        bool inFlight = false;
    };
    void Finish(const std::string& name, uint64_t generation, uint32_t address);

    std::mutex mutex_;
    std::unordered_map<std::string, Answer> answers_;
    Resolver resolver_;
    uint64_t generation_ = 0;  // bumped when tests replace the resolver
};

}  // namespace updater
