// The functions the headers of the sources declare, class by class and namespace by namespace:
// a light reading of C++ declarations (comments and literals dropped, braces followed), enough to
// tell a declaration without a body from one with a body. Used with CodeReach by the tests that keep
// unreachable code out.
#pragma once

#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace SourceDeclarations {

// A data member of a class or struct, as declared.
struct Member {
    std::string scope;  // the class
    std::string name;
    std::string file;
    size_t offset = 0;  // of the name in the file
};

struct Function {
    std::string scope;  // "Outer::Inner" (namespaces and classes)
    std::string name;
    std::string file;
    std::string text;  // the declaration as written, modifiers included
    bool hasBody = false;
    bool signal = false;
    bool isVirtual = false;  // "virtual" or "override"
};

// Comments, string and character literals blanked (lengths kept).
inline std::string code(const std::string& in) {
    std::string out = in;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 2, "//") == 0) {
            while (i < out.size() && out[i] != '\n') out[i++] = ' ';
        } else if (out.compare(i, 2, "/*") == 0) {
            const size_t end = out.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? out.size() : end + 2;
            for (; i < stop; ++i)
                if (out[i] != '\n') out[i] = ' ';
            --i;
        } else if (out[i] == 'R' && i + 1 < out.size() && out[i + 1] == '"') {
            const size_t open = out.find('(', i);
            const std::string close = ")" + out.substr(i + 2, open - i - 2) + "\"";
            const size_t end = out.find(close, open);
            const size_t stop = end == std::string::npos ? out.size() : end + close.size();
            for (++i; i < stop; ++i) out[i] = ' ';
            --i;
        } else if (out[i] == '"' || (out[i] == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(out[i - 1]))))) {
            const char q = out[i];
            for (++i; i < out.size() && out[i] != q; ++i) {
                if (out[i] == '\\') out[i++] = ' ';
                if (i < out.size() && out[i] != '\n') out[i] = ' ';
            }
        } else if (out[i] == '#') {  // preprocessor lines, continuations included
            while (i < out.size() && out[i] != '\n') {
                if (out[i] == '\\' && i + 1 < out.size() && out[i + 1] == '\n') out[i++] = ' ';
                out[i++] = ' ';
            }
        }
    }
    return out;
}

