// Lists every function of the sources longer than a limit, from the line of
// its name to the line of its closing brace, outside tests/, bench/, fuzz/
// and the build's folders:
//   function_lengths ROOT LIMIT [--fail]
// Exit status 0, or 1 with --fail when a function is over the limit; 2 when
// a file cannot be read or its braces do not pair up (the count would be
// wrong). It reads the text, not the language: comments, strings, character
// literals and preprocessor lines are left out, and a brace at the level of
// a namespace or a class opens a function's body when what stands before it
// has a parameter list and is no initializer.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct LongFunction {
    std::string file;
    int line;
    std::string name;
    int lines;
};

// The text with comments, the contents of strings and character literals,
// and preprocessor lines blanked out, newlines kept, so that every brace left
// is one of the code's and every offset keeps its line.
bool blankOut(const std::string& in, std::string& out) {
    out = in;
    size_t i = 0;
    const size_t n = in.size();
    bool lineStart = true;
    auto blank = [&](size_t from, size_t to) {
        for (size_t k = from; k < to && k < n; ++k)
            if (out[k] != '\n') out[k] = ' ';
    };
    while (i < n) {
        char c = in[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
            continue;
        }
        if (lineStart && c == '#') {
            size_t j = i;
            while (j < n && !(in[j] == '\n' && in[j - 1] != '\\')) ++j;
            blank(i, j);
            i = j;
            continue;
        }
        if (c != ' ' && c != '\t') lineStart = false;
        if (c == '/' && i + 1 < n && in[i + 1] == '/') {
            size_t j = in.find('\n', i);
            if (j == std::string::npos) j = n;
            blank(i, j);
            i = j;
        } else if (c == '/' && i + 1 < n && in[i + 1] == '*') {
            size_t j = in.find("*/", i + 2);
            if (j == std::string::npos) return false;
            blank(i, j + 2);
            i = j + 2;
        } else if (c == 'R' && i + 1 < n && in[i + 1] == '"' && (i == 0 || !std::isalnum(in[i - 1]))) {
            size_t open = in.find('(', i + 2);
            if (open == std::string::npos) return false;
            std::string close(1, ')');
            close.append(in, i + 2, open - i - 2);
            close.push_back('"');
            size_t j = in.find(close, open);
            if (j == std::string::npos) return false;
            blank(i + 2, j + close.size() - 1);
            i = j + close.size();
        } else if (c == '"' || (c == '\'' && !(i > 0 && std::isxdigit(in[i - 1]) && i + 1 < n &&
                                               std::isxdigit(in[i + 1])))) {
            // A quote between two digits is a digit separator (1'000), no literal.
            size_t j = i + 1;
            while (j < n && in[j] != c) {
                if (in[j] == '\\') ++j;
                if (j < n && in[j] == '\n') return false;
                ++j;
            }
            if (j >= n) return false;
            blank(i + 1, j);
            i = j + 1;
        } else {
            ++i;
        }
    }
    return true;
}

int lineOf(const std::string& text, size_t at) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string firstWord(const std::string& s, size_t from) {
    while (from < s.size() && !isWordChar(s[from])) ++from;
    size_t to = from;
    while (to < s.size() && isWordChar(s[to])) ++to;
    return s.substr(from, to - from);
}

// What stands before a brace at the level of a namespace or a class, from the
// end of the statement before it.
enum class Opens { scope, function, other };

struct Head {
    Opens opens;
    size_t nameAt;  // where the function's name starts
    std::string name;
};

// Whether the parenthesis at `at` holds an attribute's or a specifier's
// arguments rather than a parameter list.
bool isAttribute(const std::string& h, size_t start, size_t at) {
    size_t end = at;
    while (end > start && std::isspace(static_cast<unsigned char>(h[end - 1]))) --end;
    size_t begin = end;
    while (begin > start && isWordChar(h[begin - 1])) --begin;
    std::string word = h.substr(begin, end - begin);
    return word == "__attribute__" || word == "alignas" || word == "decltype" || word == "__declspec";
}

