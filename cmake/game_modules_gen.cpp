// Build-time generator of the game module table.
//
//   game_modules_gen <module_families.tsv> <game_modules.tsv> <catalogue.tsv>
//                    <game_words.txt> <table.cpp> <exports-folder>
//
// Reads the module families and the game rows, checks them against each other
// and against the routing rows of the catalogue, and writes the definitions
// declared in client/windows/game_module_table.h (table.cpp) and, per game
// family, the export file of its stand-in module
// (<exports-folder>/family_<code>_exports.cpp). Any fault in the data stops
// the build with the file, the line and what is wrong.
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Table {
    std::string path;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::vector<int> lines;
};

[[noreturn]] void Fail(const std::string& file, int line, const std::string& what) {
    std::cerr << file << ":" << line << ": " << what << "\n";
    std::exit(1);
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(path, 0, "cannot be read");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A tab-separated file whose first line that is not a comment names the columns.
Table ReadTable(const std::string& path) {
    Table t;
    t.path = path;
    const std::vector<std::string> lines = ReadLines(path);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.empty() || l[0] == '#') continue;
        std::vector<std::string> cells = SplitTabs(l);
        if (t.columns.empty()) {
            t.columns = cells;
            continue;
        }
        if (cells.size() != t.columns.size())
            Fail(path, static_cast<int>(i + 1),
                 "has " + std::to_string(cells.size()) + " columns, the header names " +
                     std::to_string(t.columns.size()));
        t.rows.push_back(cells);
        t.lines.push_back(static_cast<int>(i + 1));
    }
    if (t.columns.empty()) Fail(path, 0, "has no header line");
    return t;
}

size_t Column(const Table& t, const std::string& name) {
    for (size_t i = 0; i < t.columns.size(); ++i)
        if (t.columns[i] == name) return i;
    Fail(t.path, 0, "has no column \"" + name + "\"");
}

bool AllOf(const std::string& s, int (*pred)(int)) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!pred(c)) return false;
    return true;
}

int Number(const Table& t, size_t row, size_t col) {
    const std::string& s = t.rows[row][col];
    if (!AllOf(s, isdigit) || s.size() > 6) Fail(t.path, t.lines[row], "\"" + s + "\" is not a number");
    return std::atoi(s.c_str());
}

// The string id the load-failure report fixes for each code of a catalogue library.
int StringIdOf(int code) {
    if (code >= 100 && code <= 107) return code + 4;
    if (code >= 108 && code <= 112) return code + 5;
    if (code >= 118 && code <= 122) return code + 5;
    return 0;
}

