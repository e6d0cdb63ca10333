// The game module table: its texts, and the generator's refusal of bad data.
#include "client/windows/game_module_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/core/client_strings.h"
#include "client/updater/update_manager.h"
#include "platform/base/process.h"
#include "platform/gfx/resources.h"

namespace {

namespace fs = std::filesystem;

// The expected text is built from the row's own file name, so a row whose code leads to another
// family's text fails here. RegisterClientStrings must run first, because the lookup reads the
// registered strings.
TEST(GameModuleTableTest, EveryFamilyTextNamesTheFileItsGamesLoad) {
    RegisterClientStrings();
    for (const GameModuleRow& row : kGameModuleRows) {
        const UINT id = LoadErrorStringId(row.loadErrorCode);
        ASSERT_NE(id, 0u) << row.gameId;
        std::string text;
        ASSERT_TRUE(platform::FindStringResource(nullptr, id, &text)) << id;
        EXPECT_EQ(text, std::string("加载") + row.file + "失败，程序退出！") << row.gameId;
    }
    // These ids are tested for presence only; their wording is not compared.
    for (UINT id : {113u, 114u, 115u, 116u, 117u, 123u, 127u}) {
        std::string text;
        EXPECT_TRUE(platform::FindStringResource(nullptr, id, &text)) << id;
    }
}

// An environment variable GH_SOURCE_DIR wins over the compiled-in path of the same name. Binary
// mode keeps tabs and line ends as they are, so the search texts below can match byte for byte.
std::string ReadSource(const char* relative) {
    const char* src = std::getenv("GH_SOURCE_DIR");
    std::ifstream in(fs::path(src ? src : GH_SOURCE_DIR) / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the first occurrence only. A search text that is missing fails the test, since the
// unchanged data would otherwise reach the generator as if it had been spoiled.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Runs the generator on the data with |families| and |games| in place of
// the files of the tree; true when it accepted them.
bool GeneratorAccepts(const std::string& families, const std::string& games) {
    const char* bin = std::getenv("GH_BIN");
    EXPECT_NE(bin, nullptr);
    // The process id keeps test processes that run side by side out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("gh_modules_gen_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    // Each temporary stream closes at the end of its statement, so both files are complete on disk
    // before the generator starts.
    std::ofstream(dir / "families.tsv", std::ios::binary) << families;
    std::ofstream(dir / "games.tsv", std::ios::binary) << games;
    const std::string gen = (fs::path(bin) / ".." / "buildtools" / "game_modules_gen").string();
    const char* src = std::getenv("GH_SOURCE_DIR");
    const fs::path data = fs::path(src ? src : GH_SOURCE_DIR) / "data";
    platform::Process p;
    // Only the first two inputs vary; the catalogue and the word list come from the source tree,
    // and both output arguments stay inside the temporary folder.
    EXPECT_TRUE(p.Spawn(gen, {gen, (dir / "families.tsv").string(), (dir / "games.tsv").string(),
                              (data / "catalogue.tsv").string(), (data / "game_words.txt").string(),
                              (dir / "out" / "table.cpp").string(), (dir / "out").string()}));
    EXPECT_TRUE(p.Wait(30000));
    const DWORD code = p.ExitCode();
    fs::remove_all(dir);
    return code == 0;
}

TEST(GameModuleTableTest, TheGeneratorRefusesDataThatDoesNotHoldTogether) {
    const std::string families = ReadSource("data/module_families.tsv");
    const std::string games = ReadSource("data/game_modules.tsv");
    // The untouched data has to pass first, or the refusals below would prove nothing.
    ASSERT_TRUE(GeneratorAccepts(families, games));
    struct Case {
        const char* what;
        std::string families;
        std::string games;
    };
    // Each case spoils one spot in one table and leaves the other table as it is. In the first,
    // the row for 102 becomes a second 101, while its code 103 and stem Card102 stay.
    const Case cases[] = {
        {"an id twice", families, Replaced(games, "102\t103\tCard102", "101\t103\tCard102")},
        {"not a hall game", families, Replaced(games, "102\t103\tCard102", "303\t103\tCard102")},
        {"a map family", families, Replaced(games, "102\t103\tCard102", "102\t108\tCard102")},
        {"a code twice", families, Replaced(games, "Card102\tLila", "Card102\tRike")},
        {"a word of another row", families, Replaced(games, "LilaGameReady", "RikeGameReady")},
        {"two stand-up games", families,
         Replaced(games, "Card101\tRike\tRikeGameReady\tno", "Card101\tRike\tRikeGameReady\tyes")},
        {"a string id the report does not use", Replaced(families, "103\t107\t", "103\t112\t"), games},
        {"a path in the file name", Replaced(families, "CardTables.dll", "../Card.dll"), games},
    };
    // EXPECT rather than ASSERT, so one wrongly accepted case does not hide the ones after it.
    for (const Case& c : cases) EXPECT_FALSE(GeneratorAccepts(c.families, c.games)) << c.what;
}

}  // namespace
