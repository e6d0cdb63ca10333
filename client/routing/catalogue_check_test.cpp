// The build-time check of the catalogue: the generator refuses faulty routing
// data, and the handler table it writes does not compile when a word names a
// handler that has no function.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/path.h"
#include "testing/real_peer.h"

// POSIX leaves this declaration to the program. RunProgram hands it to the child, so the generator
// and the compiler run in the test's own environment.
extern char** environ;

namespace {

// A file that cannot be opened gives an empty string, not an error; SetUp relies on this when it
// checks its data for emptiness.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, so the file is flushed and closed when the statement ends, before any
// child process reads it.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs |argv| with its standard error in |errFile|; the exit status, or -1
// when it could not be run.
int RunProgram(const std::vector<std::string>& argv, const std::string& errFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child as descriptor 2, so only its error output is caught. Truncating keeps
    // the messages of an earlier run out of the next check.
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    // The pointers borrow from |argv|, which outlives the call; the cast is needed only because
    // the spawn interface takes char*.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // A name without a slash, such as "c++", is searched for in PATH; the generator's path has
    // slashes and is used as it stands. The error comes back as the result, not in errno.
    const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return -1;
    int status = 0;
    // A child ended by a signal has no exit status and counts as -1. That is also non-zero, which
    // is why the tests look at the message as well.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// GH_BIN overrides the folder derived from the test program's own place. With GH_BIN=/b/bin the
// result is /b/bin/../buildtools/catalogue_gen.
std::string Generator() {
    const char* bin = std::getenv("GH_BIN");
    const std::string binDir = bin != nullptr ? bin : platform::ProgramDir() + "/../bin";
    return binDir + "/../buildtools/catalogue_gen";
}

// Each test works on copies in a temporary folder of its own; the data in the source tree is only
// read. Generate must run before HandlerTableCompiles, which compiles the handlers.cpp it left
// there.
class CatalogueCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing_support::MakeTempFolder("catalogue-check");
        // With an empty folder name the later paths would start at the file system root.
        ASSERT_FALSE(dir_.empty());
        catalogue_ = ReadFile(std::string(GH_SOURCE_DIR) + "/data/catalogue.tsv");
        words_ = ReadFile(std::string(GH_SOURCE_DIR) + "/data/game_words.txt");
        ASSERT_FALSE(catalogue_.empty());
        ASSERT_FALSE(words_.empty());
    }
    void TearDown() override { testing_support::RemoveFolder(dir_); }

    // Runs the generator on the data; its exit status, with what it said in
    // *said.
    int Generate(const std::string& catalogue, const std::string& words, std::string* said) {
        // The copies keep the names of the real files because the generator's messages are checked
        // for them.
        WriteFile(dir_ + "/catalogue.tsv", catalogue);
        WriteFile(dir_ + "/game_words.txt", words);
        const int rc = RunProgram({Generator(), dir_ + "/catalogue.tsv", dir_ + "/game_words.txt",
                                   dir_ + "/catalogue.cpp", dir_ + "/handlers.cpp"},
                                  dir_ + "/said.txt");
        *said = ReadFile(dir_ + "/said.txt");
        return rc;
    }

    // Compiles the handler table the generator wrote; true when it builds.
    bool HandlerTableCompiles(std::string* said) {
        // A syntax check is enough: an undeclared handler is already an error when compiling, so
        // nothing needs to be linked.
        const int rc = RunProgram(
            {"c++", "-std=c++20", "-fsyntax-only", "-I" + std::string(GH_SOURCE_DIR), dir_ + "/handlers.cpp"},
            dir_ + "/compiler.txt");
        *said = ReadFile(dir_ + "/compiler.txt");
        // Without this check a missing compiler would look like the refusal the second test
        // expects.
        EXPECT_NE(rc, -1) << "no compiler";
        return rc == 0;
    }

    // Changes the first match only. A missing |from| fails the test, so a case cannot lose its
    // fault unnoticed when the data changes.
    static std::string Replace(std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }

