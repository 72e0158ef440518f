// The functions the headers of the sources declare, class by class and namespace by namespace:
// a light reading of C++ declarations (comments and literals dropped, braces followed), enough to
// tell a declaration without a body from one with a body. Used with CodeReach by the tests that keep
// unreachable code out.
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace SourceDeclarations {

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

inline void scanScope(const std::string& s, size_t begin, size_t end, const std::string& scope, bool isClass,
                      const std::string& file, std::vector<Function>& out) {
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
                    scanScope(s, i + 1, close, scope.empty() ? m[1].str() : scope + "::" + m[1].str(), false, file, out);
                } else if (std::regex_search(decl, m, classHead) && decl.find("enum") == std::string::npos) {
                    scanScope(s, i + 1, close, scope.empty() ? m[2].str() : scope + "::" + m[2].str(), true, file, out);
                } else if (decl.find("enum") == std::string::npos && decl.find("extern") == std::string::npos) {
                    const std::string name = functionName(decl);
                    if (!name.empty() && decl.find("friend") == std::string::npos && decl.find("using") == std::string::npos)
                        out.push_back({scope, name, file, decl, true, false,
                                       decl.find("virtual") != std::string::npos || decl.find("override") != std::string::npos});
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
            }
            start = i + 1;
        }
    }
}

}  // namespace detail

// Every function declared in `text` (a header) at namespace or class level.
inline std::vector<Function> functions(const std::string& text, const std::string& file) {
    std::vector<Function> out;
    const std::string s = code(text);
    detail::scanScope(s, 0, s.size(), "", false, file, out);
    return out;
}

}  // namespace SourceDeclarations
