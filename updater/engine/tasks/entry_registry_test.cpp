/*
 * Checks the site registry's naming, update and serialising rules, and the way its entries get
 * addresses from the shared lookup cache. Each test fills a new registry, but the cache behind it
 * is shared by the whole process, so the lookup tests install their own resolver, which also
 * forgets earlier answers. Lookups run on the thread pool: a test asks once to start one, waits
 * for the queued work and asks again to see the answer. The expiry tests move a fake clock instead
 * of sleeping.
 */
#include "updater/engine/tasks/entry_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "platform/thread/pool.h"

namespace updater {
namespace {

// Gives each test an empty registry holding one reference, which TearDown gives back. Further
// registries made inside a test must be released there.
struct RegistryTest : ::testing::Test {
    void SetUp() override { reg = CreateEntryRegistry(); }
    void TearDown() override { reg->Release(); }
    // Joins the names in index order with a ';' after each, so one comparison covers order, count
    // and content. An empty name still shows, as a lone ';'.
    std::string Names(IEntryRegistry* r) {
        std::string out;
        for (int i = 0; i < r->GetCount(); ++i)
            out += std::string(r->GetAt(i)->GetName() ? r->GetAt(i)->GetName() : "") + ";";
        return out;
    }
    IEntryRegistry* reg = nullptr;
};

TEST_F(RegistryTest, NamesAreStoredInLowerCaseSortedAndUnique) {
    IRegistryEntry* e = reg->Set("Update.Example.COM", 80, 6969, 7000);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->GetName(), "update.example.com");
    // Set lowers the case of a name but Find compares it as given, so a caller must look names up
    // in lower case.
    EXPECT_EQ(reg->Find("Update.Example.COM"), nullptr);
    EXPECT_EQ(reg->Find("update.example.com"), e);
    reg->Set("b.site", 1, 2, 3);
    reg->Set("a.site", 1, 2, 3);
    // Lowered to "b.site", this meets the entry made above and updates it. All three ports are
    // replaced, so the zeros overwrite 2 and 3.
    reg->Set("B.SITE", 8080, 0, 0);
    EXPECT_EQ(Names(reg), "a.site;b.site;update.example.com;");
    EXPECT_EQ(reg->Find("b.site")->GetHttpPort(), 8080);
    EXPECT_EQ(reg->Find("b.site")->GetUdpPort(), 0);
    // Only ASCII letters change: a double-byte character keeps its trail byte.
    EXPECT_STREQ(reg->Set("\xB0\x41X", 1, 1, 1)->GetName(), "\xB0\x41x");
    EXPECT_EQ(reg->Remove("a.site"), 1);
    EXPECT_EQ(reg->Remove("a.site"), 0);
    // Ports are cut to 16 bits, not refused: 70000 is stored as 4464.
    EXPECT_EQ(reg->Set("p", 70000, 1, 1)->GetHttpPort(), 70000 & 0xFFFF);
}

TEST_F(RegistryTest, AnUpdatedEntryKeepsItsResolvedAddress) {
    IRegistryEntry* e = reg->Set("10.0.0.7", 80, 0, 0);
    EXPECT_EQ(e->GetAddress(), 0x0A000007u);  // a dotted name needs no lookup
    // The same pointer comes back: an update changes the entry in place, so pointers held by
    // others stay good.
    EXPECT_EQ(reg->Set("10.0.0.7", 81, 1, 2), e);
    EXPECT_EQ(e->GetAddress(), 0x0A000007u);
    EXPECT_EQ(e->GetHttpPort(), 81);
}

TEST_F(RegistryTest, NamesAreLookedUpOffTheCallersThread) {
    // Also empties the cache, so that an earlier answer for this name cannot spoil the zero
    // expected below.
    HostLookupCache::Get().SetResolverForTest(nullptr);  // the system's, bounded
    // The cast is needed for ResolveAddress, the blocking lookup, which the interface does not
    // offer.
    auto* local = static_cast<RegistryEntry*>(reg->Set("localhost", 80, 0, 0));
    EXPECT_EQ(local->GetAddress(), 0u);  // the answer is not in yet
    ASSERT_TRUE(platform::WaitForQueuedWork());
    EXPECT_EQ(local->GetAddress(), 0x7F000001u);
    EXPECT_EQ(local->ResolveAddress(), 0x7F000001u);
}

// A resolver that counts its calls, answers from a table and can be held.
class FakeResolver {
public:
    // The installed function holds a bare pointer to this object, so the object must outlive every
    // lookup that uses it. The destructor sees to that.
    explicit FakeResolver(std::map<std::string, uint32_t> answers) : answers_(std::move(answers)) {
        HostLookupCache::Get().SetResolverForTest([this](const std::string& name) { return Resolve(name); });
    }
    // The order matters: Open lets held lookups run on, the wait lets them leave Resolve, and only
    // then is the resolver replaced and this object destroyed.
    ~FakeResolver() {
        Open();
        platform::WaitForQueuedWork();
        HostLookupCache::Get().SetResolverForTest(nullptr);
    }
    void Hold() {
        std::lock_guard<std::mutex> g(m_);
        held_ = true;
    }
    void Open() {
        std::lock_guard<std::mutex> g(m_);
        held_ = false;
        cv_.notify_all();
    }
    void Answer(const std::string& name, uint32_t ip) {
        std::lock_guard<std::mutex> g(m_);
        answers_[name] = ip;
    }
    int Calls() {
        std::lock_guard<std::mutex> g(m_);
        return calls_;
    }

private:
    // Runs on a pool thread. The call is counted before the hold, so Calls includes lookups still
    // waiting. An unlisted name answers 0xFFFFFFFF, which the cache takes as a failure.
    uint32_t Resolve(const std::string& name) {
        std::unique_lock<std::mutex> lk(m_);
        ++calls_;
        // The limit keeps a test that never calls Open from hanging for good. The wait gives up m_
        // meanwhile, so Open and Calls can get in.
        cv_.wait_for(lk, std::chrono::seconds(10), [&] { return !held_; });
        auto it = answers_.find(name);
        return it == answers_.end() ? 0xFFFFFFFFu : it->second;
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::map<std::string, uint32_t> answers_;
    bool held_ = false;
    int calls_ = 0;
};

// The clock is a fixture member, so it is in place before the test body makes its resolver and is
// removed after that resolver is gone.
struct RegistryLookupTest : RegistryTest {
    platform::ScopedFakeClock clock;
};

// The same name in the engine's list and in a task's copy: one lookup, however
// often both ask while it runs, and its answer serves later entries at once.
TEST_F(RegistryLookupTest, OneLookupPerNameWhateverTheEntriesAndCalls) {
    FakeResolver resolver({{"site.example", 0x0A000001u}});
    // Holding the resolver keeps the first lookup in flight through all 200 calls below, so a
    // second lookup would show in the count.
    resolver.Hold();
    IEntryRegistry* copy = CreateEntryRegistry();
    reg->Set("site.example", 80, 0, 0);
    copy->CopyFrom(reg);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(reg->Find("site.example")->GetAddress(), 0u);
        EXPECT_EQ(copy->Find("site.example")->GetAddress(), 0u);
    }
    EXPECT_TRUE(HostLookupCache::Get().IsPending("site.example"));
    EXPECT_FALSE(HostLookupCache::Get().IsPending("other.example"));  // never asked
    resolver.Open();
    ASSERT_TRUE(platform::WaitForQueuedWork());
    EXPECT_FALSE(HostLookupCache::Get().IsPending("site.example"));
    EXPECT_EQ(reg->Find("site.example")->GetAddress(), 0x0A000001u);
    EXPECT_EQ(copy->Find("site.example")->GetAddress(), 0x0A000001u);
    IEntryRegistry* later = CreateEntryRegistry();
    // The serialised form carries ports and names but no addresses, so this copy has to ask the
    // cache.
    later->CopyFrom(reg);
    EXPECT_EQ(later->Find("site.example")->GetAddress(), 0x0A000001u) << "from the cache, without a wait";
    EXPECT_EQ(resolver.Calls(), 1);
    later->Release();
    copy->Release();
}

// A failed lookup is kept for a while (no lookup per call), then asked again;
// an address outlives its freshness while the new lookup runs.
TEST_F(RegistryLookupTest, AnswersExpire) {
    FakeResolver resolver({});
    IRegistryEntry* e = reg->Set("late.example", 80, 0, 0);
    // This first call starts the lookup. It fails, and the failure is dated by the fake clock,
    // which has not moved yet.
    EXPECT_EQ(e->GetAddress(), 0u);
    ASSERT_TRUE(platform::WaitForQueuedWork());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(e->GetAddress(), 0u);
    // One millisecond short of the limit the failure still counts. The later step of 1 reaches the
    // limit exactly, and that is already expired.
    clock->Advance(kHostFailureTtlMs - 1);
    EXPECT_EQ(e->GetAddress(), 0u);
    ASSERT_TRUE(platform::WaitForQueuedWork());
    EXPECT_EQ(resolver.Calls(), 1) << "the failure still stands";
    resolver.Answer("late.example", 0x0A000002u);
    clock->Advance(1);
    // Still 0: this call only starts the second lookup, whose answer is seen after the wait.
    EXPECT_EQ(e->GetAddress(), 0u);
    ASSERT_TRUE(platform::WaitForQueuedWork());
    EXPECT_EQ(resolver.Calls(), 2) << "asked again once the failure expired";
    EXPECT_EQ(e->GetAddress(), 0x0A000002u);

    resolver.Answer("late.example", 0x0A000003u);
    clock->Advance(kHostAnswerTtlMs);
    // A new entry is needed because |e| already holds an address and would not show what the cache
    // gives out.
    IEntryRegistry* other = CreateEntryRegistry();
    IRegistryEntry* fresh = other->Set("late.example", 80, 0, 0);
    EXPECT_EQ(fresh->GetAddress(), 0x0A000002u) << "the old address while the new lookup runs";
    ASSERT_TRUE(platform::WaitForQueuedWork());
    EXPECT_EQ(resolver.Calls(), 3);
    // Removing and setting the name again makes an entry with no address of its own, which then
    // takes the renewed answer.
    other->Remove("late.example");
    EXPECT_EQ(other->Set("late.example", 80, 0, 0)->GetAddress(), 0x0A000003u);
    EXPECT_EQ(e->GetAddress(), 0x0A000002u) << "an entry keeps the address it has";
    other->Release();
}

TEST_F(RegistryTest, SaveAndLoadRoundTrip) {
    ByteBuffer empty;
    EXPECT_EQ(reg->Save(empty), 0);
    // An empty registry is just its int32 count of zero. Loading it is valid and clears what was
    // there, here the entry "x".
    ASSERT_EQ(empty.Size(), 4u);
    ByteReader r0(empty);
    IEntryRegistry* other = CreateEntryRegistry();
    other->Set("x", 1, 1, 1);
    ASSERT_EQ(other->Load(r0), S_OK);
    EXPECT_EQ(other->GetCount(), 0);

    reg->Set("zeta", 80, 6969, 6881);
    reg->Set("alpha", 8080, 0, 0);
    // Digits sort before letters, so this entry becomes the first record whose bytes are checked
    // below. Its address is fetched to show that it leaves no trace in the block.
    reg->Set("10.1.1.1", 0, 1, 2)->GetAddress();
    ByteBuffer block;
    EXPECT_EQ(reg->Save(block), 3);
    other->CopyFrom(reg);
    EXPECT_EQ(Names(other), Names(reg));
    for (int i = 0; i < reg->GetCount(); ++i) {
        EXPECT_EQ(other->GetAt(i)->GetHttpPort(), reg->GetAt(i)->GetHttpPort());
        EXPECT_EQ(other->GetAt(i)->GetUdpPort(), reg->GetAt(i)->GetUdpPort());
        EXPECT_EQ(other->GetAt(i)->GetPeerPort(), reg->GetAt(i)->GetPeerPort());
    }
    // Exact bytes of the first record: three little-endian ports and the name.
    const uint8_t* b = block.Begin();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 4), std::string("\x03\0\0\0", 4));
    // Six port bytes and nine name bytes make 15. The literal is split because "\0" followed
    // directly by "10" would be read as the single octal escape \010.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 4), 15), std::string("\0\0\x01\0\x02\0"
                                                                                 "10.1.1.1\0",
                                                                                 15));
    other->Release();
}

