// Build-time generator of the game catalogue tables.
//
//   catalogue_gen <catalogue.tsv> <game_words.txt> <catalogue.cpp> <handlers.cpp>
//
// Reads the catalogue rows and the word lists, checks them, and writes the C++
// definitions declared in shared/protocol/game_catalogue.h (catalogue.cpp) and
// the handler table of client/routing/game_handler_table.h (handlers.cpp).
// Any fault in the data stops the build with the file, the line and what is
// wrong: the routing columns are read with the reader the handlers use, and
// the handler table points at the functions of the names the words bind, so
// a name without its function does not compile.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/routing/game_row_rules.h"

namespace {

constexpr int kRows = 69;
constexpr int kMinWords = 7;
constexpr int kMaxWords = 18;

struct Word {
    std::string verb;
    std::string handler;
    bool named = false;
    int line = 0;  // in the word lists
};

struct Row {
    std::vector<std::string> values;
    std::vector<Word> words;
    int line = 0;  // in the catalogue
};

[[noreturn]] void Fail(const std::string& file, int line, const std::string& what) {
    std::cerr << file << ":" << line << ": " << what << "\n";
    std::exit(1);
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == '\t') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    out.push_back(cur);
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

bool AllAlpha(const std::string& s) {
    for (unsigned char c : s)
        if (!std::isalpha(c)) return false;
    return !s.empty();
}

bool AllAlnum(const std::string& s) {
    for (unsigned char c : s)
        if (!std::isalnum(c)) return false;
    return !s.empty();
}

bool IsIdentifier(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (unsigned char c : s)
        if (!std::isalnum(c) && c != '_') return false;
    return true;
}

// A C++ string literal. Printable ASCII and bytes of UTF-8 characters stand as
// they are, so that the compiler stores text in the product's code page.
std::string Literal(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void ReadCatalogue(const std::string& path, std::vector<std::string>& columns, std::vector<Row>& rows) {
    std::vector<std::string> lines = ReadLines(path);
    int rowCol = -1, codeCol = -1, prefixCol = -1;
    std::set<std::string> codes;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        int n = static_cast<int>(i + 1);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = SplitTabs(line);
        if (columns.empty()) {
            std::set<std::string> seen;
            for (size_t c = 0; c < f.size(); ++c) {
                if (!IsIdentifier(f[c])) Fail(path, n, "column name '" + f[c] + "' is not a plain name");
                if (!seen.insert(f[c]).second) Fail(path, n, "column '" + f[c] + "' named twice");
                if (f[c] == "row") rowCol = static_cast<int>(c);
                if (f[c] == "code") codeCol = static_cast<int>(c);
                if (f[c] == "prefix") prefixCol = static_cast<int>(c);
            }
            if (rowCol < 0 || codeCol < 0 || prefixCol < 0)
                Fail(path, n, "the header must name the columns row, code and prefix");
            columns = f;
            continue;
        }
        if (f.size() != columns.size())
            Fail(
                path, n,
                "has " + std::to_string(f.size()) + " columns, the header " + std::to_string(columns.size()));
        int expected = static_cast<int>(rows.size()) + 1;
        if (f[rowCol] != std::to_string(expected))
            Fail(path, n, "row '" + f[rowCol] + "' where row " + std::to_string(expected) + " belongs");
        const std::string& code = f[codeCol];
        const std::string& prefix = f[prefixCol];
        if (code.size() != 4 || !AllAlpha(code)) Fail(path, n, "code '" + code + "' is not four letters");
        if (!codes.insert(code).second) Fail(path, n, "code '" + code + "' is used twice");
        if (prefix.compare(0, 4, code) != 0 || !AllAlnum(prefix))
            Fail(path, n, "prefix '" + prefix + "' must be letters or digits beginning with the code");
        rows.push_back(Row{f, {}, n});
    }
    if (columns.empty()) Fail(path, 0, "has no header line");
    if (rows.size() != kRows)
        Fail(path, 0, "has " + std::to_string(rows.size()) + " rows, " + std::to_string(kRows) + " expected");
}

void ReadWords(const std::string& path, std::vector<Row>& rows) {
    std::vector<std::string> lines = ReadLines(path);
    int current = 0;
    int blockLine = 0;
    std::set<std::string> verbs;
    auto closeBlock = [&]() {
        if (current == 0) return;
        int count = static_cast<int>(rows[current - 1].words.size());
        if (count < kMinWords || count > kMaxWords)
            Fail(path, blockLine,
                 "row " + std::to_string(current) + " has " + std::to_string(count) + " words; " +
                     std::to_string(kMinWords) + " to " + std::to_string(kMaxWords) + " expected");
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        int n = static_cast<int>(i + 1);
        if (line.empty() || line[0] == '#') continue;
        if (line.compare(0, 4, "row ") == 0) {
            closeBlock();
            int expected = current + 1;
            if (line != "row " + std::to_string(expected))
                Fail(path, n, "'" + line + "' where 'row " + std::to_string(expected) + "' belongs");
            if (expected > kRows) Fail(path, n, "more rows than the catalogue has");
            current = expected;
            blockLine = n;
            verbs.clear();
            continue;
        }
        if (current == 0) Fail(path, n, "a word before the first 'row' line");
        std::vector<std::string> f = SplitTabs(line);
        if (f.size() < 2 || f.size() > 3) Fail(path, n, "expected: verb <tab> handler [<tab> named]");
        if (!AllAlnum(f[0])) Fail(path, n, "verb '" + f[0] + "' is not letters and digits");
        if (!IsIdentifier(f[1])) Fail(path, n, "handler '" + f[1] + "' is not a name");
        if (f.size() == 3 && f[2] != "named") Fail(path, n, "third column must be 'named'");
        if (!verbs.insert(f[0]).second) Fail(path, n, "verb '" + f[0] + "' twice in one row");
        rows[current - 1].words.push_back(Word{f[0], f[1], f.size() == 3, n});
    }
    closeBlock();
    if (current != kRows) Fail(path, 0, "word lists end at row " + std::to_string(current));
}

// Every row's GameStart, Loss and GameResult columns, read as the handlers
// read them.
void CheckRoutingColumns(const std::string& path, const std::vector<std::string>& columns,
                         const std::vector<Row>& rows) {
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        auto value = [&](std::string_view column) -> std::string_view {
            for (size_t c = 0; c < columns.size(); ++c)
                if (columns[c] == column) return row.values[c];
            return {};
        };
        game_routing::GameRowRules rules = game_routing::ReadGameRowRules(static_cast<int>(r + 1), value);
        if (!rules.valid) Fail(path, row.line, rules.error);
    }
}