Head readHead(const std::string& text, size_t from, size_t to) {
    std::string h = text.substr(from, to - from);
    size_t start = 0;
    while (start < h.size() && std::isspace(static_cast<unsigned char>(h[start]))) ++start;
    // A template's parameter list, whose defaults are no initializer.
    if (firstWord(h, start) == "template") {
        size_t k = h.find('<', start);
        int depth = 0;
        for (; k != std::string::npos && k < h.size(); ++k) {
            if (h[k] == '<') ++depth;
            if (h[k] == '>' && --depth == 0) break;
        }
        start = k == std::string::npos ? h.size() : k + 1;
    }
    std::string word = firstWord(h, start);
    if (word == "namespace" || word == "extern" || word == "class" || word == "struct" || word == "union")
        return {Opens::scope, 0, ""};
    if (word == "enum") return {Opens::other, 0, ""};
    // The first parenthesis at the top, and an '=' at the top before it (an
    // operator's name aside) or after it.
    int depth = 0;
    size_t paren = std::string::npos;
    for (size_t k = start; k < h.size(); ++k) {
        char c = h[k];
        if (c == 'o' && h.compare(k, 8, "operator") == 0 && (k == 0 || !isWordChar(h[k - 1])) &&
            (k + 8 >= h.size() || !isWordChar(h[k + 8]))) {
            k += 8;
            while (k < h.size() && h[k] != '(') ++k;
            if (h.compare(k, 2, "()") == 0) k += 2;  // operator()
            while (k < h.size() && h[k] != '(') ++k;
            if (paren == std::string::npos && depth == 0) paren = k;
            --k;
            continue;
        }
        if (c == '(' || c == '[') {
            if (c == '(' && depth == 0 && paren == std::string::npos && !isAttribute(h, start, k)) paren = k;
            ++depth;
        } else if (c == ')' || c == ']') {
            --depth;
        } else if (c == '=' && depth == 0) {
            return {Opens::other, 0, ""};
        }
    }
    if (paren == std::string::npos) return {Opens::other, 0, ""};
    size_t end = paren;
    while (end > start && std::isspace(static_cast<unsigned char>(h[end - 1]))) --end;
    size_t begin = end;
    while (begin > start && (isWordChar(h[begin - 1]) || h[begin - 1] == ':' || h[begin - 1] == '~')) --begin;
    std::string name = h.substr(begin, end - begin);
    if (name.empty()) {  // an operator: its name runs from the word
        size_t op = h.rfind("operator", paren);
        if (op != std::string::npos) {
            begin = op;
            while (begin > start && (isWordChar(h[begin - 1]) || h[begin - 1] == ':')) --begin;
            name = h.substr(begin, paren - begin);
        }
    }
    return {Opens::function, from + begin, name};
}

// Whether a function's head, which has a parameter list, goes on with a
// constructor's initializers (a ':' after the list) whose last one is still
// open: then a brace that follows a name is an initializer's, not the body.
bool inInitializers(const std::string& text, size_t from, size_t to) {
    int depth = 0;
    bool pastParameters = false;
    for (size_t k = from; k < to; ++k) {
        char c = text[k];
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) pastParameters = true;
        if (pastParameters && depth == 0 && c == ':' && text[k + 1] != ':' && (k == from || text[k - 1] != ':')) {
            size_t last = to;
            while (last > from && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
            char before = text[last - 1];
            return before != ')' && before != '}';
        }
    }
    return false;
}