TEST_F(RegistryTest, LoadSortsRecordsKeepsTheLastDuplicateAndAcceptsAnEmptyName) {
    // Three records give two entries: "Zed" is lowered and then replaced by "zed" with port 0x51,
    // and the empty name sorts first.
    const char block[] =
        "\x03\0\0\0"
        "\x50\0\0\0\0\0"
        "Zed\0"
        "\x01\0\0\0\0\0"
        "\0"
        "\x51\0\0\0\0\0"
        "zed";
    ByteReader r(block, sizeof(block));  // the array's own NUL ends the last name
    ASSERT_EQ(reg->Load(r), S_OK);
    EXPECT_EQ(Names(reg), ";zed;");
    EXPECT_EQ(reg->Find("zed")->GetHttpPort(), 0x51);
    EXPECT_EQ(r.Left(), 0u);
}

TEST_F(RegistryTest, AShortOrUnterminatedBlockIsRefusedAndChangesNothing) {
    reg->Set("kept", 80, 0, 0);
    const std::string blocks[] = {
        std::string("\x01\0\0", 3),                      // count cut
        std::string("\x02\0\0\0\x50\0\0\0\0\0a\0", 12),  // one record short
        std::string("\x01\0\0\0\x50\0\0\0\0\0abc", 13),  // no NUL
        std::string("\x01\0\0\0\x50\0\0", 7),            // ports cut
        std::string("\xff\xff\xff\xff", 4),              // negative count
    };
    // The second block holds one good record before it runs out, so it also shows that Load leaves
    // the registry alone until the whole block has been read.
    for (const std::string& b : blocks) {
        ByteReader r(b.data(), static_cast<uint32_t>(b.size()));
        EXPECT_EQ(reg->Load(r), E_FAIL);
        EXPECT_EQ(Names(reg), "kept;");
    }
}

}  // namespace
}  // namespace updater