// The row number in a per-row handler name ("OnGame12GameStart" gives 12); 0
// for a name shared by rows ("OnGameReady", "ForwardPlay"), -1 for a number
// no row can have.
int HandlerRow(const std::string& handler) {
    const std::string head = "OnGame";
    if (handler.compare(0, head.size(), head) != 0) return 0;
    size_t end = head.size();
    while (end < handler.size() && std::isdigit(static_cast<unsigned char>(handler[end]))) ++end;
    if (end == head.size()) return 0;
    if (end - head.size() > 3) return -1;
    return std::stoi(handler.substr(head.size(), end - head.size()));
}

// The handler as the binding rule names it: a row's own handler with its row
// number written as <Row>.
std::string UsualName(const std::string& handler, int row) {
    const std::string own = "OnGame" + std::to_string(row);
    if (HandlerRow(handler) != row) return handler;
    return "OnGame<Row>" + handler.substr(own.size());
}

// The binding rule: a per-row handler serves its own row only, and a verb
// that a row does not name a handler for runs the verb's usual handler, the
// one that every other row without a name of its own binds too (a verb given
// alone in one row only has no usual handler).
void CheckBindings(const std::string& path, const std::vector<Row>& rows) {
    struct Usual {
        std::string handler;
        int rows = 0;
        int firstLine = 0;
    };
    std::map<std::string, Usual> usual;
    for (size_t r = 0; r < rows.size(); ++r) {
        const int row = static_cast<int>(r + 1);
        for (const Word& w : rows[r].words) {
            const int own = HandlerRow(w.handler);
            if (own != 0 && own != row)
                Fail(path, w.line,
                     "handler " + w.handler + " belongs to row " + std::to_string(own) + ", not to row " +
                         std::to_string(row));
            if (w.named) continue;
            Usual& u = usual[w.verb];
            const std::string name = UsualName(w.handler, row);
            if (u.rows == 0) {
                u.handler = name;
                u.firstLine = w.line;
            } else if (u.handler != name) {
                Fail(path, w.line,
                     "verb '" + w.verb + "' runs " + name + " without 'named', but " + u.handler +
                         " at line " + std::to_string(u.firstLine));
            }
            ++u.rows;
        }
    }
    for (const auto& [verb, u] : usual)
        if (u.rows < 2)
            Fail(path, u.firstLine,
                 "verb '" + verb + "' has no usual handler (one row binds it): mark it 'named'");
}