namespace detail {

inline bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

inline size_t matching(const std::string& s, size_t open, char o, char c) {
    int depth = 0;
    for (size_t i = open; i < s.size(); ++i) {
        if (s[i] == o) ++depth;
        else if (s[i] == c && --depth == 0) return i;
    }
    return s.size();
}

// The name of the function a declaration declares, or "" when it declares none.
inline std::string functionName(const std::string& decl) {
    int angle = 0, paren = 0;
    for (size_t i = 0; i < decl.size(); ++i) {
        const char c = decl[i];
        if (c == '<') ++angle;
        else if (c == '>' && angle > 0) --angle;
        else if (c == '=' && angle == 0 && paren == 0) return "";  // a data member with a value
        else if (c == '(' && angle == 0) {
            size_t e = i;
            while (e > 0 && std::isspace(static_cast<unsigned char>(decl[e - 1]))) --e;
            size_t b = e;
            while (b > 0 && identChar(decl[b - 1])) --b;
            std::string name = decl.substr(b, e - b);
            if (b > 0 && decl[b - 1] == '~') name = "~" + name;
            static const std::vector<std::string> notNames{
                "", "void", "decltype", "alignas", "__attribute__", "noexcept", "sizeof", "static_assert", "explicit",
                "operator", "requires", "Q_DECLARE_METATYPE", "alignof", "typeof"};
            for (const std::string& n : notNames)
                if (name == n) return "";
            if (decl.find("operator") != std::string::npos && decl.find("operator") < i) return "";
            return name;
        }
    }
    return "";
}

// The name a data member declaration declares ("std::optional<int> a{};" -> "a"), or "".
inline std::string memberName(const std::string& decl) {
    static const std::regex notMember(R"(\b(friend|using|typedef|return|extern|enum|static_assert|template|operator|class|struct|union)\b)");
    if (std::regex_search(decl, notMember)) return "";
    // The declarator ends at its initialiser, a bit-field width or an array bound.
    int angle = 0;
    size_t stop = decl.size();
    for (size_t i = 0; i < decl.size(); ++i) {
        const char c = decl[i];
        if (c == '<') ++angle;
        else if (c == '>' && angle > 0) --angle;
        else if (angle == 0 && (c == '=' || c == '{' || c == '[' || (c == ':' && (i + 1 >= decl.size() || decl[i + 1] != ':') &&
                                                                   (i == 0 || decl[i - 1] != ':')))) {
            stop = i;
            break;
        } else if (angle == 0 && c == ',') {
            return "";  // several declarators: rare, left out
        }
    }
    size_t e = stop;
    while (e > 0 && std::isspace(static_cast<unsigned char>(decl[e - 1]))) --e;
    size_t b = e;
    while (b > 0 && identChar(decl[b - 1])) --b;
    if (b == e || std::isdigit(static_cast<unsigned char>(decl[b]))) return "";
    // A type alone ("Q_OBJECT" left overs, "public:") has no type before its name.
    size_t t = b;
    while (t > 0 && std::isspace(static_cast<unsigned char>(decl[t - 1]))) --t;
    if (t == 0) return "";
    return decl.substr(b, e - b);
}

inline void scanScope(const std::string& s, size_t begin, size_t end, const std::string& scope, bool isClass,
                      const std::string& file, std::vector<Function>& out, std::vector<Member>* members = nullptr) {
    static const std::regex label(R"(\b(public|private|protected|signals|Q_SIGNALS)\s*(slots|Q_SLOTS)?\s*:(?!:))");
    static const std::regex macro(R"(\bQ_[A-Z_]+\b(\s*\((?:[^()]|\([^()]*\))*\))?)");
    static const std::regex classHead(R"(^\s*(?:template\s*<[^{]*>\s*)?(class|struct|union)\s+(?:\w+\s+)*?(\w+)\s*(?:final\s*)?(?::[^{;]*)?$)");
    static const std::regex nsHead(R"(^\s*(?:inline\s+)?namespace\s*([\w:]*)\s*$)");
    bool inSignals = false;
    size_t start = begin;
    const auto statement = [&](size_t from, size_t to, bool& signalsAfter) {
        std::string text = s.substr(from, to - from);
        size_t cut = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), label); it != std::sregex_iterator(); ++it) {
            signalsAfter = (*it)[1] == "signals" || (*it)[1] == "Q_SIGNALS";
            cut = it->position() + it->length();
        }
        return std::regex_replace(text.substr(cut), macro, " ");
    };
    for (size_t i = begin; i < end; ++i) {
        const char c = s[i];
        if (c == '(') {
            i = matching(s, i, '(', ')');
        } else if (c == ';' || c == '{') {
            std::string decl = statement(start, i, inSignals);
            if (c == '{') {
                const size_t close = matching(s, i, '{', '}');
                std::smatch m;
                if (std::regex_search(decl, m, nsHead)) {
                    scanScope(s, i + 1, close, scope.empty() ? m[1].str() : scope + "::" + m[1].str(), false, file, out, members);
                } else if (std::regex_search(decl, m, classHead) && decl.find("enum") == std::string::npos) {
                    scanScope(s, i + 1, close, scope.empty() ? m[2].str() : scope + "::" + m[2].str(), true, file, out, members);
                } else if (decl.find("enum") == std::string::npos && decl.find("extern") == std::string::npos) {
                    const std::string name = functionName(decl);
                    if (!name.empty() && decl.find("friend") == std::string::npos && decl.find("using") == std::string::npos)
                        out.push_back({scope, name, file, decl, true, false,
                                       decl.find("virtual") != std::string::npos || decl.find("override") != std::string::npos});
                    // A member with a braced initialiser ("QString name{};").
                    if (name.empty() && isClass && members && decl.find('(') == std::string::npos) {
                        const std::string member = memberName(decl);
                        if (!member.empty()) members->push_back({scope, member, file, s.rfind(member, i)});
                    }
                }
                i = close;
                // A trailing ";" after a class or an initialiser belongs to it.
                size_t next = i + 1;
                while (next < end && std::isspace(static_cast<unsigned char>(s[next]))) ++next;
                if (next < end && s[next] == ';') i = next;
            } else {
                const std::string name = functionName(decl);
                static const std::regex defaulted(R"(=\s*(0|default|delete)\s*$)");
                const bool skip = name.empty() || std::regex_search(decl, defaulted) ||
                                  std::regex_search(decl, std::regex(R"(\b(friend|using|typedef|return|extern)\b)"));
                if (!skip)
                    out.push_back({scope, name, file, decl, false, isClass && inSignals,
                                   decl.find("virtual") != std::string::npos || decl.find("override") != std::string::npos});
                if (name.empty() && isClass && members) {
                    const std::string member = memberName(decl);
                    if (!member.empty()) members->push_back({scope, member, file, s.rfind(member, i)});
                }
            }
            start = i + 1;
        }
    }
}

}  // namespace detail

// Every data member the classes of `text` (a header) declare.
inline std::vector<Member> members(const std::string& text, const std::string& file) {
    std::vector<Function> functions;
    std::vector<Member> out;
    const std::string s = code(text);
    detail::scanScope(s, 0, s.size(), "", false, file, functions, &out);
    return out;
}

