// Which functions of the application the running program can reach, read from its compiled objects
// (the area libraries and main's object): every relocation is an edge from the function that holds
// it to the symbol it names, and a walk from `main` and the static initialisers marks what the
// program can call. Virtual functions count as reached through their vtables and slots through the
// meta-object code, so only plain calls decide. Used by the tests that keep unreachable code out.
#pragma once

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace CodeReach {

inline std::string demangle(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : name;
}

class Graph {
public:
    struct Unreached {
        std::string mangled;
        std::string name;  // demangled
        bool strong = false;
        std::string object;
    };

    // Reads one archive (every ELF member) or one relocatable object. False when unreadable. The
    // objects of a `caller` (the tests) count as reached whole: every symbol they name is reached.
    bool add(const std::string& path, bool caller = false) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        auto bytes = std::make_shared<std::vector<char>>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const std::vector<char>& b = *bytes;
        if (b.size() >= 8 && std::memcmp(b.data(), "!<arch>\n", 8) == 0) {
            size_t at = 8;
            int member = 0;
            while (at + 60 <= b.size()) {
                const size_t size = std::strtoull(std::string(b.data() + at + 48, 10).c_str(), nullptr, 10);
                const size_t data = at + 60;
                if (data + size > b.size()) return false;
                if (size >= 4 && std::memcmp(b.data() + data, ELFMAG, SELFMAG) == 0) {
                    // A member starts at any even offset: its ELF structures are read from an aligned copy.
                    std::vector<uint64_t> aligned((size + 7) / 8);
                    std::memcpy(aligned.data(), b.data() + data, size);
                    if (!addObject(reinterpret_cast<const char*>(aligned.data()), size, path + "[" + std::to_string(member) + "]", caller))
                        return false;
                }
                at = data + size + (size & 1);
                ++member;
            }
            return true;
        }
        return addObject(b.data(), b.size(), path, caller);
    }

    // Marks everything the program reaches from `main` and the static initialisers; with
    // `fromCallers`, also what the callers' objects (the tests) name and what that reaches.
    void walk(bool fromCallers = true) {
        std::vector<int> work;
        const auto reach = [&](int n) {
            if (n >= 0 && !nodes_[n].reached) {
                nodes_[n].reached = true;
                work.push_back(n);
            }
        };
        if (auto m = globals_.find("main"); m != globals_.end()) reach(m->second);
        if (fromCallers)
            for (int n : calledByCallers_) reach(n);
        for (const Section& s : sections_)
            if (s.root) {
                reach(s.anon);
                for (const Entry& e : s.entries) reach(e.node);
            }
        while (!work.empty()) {
            const int n = work.back();
            work.pop_back();
            for (int to : nodes_[n].edges) reach(to);
            for (const Def& d : nodes_[n].defs) {
                Section& s = sections_[d.section];
                // The assembler resolves calls to file-local functions in the same section without a
                // relocation: once code of a section runs, its local functions count as reached.
                if (s.exec && !s.touched) {
                    s.touched = true;
                    for (int local : s.localFunctions) reach(local);
                }
                for (const Entry& e : s.entries)  // aliases of the same code
                    if (e.start == d.start) reach(e.node);
            }
        }
    }

    // Functions with external linkage defined in the objects that the walk did not reach.
    std::vector<Unreached> unreached() const {
        std::vector<Unreached> out;
        for (const Node& n : nodes_) {
            if (n.reached || !n.global || !n.function || n.defs.empty()) continue;
            out.push_back({n.name, demangle(n.name), n.strong, sections_[n.defs.front().section].object});
        }
        return out;
    }

    // True when a caller's object (a test) names the symbol.
    bool namedByCallers(const std::string& mangled) const {
        if (namedByCallers_.empty())
            for (int n : calledByCallers_) namedByCallers_.insert(nodes_[n].name);
        return namedByCallers_.count(mangled) > 0;
    }

    // Demangled names of the functions the objects define (only those with a strong definition
    // when `strongOnly`).
    std::set<std::string> definedFunctions(bool strongOnly = false) const {
        std::set<std::string> out;
        for (const Node& n : nodes_)
            if (n.function && !n.defs.empty() && (n.strong || !strongOnly)) out.insert(demangle(n.name));
        return out;
    }

    static std::string withoutParameters(const std::string& name) {
        // The parameter list is the last top-level parenthesis group; cut before it.
        int depth = 0;
        for (size_t i = name.size(); i-- > 0;) {
            const char c = name[i];
            if (c == ')') ++depth;
            else if (c == '(' && --depth == 0) {
                if (name.compare(0, 9, "operator(") == 0 || (i >= 8 && name.compare(i - 8, 8, "operator") == 0)) continue;
                return name.substr(0, i);
            }
        }
        return name;
    }

private:
    struct Def {
        int section;
        uint64_t start;
    };
    struct Node {
        std::string name;
        bool global = false;
        bool function = false;
        bool strong = false;
        bool reached = false;
        std::vector<int> edges;
        std::vector<Def> defs;
    };
    struct Entry {
        uint64_t start, end;
        int node;
    };
    struct Section {
        std::string object;
        bool exec = false;
        bool root = false;
        bool touched = false;
        int anon = -1;
        std::vector<Entry> entries;  // sorted by start
        std::vector<int> localFunctions;
    };

    int newNode(std::string name) {
        nodes_.push_back({});
        nodes_.back().name = std::move(name);
        return int(nodes_.size()) - 1;
    }
    int globalNode(const std::string& name) {
        auto [it, fresh] = globals_.try_emplace(name, -1);
        if (fresh) {
            it->second = newNode(name);
            nodes_[it->second].global = true;
        }
        return it->second;
    }

    // The nodes whose code or data covers `offset` of section `s` (aliases included).
    void covering(const Section& s, uint64_t offset, std::vector<int>& out) const {
        auto it = std::upper_bound(s.entries.begin(), s.entries.end(), offset,
                                   [](uint64_t o, const Entry& e) { return o < e.start; });
        // Functions do not overlap; aliases share a start. A few entries back cover every case.
        for (int seen = 0; it != s.entries.begin() && seen < 8; ++seen) {
            --it;
            if (offset < it->end) out.push_back(it->node);
        }
    }

    static bool pcRelative(uint32_t type) {
        return type == R_X86_64_PC32 || type == R_X86_64_PLT32 || type == R_X86_64_GOTPCREL ||
               type == R_X86_64_GOTPCRELX || type == R_X86_64_REX_GOTPCRELX || type == R_X86_64_PC64;
    }

    bool addObject(const char* base, size_t size, const std::string& where, bool caller) {
        if (size < sizeof(Elf64_Ehdr)) return false;
        const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
        if (eh->e_ident[EI_CLASS] != ELFCLASS64 || eh->e_type != ET_REL || eh->e_shoff + eh->e_shnum * sizeof(Elf64_Shdr) > size)
            return false;
        const auto* sh = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
        const char* shstr = base + sh[eh->e_shstrndx].sh_offset;
        if (caller) {
            for (int i = 0; i < eh->e_shnum; ++i) {
                if (sh[i].sh_type != SHT_SYMTAB) continue;
                const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + sh[i].sh_offset);
                const char* strtab = base + sh[sh[i].sh_link].sh_offset;
                for (size_t k = 1; k < sh[i].sh_size / sizeof(Elf64_Sym); ++k) {
                    const int bind = ELF64_ST_BIND(syms[k].st_info);
                    if (bind == STB_GLOBAL || bind == STB_WEAK || bind == STB_GNU_UNIQUE)
                        calledByCallers_.push_back(globalNode(strtab + syms[k].st_name));
                }
            }
            return true;
        }
        const int first = int(sections_.size());
        int symtab = -1;
        for (int i = 0; i < eh->e_shnum; ++i) {
            Section s;
            s.object = where;
            const std::string name = shstr + sh[i].sh_name;
            s.exec = (sh[i].sh_flags & SHF_EXECINSTR) != 0;
            for (const char* prefix : {".init_array", ".ctors", ".preinit_array", ".fini_array", ".dtors"})
                if (name.rfind(prefix, 0) == 0) s.root = true;
            s.anon = newNode(where + ":" + name);
            sections_.push_back(std::move(s));
            if (sh[i].sh_type == SHT_SYMTAB) symtab = i;
        }
        if (symtab < 0) return true;
        const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + sh[symtab].sh_offset);
        const size_t symCount = sh[symtab].sh_size / sizeof(Elf64_Sym);
        const char* strtab = base + sh[sh[symtab].sh_link].sh_offset;
        std::vector<int> symNode(symCount, -1);
        for (size_t i = 1; i < symCount; ++i) {
            const Elf64_Sym& sym = syms[i];
            const int type = ELF64_ST_TYPE(sym.st_info), bind = ELF64_ST_BIND(sym.st_info);
            const bool defined = sym.st_shndx != SHN_UNDEF && sym.st_shndx < SHN_LORESERVE;
            if (bind == STB_GLOBAL || bind == STB_WEAK || bind == STB_GNU_UNIQUE) {
                const int n = globalNode(strtab + sym.st_name);
                symNode[i] = n;
                if (!defined) continue;
                Node& node = nodes_[n];
                node.function = node.function || type == STT_FUNC || type == STT_GNU_IFUNC;
                node.strong = node.strong || bind == STB_GLOBAL;
                node.defs.push_back({first + sym.st_shndx, sym.st_value});
                sections_[first + sym.st_shndx].entries.push_back({sym.st_value, sym.st_value + std::max<uint64_t>(sym.st_size, 1), n});
            } else if (defined && (type == STT_FUNC || type == STT_OBJECT)) {
                const int n = newNode(strtab + sym.st_name);
                nodes_[n].function = type == STT_FUNC;
                nodes_[n].defs.push_back({first + sym.st_shndx, sym.st_value});
                symNode[i] = n;
                Section& s = sections_[first + sym.st_shndx];
                s.entries.push_back({sym.st_value, sym.st_value + std::max<uint64_t>(sym.st_size, 1), n});
                if (type == STT_FUNC) s.localFunctions.push_back(n);
            }
        }
        for (int i = 0; i < eh->e_shnum; ++i) {
            auto& e = sections_[first + i].entries;
            std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.start < b.start; });
        }
        std::vector<int> from, to;
        for (int i = 0; i < eh->e_shnum; ++i) {
            if (sh[i].sh_type != SHT_RELA || int(sh[i].sh_link) != symtab) continue;
            const int target = int(sh[i].sh_info);
            const std::string targetName = shstr + sh[target].sh_name;
            bool skip = false;
            for (const char* prefix : {".eh_frame", ".debug", ".note", ".comment", ".gcc_except_table"})
                if (targetName.rfind(prefix, 0) == 0) skip = true;
            if (skip) continue;
            const Section& source = sections_[first + target];
            const auto* rel = reinterpret_cast<const Elf64_Rela*>(base + sh[i].sh_offset);
            for (size_t r = 0; r < sh[i].sh_size / sizeof(Elf64_Rela); ++r) {
                const size_t symIndex = ELF64_R_SYM(rel[r].r_info);
                if (symIndex == 0 || symIndex >= symCount) continue;
                from.clear();
                covering(source, rel[r].r_offset, from);
                if (from.empty()) from.push_back(source.anon);
                to.clear();
                const Elf64_Sym& sym = syms[symIndex];
                if (symNode[symIndex] >= 0) {
                    to.push_back(symNode[symIndex]);
                } else if (sym.st_shndx != SHN_UNDEF && sym.st_shndx < SHN_LORESERVE) {
                    // A section symbol (or a local label) plus an offset: whatever lies there.
                    const Section& ts = sections_[first + sym.st_shndx];
                    const int64_t at = int64_t(sym.st_value) + rel[r].r_addend;
                    if (pcRelative(ELF64_R_TYPE(rel[r].r_info)))
                        for (int extra = 4; extra <= 12 && to.empty(); ++extra) covering(ts, uint64_t(at + extra), to);
                    else
                        covering(ts, uint64_t(at), to);
                    if (to.empty()) to.push_back(ts.anon);
                }
                for (int f : from)
                    for (int t : to) nodes_[f].edges.push_back(t);
            }
        }
        return true;
    }

    std::vector<Node> nodes_;
    std::vector<Section> sections_;
    std::unordered_map<std::string, int> globals_;
    std::vector<int> calledByCallers_;
    mutable std::set<std::string> namedByCallers_;
};

}  // namespace CodeReach