    std::string dir_;
    std::string catalogue_;
    std::string words_;
};

TEST_F(CatalogueCheckTest, FaultyRoutingDataStopsTheGenerator) {
    struct Case {
        bool inWords;  // the fault is in the word lists, else in the catalogue
        std::string from, to;
        std::string said;
    } cases[] = {
        {false, "1\tRike\tRike\tE\t2\t2\tcut", "1\tRike\tRike\tF\t2\t2\tcut",
         "column start_variant holds 'F'"},
        {false, "1\tRike\tRike\tE\t2\t2\tcut", "1\tRike\tRike\tE\t3\t2\tcut", "column start_seats holds '3'"},
        {false, "1\tRike\tRike\tE\t2\t2\tcut", "1\tRike\tRike\tE\t2\t0\tcut", "column start_state holds '0'"},
        {false, "\tHuiDaTing\t", "\tHui|Da\t", "column loss_return holds 'Hui|Da'"},
        {false, "\tHuiDaTing\t", "\t\t", "column loss_return holds ''"},
        {false, "\t-\t2\tshort\tmine\tno", "\t-\t9\tshort\tmine\tno", "column result_records holds '9'"},
        {false, "\t-\t2\tshort\tmine\tno", "\t-\t2\tshort\tall\tno", "column result_panels holds 'all'"},
        {false, "\t-\t2\tshort\tmine\tno", "\t-\t2\tshort\tmine\tmaybe", "column result_cash holds 'maybe'"},
        {true, "Play\tOnGame1Play\tnamed", "Play\tOnGame2Play\tnamed",
         "OnGame2Play belongs to row 2, not to row 1"},
        {true, "GameStart\tOnGame1GameStart", "GameStart\tOnGame2GameStart",
         "belongs to row 2, not to row 1"},
        {true, "\nPlay\tForwardPlay\n", "\nPlay\tForwardDigPlay\n",
         "verb 'Play' runs ForwardPlay without 'named'"},
        {true, "etAuto\tForwardSetAuto\tnamed", "etAuto\tForwardSetAuto",
         "verb 'etAuto' has no usual handler"},
    };
    std::string said;
    // The unchanged data must pass first, or the refusals below would prove nothing about the
    // single fault each case adds.
    ASSERT_EQ(Generate(catalogue_, words_, &said), 0) << said;
    for (const Case& c : cases) {
        const std::string catalogue = c.inWords ? catalogue_ : Replace(catalogue_, c.from, c.to);
        const std::string words = c.inWords ? Replace(words_, c.from, c.to) : words_;
        EXPECT_NE(Generate(catalogue, words, &said), 0) << c.to;
        // The message has to name the fault itself: for the first case, 'F' in column
        // start_variant. A refusal for some other reason does not count.
        EXPECT_NE(said.find(c.said), std::string::npos) << c.to << ": " << said;
        EXPECT_NE(said.find(c.inWords ? "game_words.txt:" : "catalogue.tsv:"), std::string::npos) << said;
    }
}

TEST_F(CatalogueCheckTest, AHandlerNameWithoutItsFunctionDoesNotCompile) {
    std::string said;
    ASSERT_EQ(Generate(catalogue_, words_, &said), 0) << said;
    EXPECT_TRUE(HandlerTableCompiles(&said)) << said;

    const std::string words = Replace(words_, "TimeSet\tForwardIfToMe0", "TimeSet\tForwardIfToMe9");
    // The generator accepts the unknown name, leaving it to the compiler. Stopping here on failure
    // avoids compiling the table of the first run.
    ASSERT_EQ(Generate(catalogue_, words, &said), 0) << said;
    EXPECT_FALSE(HandlerTableCompiles(&said));
    // Shows that the build broke over this handler and not over something unrelated.
    EXPECT_NE(said.find("ForwardIfToMe9"), std::string::npos) << said;
}

}  // namespace