// Every function declared in `text` (a header) at namespace or class level.
inline std::vector<Function> functions(const std::string& text, const std::string& file) {
    std::vector<Function> out;
    const std::string s = code(text);
    detail::scanScope(s, 0, s.size(), "", false, file, out);
    return out;
}


// The classes of `text` compared whole by a defaulted operator== or operator<=>: every member is
// read by the comparison.
inline std::vector<std::string> comparedWhole(const std::string& text) {
    std::vector<std::string> out;
    const std::string s = code(text);
    static const std::regex defaulted(R"(operator\s*(==|<=>)\s*\(\s*const\s+(\w+)\s*&[^;{]*\)\s*(const\s*)?=\s*default)");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), defaulted); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[2].str());
    return out;
}

// Every identifier of `text` (a source) used where its value is read, with its offset: not the
// target of an assignment, an increment or a decrement, nor a name a constructor's initialiser list
// or a designated initialiser sets.
inline std::vector<std::pair<std::string, size_t>> reads(const std::string& source) {
    using detail::identChar;
    const std::string s = code(source);
    std::vector<std::pair<std::string, size_t>> out;
    const auto skipForward = [&](size_t i) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        return i;
    };
    const auto skipBack = [&](size_t i) {  // the index just past the previous non-space, or 0
        while (i > 0 && std::isspace(static_cast<unsigned char>(s[i - 1]))) --i;
        return i;
    };
    // After an identifier's "(" or "{": true when the list it stands in is a constructor's
    // initialiser list (": a(1), b{2}"), found by walking back over balanced brackets.
    const auto inInitialiserList = [&](size_t before) {
        int depth = 0;
        for (size_t i = before; i-- > 0;) {
            const char c = s[i];
            if (c == ')' || c == '}' || c == ']') ++depth;
            else if (c == '(' || c == '{' || c == '[') {
                if (depth == 0) return false;
                --depth;
            } else if (depth == 0 && c == ';') {
                return false;
            } else if (depth == 0 && c == ':') {
                if (i > 0 && s[i - 1] == ':') { --i; continue; }
                if (i + 1 < s.size() && s[i + 1] == ':') continue;
                // "cond ? a : b" would read as a list; a constructor's ":" follows its ")".
                const size_t p = skipBack(i);
                return p > 0 && s[p - 1] == ')';
            }
        }
        return false;
    };
    // True when what stands at `at` (an operand, or its member-access chain) begins a statement.
    const auto statementStart = [&](size_t at) {
        size_t p = skipBack(at);
        while (p > 0 && (s[p - 1] == '.' || (p >= 2 && s[p - 1] == '>' && s[p - 2] == '-'))) {
            p = skipBack(s[p - 1] == '.' ? p - 1 : p - 2);
            while (p > 0 && identChar(s[p - 1])) --p;
            p = skipBack(p);
        }
        return p == 0 || s[p - 1] == ';' || s[p - 1] == '{' || s[p - 1] == '}' || s[p - 1] == ')';
    };
    for (size_t i = 0; i < s.size();) {
        if (!(std::isalpha(static_cast<unsigned char>(s[i])) || s[i] == '_') || (i > 0 && identChar(s[i - 1]))) {
            ++i;
            continue;
        }
        size_t e = i;
        while (e < s.size() && identChar(s[e])) ++e;
        const size_t next = skipForward(e);
        const size_t prev = skipBack(i);
        const char after = next < s.size() ? s[next] : '\0';
        const char after2 = next + 1 < s.size() ? s[next + 1] : '\0';
        bool write = false;
        if (after == '=' && after2 != '=') write = true;  // assigned
        else if (std::strchr("+-*/%|&^", after) && after != '\0' && after2 == '=') write = true;  // compound
        else if ((after == '+' && after2 == '+') || (after == '-' && after2 == '-'))
            write = statementStart(i) && s[skipForward(next + 2)] == ';';  // "x++;", not "id = x++"
        else if (prev >= 2 && ((s[prev - 1] == '+' && s[prev - 2] == '+') || (s[prev - 1] == '-' && s[prev - 2] == '-')))
            write = after == ';' && statementStart(prev - 2);  // "++x;", not "id = ++x"
        else if ((after == '(' || after == '{') && prev > 0 && (s[prev - 1] == ',' || s[prev - 1] == ':') &&
                 !(prev >= 2 && s[prev - 1] == ':' && s[prev - 2] == ':'))
            write = inInitialiserList(prev - 1 + 1);
        if (!write) out.emplace_back(s.substr(i, e - i), i);
        i = e;
    }
    return out;
}
}  // namespace SourceDeclarations