bool scanFile(const fs::path& path, const std::string& shown, int limit, std::vector<LongFunction>& found) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text;
    if (!blankOut(buffer.str(), text)) {
        std::fprintf(stderr, "%s: a comment, string or literal does not end\n", shown.c_str());
        return false;
    }
    struct Open {
        Opens opens;
        size_t nameAt;
        std::string name;
        bool inHead;  // a brace within a head: a default argument's, a constructor's initializer's
    };
    std::vector<Open> open;
    size_t headFrom = 0;  // where the statement before the next brace begins
    int parens = 0;       // at the level of a namespace or a class
    auto atScope = [&] { return std::all_of(open.begin(), open.end(), [](const Open& o) { return o.opens == Opens::scope; }); };
    for (size_t k = 0; k < text.size(); ++k) {
        char c = text[k];
        bool scope = atScope();
        if (scope && c == '(') ++parens;
        if (scope && c == ')') --parens;
        if (c == '{') {
            if (!scope) {
                open.push_back({Opens::other, 0, "", false});
            } else if (parens > 0 || inInitializers(text, headFrom, k)) {
                open.push_back({Opens::other, 0, "", true});
            } else {
                Head h = readHead(text, headFrom, k);
                open.push_back({h.opens, h.nameAt, h.name, false});
                headFrom = k + 1;
            }
        } else if (c == '}') {
            if (open.empty()) {
                std::fprintf(stderr, "%s:%d: a closing brace without an opening one\n", shown.c_str(),
                             lineOf(text, k));
                return false;
            }
            Open o = open.back();
            open.pop_back();
            if (o.opens == Opens::function) {
                int first = lineOf(text, o.nameAt);
                int lines = lineOf(text, k) - first + 1;
                if (lines > limit) found.push_back({shown, first, o.name, lines});
            }
            if (atScope() && !o.inHead) headFrom = k + 1;
        } else if (c == ';' && scope && parens == 0) {
            headFrom = k + 1;
        } else if (c == ':' && scope && parens == 0 && k > 0 && text[k - 1] != ':' && k + 1 < text.size() &&
                   text[k + 1] != ':') {
            // public:, private:, protected: end no statement, but what is before them is no head.
            std::string word = firstWord(text, headFrom);
            if (word == "public" || word == "private" || word == "protected") headFrom = k + 1;
        }
    }
    if (!open.empty()) {
        std::fprintf(stderr, "%s: %zu braces not closed\n", shown.c_str(), open.size());
        return false;
    }
    return true;
}

bool isSource(const fs::path& p) {
    std::string ext = p.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".cc" || ext == ".hpp";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (argc == 4 && std::strcmp(argv[3], "--fail") != 0) || argc > 4) {
        std::fprintf(stderr, "usage: function_lengths ROOT LIMIT [--fail]\n");
        return 2;
    }
    const fs::path root = argv[1];
    const int limit = std::atoi(argv[2]);
    const bool fail = argc == 4;
    const char* leftOut[] = {"tests", "bench", "fuzz", "build"};
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (it->is_directory()) {
            bool skip = name.starts_with(".") || (it.depth() == 0 && (std::find(std::begin(leftOut), std::end(leftOut),
                                                                                name) != std::end(leftOut) ||
                                                                      name.starts_with("build")));
            if (skip) it.disable_recursion_pending();
        } else if (isSource(it->path())) {
            files.push_back(it->path());
        }
    }
    if (error) {
        std::fprintf(stderr, "%s: %s\n", root.c_str(), error.message().c_str());
        return 2;
    }
    std::sort(files.begin(), files.end());
    std::vector<LongFunction> found;
    bool readAll = true;
    for (const fs::path& f : files) {
        if (!scanFile(f, f.lexically_relative(root).string(), limit, found)) readAll = false;
    }
    std::sort(found.begin(), found.end(), [](const LongFunction& a, const LongFunction& b) { return a.lines > b.lines; });
    for (const LongFunction& f : found) std::printf("%s:%d: %s: %d lines\n", f.file.c_str(), f.line, f.name.c_str(), f.lines);
    std::printf("%zu function(s) over %d lines in %zu files\n", found.size(), limit, files.size());
    if (!readAll) return 2;
    return fail && !found.empty() ? 1 : 0;
}