// Text as UTF-8 bytes: the generator itself is compiled with the product's
// literal encoding, the generated file is read as UTF-8.
std::string Utf8(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

struct Family {
    int code = 0;
    int stringId = 0;
    bool game = false;
    std::string folder;
    std::string file;
};

struct Game {
    int id = 0;
    int family = 0;
    std::string stem;
    std::string code;
    std::string ready;
    bool standUp = false;
};

bool IsHallGameId(int id) {
    return (id >= 101 && id <= 130) || (id >= 201 && id <= 205) || (id >= 301 && id <= 329 && id != 303) ||
           id == 401 || id == 403 || id == 404 || (id >= 501 && id <= 504);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::cerr << "usage: game_modules_gen <module_families.tsv> <game_modules.tsv> <catalogue.tsv> "
                     "<game_words.txt> <table.cpp> <exports-folder>\n";
        return 2;
    }
    const Table fams = ReadTable(argv[1]);
    const Table games = ReadTable(argv[2]);
    const Table cat = ReadTable(argv[3]);

    // Families.
    std::map<int, Family> families;
    {
        const size_t cCode = Column(fams, "code"), cString = Column(fams, "string"),
                     cKind = Column(fams, "kind"), cFolder = Column(fams, "folder"),
                     cFile = Column(fams, "file");
        for (size_t r = 0; r < fams.rows.size(); ++r) {
            Family f;
            f.code = Number(fams, r, cCode);
            f.stringId = Number(fams, r, cString);
            const std::string& kind = fams.rows[r][cKind];
            if (kind != "game" && kind != "map") Fail(fams.path, fams.lines[r], "kind must be game or map");
            f.game = kind == "game";
            f.folder = fams.rows[r][cFolder];
            f.file = fams.rows[r][cFile];
            if (!AllOf(f.folder, isalpha)) Fail(fams.path, fams.lines[r], "folder must be letters only");
            if (f.file.size() <= 4 || f.file.substr(f.file.size() - 4) != ".dll" ||
                !AllOf(f.file.substr(0, f.file.size() - 4), isalpha))
                Fail(fams.path, fams.lines[r], "file must be letters and \".dll\"");
            if (StringIdOf(f.code) == 0 || StringIdOf(f.code) != f.stringId)
                Fail(fams.path, fams.lines[r],
                     "code " + std::to_string(f.code) + " has string " + std::to_string(StringIdOf(f.code)));
            if (!families.emplace(f.code, f).second) Fail(fams.path, fams.lines[r], "code given twice");
        }
    }

    // The routing rows: code -> prefix and the verbs of its word list.
    std::map<std::string, std::string> prefixOf;
    std::vector<std::string> codeOfRow;
    {
        const size_t cCode = Column(cat, "code"), cPrefix = Column(cat, "prefix");
        for (const auto& row : cat.rows) {
            prefixOf[row[cCode]] = row[cPrefix];
            codeOfRow.push_back(row[cCode]);
        }
    }
    std::map<std::string, std::set<std::string>> verbsOf;
    {
        const std::vector<std::string> lines = ReadLines(argv[4]);
        std::string code;
        for (const std::string& l : lines) {
            if (l.empty() || l[0] == '#') continue;
            if (l.rfind("row ", 0) == 0) {
                const size_t n = static_cast<size_t>(std::atoi(l.c_str() + 4));
                code = n >= 1 && n <= codeOfRow.size() ? codeOfRow[n - 1] : "";
                continue;
            }
            if (!code.empty()) verbsOf[code].insert(SplitTabs(l)[0]);
        }
    }

    // Games.
    std::vector<Game> rows;
    {
        const size_t cId = Column(games, "id"), cFamily = Column(games, "family"),
                     cStem = Column(games, "stem"), cCode = Column(games, "code"),
                     cReady = Column(games, "ready"), cStand = Column(games, "standup");
        std::set<int> ids;
        std::set<std::string> stems, codes;
        int standUps = 0;
        for (size_t r = 0; r < games.rows.size(); ++r) {
            const int line = games.lines[r];
            Game g;
            g.id = Number(games, r, cId);
            if (!IsHallGameId(g.id))
                Fail(games.path, line, "id " + std::to_string(g.id) + " is not a hall game");
            if (!ids.insert(g.id).second) Fail(games.path, line, "id given twice");
            g.family = Number(games, r, cFamily);
            auto fam = families.find(g.family);
            if (fam == families.end() || !fam->second.game)
                Fail(games.path, line, "family is not a game family");
            g.stem = games.rows[r][cStem];
            if (!AllOf(g.stem, isalnum)) Fail(games.path, line, "stem must be letters and digits");
            if (!stems.insert(g.stem).second) Fail(games.path, line, "stem given twice");
            g.code = games.rows[r][cCode];
            if (g.code != "-") {
                if (!prefixOf.count(g.code)) Fail(games.path, line, "code " + g.code + " has no routing row");
                if (!codes.insert(g.code).second) Fail(games.path, line, "code given twice");
            }
            g.ready = games.rows[r][cReady];
            if (g.ready == "-") {
                g.ready.clear();
            } else {
                if (g.code == "-") Fail(games.path, line, "a GameReady word needs a routing row");
                if (g.ready != prefixOf[g.code] + "GameReady" || !verbsOf[g.code].count("GameReady"))
                    Fail(games.path, line, "ready must be the row's own GameReady word");
            }
            const std::string& stand = games.rows[r][cStand];
            if (stand != "yes" && stand != "no") Fail(games.path, line, "standup must be yes or no");
            g.standUp = stand == "yes";
            standUps += g.standUp;
            rows.push_back(g);
        }
        if (rows.size() != 70)
            Fail(games.path, 0, "must list the 70 hall games, lists " + std::to_string(rows.size()));
        if (standUps != 1) Fail(games.path, 0, "exactly one game stands up after create");
        for (const auto& [code, f] : families) {
            bool used = false;
            for (const Game& g : rows) used |= g.family == code;
            if (f.game && !used) Fail(fams.path, 0, "game family " + std::to_string(code) + " has no game");
        }
    }

    std::ostringstream out;
    out << "// Generated by cmake/game_modules_gen.cpp from data/module_families.tsv and\n"
           "// data/game_modules.tsv. Do not edit.\n"
           "#include \"client/windows/game_module_table.h\"\n\n"
        << "static_assert(kModuleFamilyCount == " << families.size()
        << ", \"the header's family count follows data/module_families.tsv\");\n\n"
        << "const ModuleFamily kModuleFamilies[kModuleFamilyCount] = {\n";
    for (const auto& [code, f] : families)
        out << "    {" << code << ", " << f.stringId << ", " << (f.game ? "true" : "false") << ", "
            << Quoted(f.folder) << ", " << Quoted(f.file) << ", "
            << Quoted(Utf8(u8"加载") + f.file + Utf8(u8"失败，程序退出！")) << "},\n";
    out << "};\n\nconst GameModuleRow kGameModuleRows[kGameModuleCount] = {\n";
    for (const Game& g : rows) {
        const Family& f = families[g.family];
        out << "    {" << g.id << ", " << g.family << ", " << Quoted(f.folder) << ", " << Quoted(f.file)
            << ", " << Quoted(g.stem) << ", " << Quoted(g.code == "-" ? "" : g.code) << ", "
            << Quoted(g.code == "-" ? "" : prefixOf[g.code]) << ", " << Quoted(g.ready) << ", "
            << (g.standUp ? "true" : "false") << "},\n";
    }
    out << "};\n";
    {
        std::ofstream file(argv[5], std::ios::binary);
        file << out.str();
        if (!file) Fail(argv[5], 0, "cannot be written");
    }
    for (const auto& [code, f] : families) {
        if (!f.game) continue;
        std::ostringstream e;
        e << "// Generated by cmake/game_modules_gen.cpp: the exports of the stand-in\n"
             "// module "
          << f.folder << "/" << f.file
          << ". Do not edit.\n"
             "#include \"gamemods/stand_in_game.h\"\n\n";
        for (const Game& g : rows) {
            if (g.family != code) continue;
            e << "extern \"C\" GH_GAME_EXPORT CWnd* Create" << g.stem
              << "Dlg(CWnd* parent, StructGlobal* global) {\n"
              << "    return StandInCreateGame(parent, global, " << g.id << ");\n}\n"
              << "#ifndef GH_NO_DELETE_EXPORT\n"
              << "extern \"C\" GH_GAME_EXPORT void Delete" << g.stem << "Dlg(CWnd* wnd) {\n"
              << "    StandInDeleteGame(wnd);\n}\n#endif\n";
        }
        const std::string path = std::string(argv[6]) + "/family_" + std::to_string(code) + "_exports.cpp";
        std::ofstream file(path, std::ios::binary);
        file << e.str();
        if (!file) Fail(path, 0, "cannot be written");
    }
    return 0;
}