std::string Generate(const std::vector<std::string>& columns, const std::vector<Row>& rows) {
    int codeCol = 0, prefixCol = 0;
    for (size_t c = 0; c < columns.size(); ++c) {
        if (columns[c] == "code") codeCol = static_cast<int>(c);
        if (columns[c] == "prefix") prefixCol = static_cast<int>(c);
    }
    std::ostringstream o;
    o << "// Generated from data/catalogue.tsv and data/game_words.txt by cmake/catalogue_gen.cpp.\n"
         "// Do not edit; change the data instead.\n"
         "#include \"shared/protocol/game_catalogue.h\"\n\n"
         "namespace catalogue_data {\n"
         "namespace {\n\n";
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        const std::string& prefix = row.values[prefixCol];
        int n = static_cast<int>(r + 1);
        o << "constexpr GameWordEntry kWords" << n << "[] = {\n";
        for (const Word& w : row.words)
            o << "    {" << Literal(w.verb) << ", " << Literal(prefix + w.verb) << ", " << Literal(w.handler)
              << ", " << (w.named ? "true" : "false") << "},\n";
        o << "};\n";
        o << "constexpr std::string_view kSlots" << n << "[] = {";
        for (const Word& w : row.words) o << Literal(prefix + w.verb) << ", ";
        o << "\"\"};\n";
        o << "constexpr std::string_view kValues" << n << "[] = {";
        for (size_t c = 0; c < row.values.size(); ++c) o << (c ? ", " : "") << Literal(row.values[c]);
        o << "};\n\n";
    }
    o << "}  // namespace\n\n";
    o << "const std::string_view kColumns[] = {";
    for (size_t c = 0; c < columns.size(); ++c) o << (c ? ", " : "") << Literal(columns[c]);
    o << "};\n";
    o << "const int kColumnCount = " << columns.size() << ";\n\n";
    o << "const std::string_view kGameCodeSlots[] = {\n";
    for (const Row& row : rows) o << "    " << Literal(row.values[codeCol]) << ",\n";
    o << "    \"\",\n    \"\",\n};\n\n";
    o << "const GameCatalogueRow kRows[kGameRowCount] = {\n";
    for (size_t r = 0; r < rows.size(); ++r) {
        int n = static_cast<int>(r + 1);
        size_t words = rows[r].words.size();
        o << "    {" << n << ", " << Literal(rows[r].values[codeCol]) << ", "
          << Literal(rows[r].values[prefixCol]) << ", kWords" << n << ", " << words << ", kSlots" << n << ", "
          << words + 1 << ", kValues" << n << "},\n";
    }
    o << "};\n\n}  // namespace catalogue_data\n";
    return o.str();
}

// The handler table: each handler once, in the order of its first word, as
// a pointer to the function of its name.
std::string GenerateHandlers(const std::vector<Row>& rows) {
    std::ostringstream o;
    o << "// Generated from data/game_words.txt by cmake/catalogue_gen.cpp.\n"
         "// Do not edit; change the data instead.\n"
         "#include \"client/routing/game_handler_table.h\"\n\n"
         "namespace game_routing {\n"
         "namespace {\n\n"
         "constexpr GameHandlerBinding kBindings[] = {\n";
    std::set<std::string> seen;
    for (const Row& row : rows)
        for (const Word& w : row.words)
            if (seen.insert(w.handler).second)
                o << "    {" << Literal(w.handler) << ", &" << w.handler << "},\n";
    o << "};\n\n"
         "}  // namespace\n\n"
         "std::span<const GameHandlerBinding> GameHandlerBindings() {\n"
         "    return kBindings;\n"
         "}\n\n"
         "}  // namespace game_routing\n";
    return o.str();
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) Fail(path, 0, "cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: catalogue_gen <catalogue.tsv> <game_words.txt> <catalogue.cpp> <handlers.cpp>\n";
        return 2;
    }
    std::vector<std::string> columns;
    std::vector<Row> rows;
    ReadCatalogue(argv[1], columns, rows);
    CheckRoutingColumns(argv[1], columns, rows);
    ReadWords(argv[2], rows);
    CheckBindings(argv[2], rows);
    Write(argv[3], Generate(columns, rows));
    Write(argv[4], GenerateHandlers(rows));
    return 0;
}
