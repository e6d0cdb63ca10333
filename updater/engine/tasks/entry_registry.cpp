/*
 * Keeps a list of host names, each with three ports and a remembered address, and saves it to and
 * loads it from a byte block. Names are lower-cased by Set and kept in byte order, which the
 * binary searches depend on. Addresses are found on demand: an entry asks a process-wide cache,
 * which answers at once with what it knows and looks the name up on the thread pool, so a new name
 * gives 0 first and its address on a later call. Only the cache takes a lock here.
 */
#include "updater/engine/tasks/entry_registry.h"

#include <cstring>
#include <new>

#include "platform/base/clock.h"
#include "platform/net/resolve.h"
#include "platform/thread/pool.h"
#include "updater/engine/runtime/socket.h"

namespace updater {

namespace {

// A null name counts as an empty one and so sorts first.
int CompareNames(const char* a, const char* b) {
    return std::strcmp(a ? a : "", b ? b : "");
}

// Low byte first: the bytes 90 1F read as 0x1F90, which is 8080.
uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void WriteU16(ByteBuffer& b, uint16_t v) {
    uint8_t bytes[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    b.Append(bytes, 2);
}

// One record's length from |p|, or 0 when the block ends before its NUL.
uint32_t RecordLength(const uint8_t* p, const uint8_t* end) {
    // Seven is the shortest record: three 2-byte ports and the NUL of an empty name. With the name
    // "ab" the length is 9.
    if (end - p < 7) return 0;
    // The search starts past the ports, whose bytes may themselves be zero.
    const void* nul = std::memchr(p + 6, 0, static_cast<size_t>(end - p - 6));
    if (!nul) return 0;
    return static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - p + 1);
}

// Lower-cases ASCII letters only: the trail byte of a double-byte character
// may fall in 'A'..'Z' and must stay as it is.
void LowerName(const char* text, String* out) {
    int n = text ? static_cast<int>(std::strlen(text)) : 0;
    out->Assign(text ? text : "", n);
    if (n == 0) return;
    char* p = out->GetBuffer(n);
    for (int i = 0; i < n; ++i) {
        uint8_t c = static_cast<uint8_t>(p[i]);
        // A lead byte takes the next byte with it, so 81 41 42 becomes 81 41 62: the 41 is a trail
        // byte and stays, the 42 is a plain 'B'. A lead byte at the very end has no partner and is
        // left as it is.
        if (c >= 0x81 && c <= 0xFE && i + 1 < n) {
            ++i;
        } else if (c >= 'A' && c <= 'Z') {
            p[i] = static_cast<char>(c + ('a' - 'A'));
        }
    }
    out->SetLength(n);
}

}  // namespace

// ---------------------------------------------------------------------------
// RegistryEntry

void RegistryEntry::SetName(const char* text) {
    LowerName(text, &name_);
}

void RegistryEntry::Clear() {
    httpPort_ = udpPort_ = peerPort_ = 0;
    address_ = 0;
    name_ = String();
}

// On a record that is cut short, returns false with the entry and the reader unchanged; otherwise
// moves the reader past the record. The name is taken as stored, without lower-casing, which Load
// leaves to Set.
bool RegistryEntry::Read(ByteReader& reader) {
    uint32_t n = RecordLength(reader.pos, reader.end);
    if (n == 0) return false;
    httpPort_ = ReadU16(reader.pos);
    udpPort_ = ReadU16(reader.pos + 2);
    peerPort_ = ReadU16(reader.pos + 4);
    name_.Assign(reinterpret_cast<const char*>(reader.pos + 6), static_cast<int>(n - 7));
    // An entry reused for several records must not carry over the address of the previous name.
    address_ = 0;
    reader.pos += n;
    return true;
}

// Uses the field order that Read expects. The address is left out, so it is looked up again after
// a load.
void RegistryEntry::Write(ByteBuffer& buffer) {
    WriteU16(buffer, httpPort_);
    WriteU16(buffer, udpPort_);
    WriteU16(buffer, peerPort_);
    buffer.AppendText(name_.Text());
}

// Answers from the remembered address, then from a dotted name, then from the cache. A result of 0
// means not known yet, so the caller asks again later.
uint32_t RegistryEntry::GetAddress() {
    uint32_t a = address_.load();
    if (a != 0) return a;
    uint32_t ip = 0;
    if (platform::ParseDottedIpv4(name_.Text(), &ip)) {
        if (ip != 0 && ip != 0xFFFFFFFFu) address_ = ip;
        return address_.load();
    }
    if (name_.IsEmpty()) return 0;
    ip = HostLookupCache::Get().Lookup(name_.Text());
    if (ip != 0) address_ = ip;
    return ip;
}

// Calls ResolveHost directly instead of going through the cache, so the result is ready when this
// returns.
uint32_t RegistryEntry::ResolveAddress() {
    uint32_t a = address_.load();
    if (a != 0) return a;
    uint32_t ip = ResolveHost(name_.Text());
    if (ip != 0 && ip != 0xFFFFFFFFu) address_ = ip;
    return address_.load();
}

// ---------------------------------------------------------------------------
// HostLookupCache

HostLookupCache& HostLookupCache::Get() {
    // Never destroyed: lookups on the pool may answer while the program ends.
    static HostLookupCache* cache = new HostLookupCache;
    return *cache;
}

// Returns the last known address without waiting, and queues a refresh when that answer has
// expired. At most one lookup per name is in flight; other callers meanwhile get the old address,
// or 0 for a new name.
uint32_t HostLookupCache::Lookup(const char* name) {
    if (!name || !*name) return 0;
    std::string key(name);
    Resolver resolver;
    uint64_t generation;
    uint32_t known;
    {
        std::lock_guard<std::mutex> g(mutex_);
        uint64_t now = platform::GetClock().NowMs();
        Answer& a = answers_[key];
        if (a.inFlight || now < a.freshUntil) return a.address;
        a.inFlight = true;
        // Copied under the lock, so the queued work uses a resolver and a generation that belong
        // together.
        resolver = resolver_;
        generation = generation_;
        known = a.address;
    }
    // Queued after the lock is released, because Finish takes the same mutex and may run on this
    // very thread when queueing fails.
    bool queued = platform::QueueWork([this, key, resolver, generation] {
        uint32_t ip = 0;
        if (resolver) {
            ip = resolver(key);
        } else if (!platform::ResolveHostIpv4Within(key.c_str(), &ip, kHostLookupTimeoutMs)) {
            ip = 0;
        }
        Finish(key, generation, ip == 0xFFFFFFFFu ? 0 : ip);
    });
    // Without this the name would stay marked in flight and never be looked up again. It counts as
    // a failed lookup, so the next try comes after kHostFailureTtlMs.
    if (!queued) Finish(key, generation, 0);
    return known;
}

// True only while a name without any address is being looked up; a refresh of a known address does
// not count. It uses find, so asking about a name does not add it.
bool HostLookupCache::IsPending(const char* name) {
    if (!name || !*name) return false;
    std::lock_guard<std::mutex> g(mutex_);
    auto it = answers_.find(name);
    return it != answers_.end() && it->second.inFlight && it->second.address == 0;
}

void HostLookupCache::Finish(const std::string& name, uint64_t generation, uint32_t address) {
    std::lock_guard<std::mutex> g(mutex_);
    // Drops an answer from a lookup queued before the resolver was replaced; it could otherwise
    // end the in-flight state of a newer lookup.
    if (generation != generation_) return;
    Answer& a = answers_[name];
    a.inFlight = false;
    uint64_t now = platform::GetClock().NowMs();
    if (address != 0) {
        a.address = address;
        a.freshUntil = now + kHostAnswerTtlMs;
    } else {
        // A name that stopped resolving keeps its last address for its users.
        a.freshUntil = now + kHostFailureTtlMs;
    }
}

void HostLookupCache::SetResolverForTest(Resolver resolver) {
    std::lock_guard<std::mutex> g(mutex_);
    resolver_ = std::move(resolver);
    answers_.clear();
    // Makes Finish ignore lookups still running, which would otherwise write old answers into the
    // emptied map.
    ++generation_;
}

// ---------------------------------------------------------------------------
// EntryRegistry

EntryRegistry::~EntryRegistry() {
    Clear();
}

// The entry is returned without an added reference, so it is the list's to release. Out-of-range
// indexes give null.
IRegistryEntry* EntryRegistry::GetAt(int32_t index) {
    if (index < 0 || index >= entries_.Count()) return nullptr;
    return entries_[index];
}

// The name is compared as given, while stored names are lower-case, so callers pass it in lower
// case.
IRegistryEntry* EntryRegistry::Find(const char* name) {
    int index;
    if (!entries_.FindSorted(name, &index, [](RegistryEntry* e, const char* key) {
            return CompareNames(e->Name().Raw(), key);
        }))
        return nullptr;
    return entries_[index];
}

void EntryRegistry::Clear() {
    for (int i = 0; i < entries_.Count(); ++i) entries_[i]->Release();
    entries_.Free();
}

// Updates the entry with this name or inserts a new one, returning null when memory runs out. The
// name is lower-cased before the search so that the insert position is right for what is stored:
// "Host" and "host" are one entry.
IRegistryEntry* EntryRegistry::Set(const char* name, int32_t httpPort, int32_t udpPort, int32_t peerPort) {
    String stored;  // the name as it will be stored
    LowerName(name, &stored);
    const char* key = stored.Text();
    int index;
    RegistryEntry* entry;
    if (entries_.FindSorted(
            key, &index, [](RegistryEntry* e, const char* k) { return CompareNames(e->Name().Text(), k); })) {
        // An existing entry gets new ports but keeps its remembered address.
        entry = entries_[index];
    } else {
        entry = new (std::nothrow) RegistryEntry;
        if (!entry) return nullptr;
        *entries_.InsertAt(index) = entry;
        entry->SetName(key);
    }
    entry->SetHttpPort(httpPort);
    entry->SetUdpPort(udpPort);
    entry->SetPeerPort(peerPort);
    return entry;
}

int32_t EntryRegistry::Remove(const char* name) {
    int index;
    if (!entries_.FindSorted(name, &index, [](RegistryEntry* e, const char* key) {
            return CompareNames(e->Name().Raw(), key);
        }))
        return 0;
    RegistryEntry* entry = entries_[index];
    // Taken out of the list first, so the list never holds a pointer to a released entry.
    entries_.RemoveAt(index);
    entry->Release();
    return 1;
}

// Writes a 4-byte count, low byte first (258 becomes 02 01 00 00), then the records in name order.
int32_t EntryRegistry::Save(ByteBuffer& buffer) {
    int32_t count = entries_.Count();
    uint8_t bytes[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                        static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
    buffer.Append(bytes, 4);
    for (int i = 0; i < count; ++i) entries_[i]->Write(buffer);
    return count;
}

// Works in two passes: a truncated block or a negative count is refused with the entries and the
// reader position untouched, and only a block that passes replaces the old list.
HRESULT EntryRegistry::Load(ByteReader& reader) {
    if (reader.Left() < 4) return E_FAIL;
    const uint8_t* p = reader.pos;
    int32_t count =
        static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                             (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    if (count < 0) return E_FAIL;
    // Check every record before anything changes.
    const uint8_t* q = p + 4;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t n = RecordLength(q, reader.end);
        if (n == 0) return E_FAIL;
        q += n;
    }
    Clear();
    reader.pos = p + 4;
    if (count > 0) {
        // One scratch entry is reused for each record. Going through Set restores the lower-case
        // and sort rules whatever the block's order, and of two records with the same name the
        // later one's ports win.
        RegistryEntry* scratch = new (std::nothrow) RegistryEntry;
        if (!scratch) return E_OUTOFMEMORY;
        for (int32_t i = 0; i < count && scratch->Read(reader); ++i)
            Set(scratch->Name().Text(), scratch->GetHttpPort(), scratch->GetUdpPort(),
                scratch->GetPeerPort());
        scratch->Release();
    }
    return S_OK;
}

// Copies by saving the other registry and loading the block, so names and ports come across but
// remembered addresses do not. A null source or the registry itself changes nothing.
void EntryRegistry::CopyFrom(IEntryRegistry* other) {
    if (!other || other == this) return;
    ByteBuffer block;
    other->Save(block);
    ByteReader reader(block);
    Load(reader);
}

// Null when memory runs out; otherwise the caller owns the one reference.
IEntryRegistry* CreateEntryRegistry() {
    return new (std::nothrow) EntryRegistry;
}

}  // namespace updater
