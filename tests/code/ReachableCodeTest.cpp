// Code the running application cannot reach is code nobody tests as a user meets it: a function
// that only dead code calls, a member declared and never written, a helper whose only caller went
// away. These checks read the compiled application (the area libraries and main's object) and the
// headers of the sources, across every type, not only the services.
#include "CodeReach.h"

#include "SourceDeclarations.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <map>
#include <regex>
#include <set>

namespace {

// Code that nothing calls yet and that is kept on purpose: a screen the window shows only as
// "coming soon", the headless model of hardware this platform lacks, and operations, constants and
// raw values the behaviour is written against that the window does not use yet.
bool keptUnreached(const std::string& qualified) {
    static const std::vector<std::string> prefixes{
        "Tether",            // camera tethering, behind its "coming soon" card
        "TouchBarProvider",  // no touch bar here; its model stays
    };
    static const std::set<std::string> names{
        "AdjustmentPanelState::shared", "AdjustmentPanelState::setExpanded", "AdjustmentPanelState::expandedChanged",
        "AppTheme::correctedBadge", "AppTheme::toolbarButtonBg",
        "FolderLoader::cleanupZipTemp",
        "KorvanelFileDialog::openPanel",
        "MainQueue::async",  // the cancellable work-item form beside the plain function
        "MemoryGuardService::physicalRamGB", "MemoryGuardService::softTargetMB", "MemoryGuardService::warningMB",
        "MemoryGuardService::emergencyMB",
        "PerspectiveCorrectionService::detectFaces",
        "PhotoPreviewView::correctThumbnailOrientationIfNeeded",
        "allCases",  // the case lists of the enumerations
        "RenameTypes::componentFromRaw", "RenameTypes::dateFormatFromRaw", "RenameTypes::separatorFromRaw",
        "RenameTypes::targetFromRaw", "RenameTypes::label",
        "SemanticSearchService::indexTotal",
        "ThumbnailLoader::generation",
        "VideoMetadataRules::fourCC",
    };
    for (const std::string& p : prefixes)
        if (qualified.rfind(p, 0) == 0) return true;
    return names.count(qualified) > 0;
}

// The names of a list kept beside these tests (one qualified name a line, "#" comments).
std::set<std::string> listFile(const char* name) {
    std::set<std::string> out;
    QFile f(QStringLiteral(KORVANEL_TESTS_DIR "/code/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << name;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QByteArray line = raw.left(raw.indexOf('#') < 0 ? raw.size() : raw.indexOf('#')).trimmed();
        if (!line.isEmpty()) out.insert(line.toStdString());
    }
    return out;
}

// A way in made for the tests: a seam named for them, or a wait for the background work to settle.
bool testSeam(const std::string& qualified) {
    return qualified.find("ForTesting") != std::string::npos || qualified.find("::waitFor") != std::string::npos;
}

std::string topScope(const std::string& demangled) {
    size_t i = 0;
    while (i < demangled.size() && (std::isalnum(static_cast<unsigned char>(demangled[i])) || demangled[i] == '_')) ++i;
    return demangled.substr(0, i);
}

// The qualified name without return type, template arguments and parameters ("A::B::f").
std::string qualifiedName(const std::string& demangled) {
    std::string s = CodeReach::Graph::withoutParameters(demangled);
    std::string out;
    int depth = 0;
    for (char c : s) {
        if (c == '<') ++depth;
        else if (c == '>') --depth;
        else if (depth == 0) out += c;
    }
    const size_t space = out.rfind(' ');
    return space == std::string::npos ? out : out.substr(space + 1);
}

struct Product {
    CodeReach::Graph graph;
    std::map<std::string, std::string> headers;  // relative path -> text
    std::map<std::string, std::string> sources;  // every .h and .cpp, comments and literals blanked
    std::vector<std::string> testSources;        // the tests' .h and .cpp, likewise
};

const Product& product() {
    static const Product* p = [] {
        auto* out = new Product;
        QFile list(QStringLiteral(KORVANEL_OBJECT_LIST));
        EXPECT_TRUE(list.open(QIODevice::ReadOnly)) << KORVANEL_OBJECT_LIST;
        int products = 0;
        for (const QByteArray& line : list.readAll().split('\n')) {
            const int space = line.indexOf(' ');
            if (space < 0) continue;
            const bool caller = line.left(space) == "caller";
            products += caller ? 0 : 1;
            EXPECT_TRUE(out->graph.add(line.mid(space + 1).toStdString(), caller)) << line.toStdString();
        }
        EXPECT_GT(products, 20);
        out->graph.walk(/*fromCallers=*/false);
        const QDir src(QStringLiteral(KORVANEL_SOURCE_DIR));
        QDirIterator it(src.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly)) continue;
            const std::string text = f.readAll().toStdString();
            const std::string rel = src.relativeFilePath(f.fileName()).toStdString();
            if (rel.size() > 2 && rel.compare(rel.size() - 2, 2, ".h") == 0) out->headers[rel] = text;
            out->sources[rel] = SourceDeclarations::code(text);
        }
        const QDir tests(QStringLiteral(KORVANEL_TESTS_DIR));
        QDirIterator t(tests.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (t.hasNext()) {
            QFile f(t.next());
            if (f.open(QIODevice::ReadOnly)) out->testSources.push_back(SourceDeclarations::code(f.readAll().toStdString()));
        }
        return out;
    }();
    return *p;
}

void countIdentifiers(const std::string& text, std::map<std::string, int>& uses) {
    for (size_t i = 0; i < text.size();) {
        if (std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == '_') {
            size_t e = i;
            while (e < text.size() && (std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '_')) ++e;
            ++uses[text.substr(i, e - i)];
            i = e;
        } else {
            ++i;
        }
    }
}

std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += "\n  " + n;
    return out;
}

}  // namespace

// A function of the application that main does not reach through its calls: dead, or called by
// tests alone (then the tests prove something no photographer can reach). Callers that are dead
// themselves do not count.
TEST(ReachableCode, EveryFunctionHasALiveCaller) {
    const Product& p = product();
    // The application's own types and namespaces: those that define a function of their own.
    std::set<std::string> scopes;
    for (const std::string& name : p.graph.definedFunctions(true)) scopes.insert(topScope(name));
    // Functions only tests reach (or only functions only tests call) that were there before this
    // check: each one is made reachable or removed, and leaves the list then.
    const std::set<std::string> known = listFile("TestOnlyFunctions.txt");
    std::set<std::string> stillTestOnly;
    std::vector<std::string> dead, testsOnly;
    for (const auto& u : p.graph.unreached()) {
        const std::string& n = u.name;
        if (n == u.mangled && !u.strong) continue;  // not C++ (a library's weak hook)
        if (n.find("{lambda") != std::string::npos || n.find("thunk to") != std::string::npos) continue;
        if (n.find("::qt_") != std::string::npos || n.find("::metaObject() const") != std::string::npos) continue;
        if (n.find("::~") != std::string::npos) continue;  // shared instances live until the process ends
        const std::string top = topScope(n);
        if (!u.strong && (!scopes.count(top) || top == "std" || top == "__gnu_cxx")) continue;  // a library's template
        const std::string q = qualifiedName(n);
        if (keptUnreached(q)) continue;
        if (known.count(q)) stillTestOnly.insert(q);
        else if (!p.graph.namedByCallers(u.mangled)) dead.push_back(n);
        else if (!testSeam(q)) testsOnly.push_back(n);
    }
    std::vector<std::string> stale;
    for (const std::string& q : known)
        if (!stillTestOnly.count(q)) stale.push_back(q);
    for (auto* list : {&dead, &testsOnly}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    EXPECT_TRUE(dead.empty()) << dead.size() << " functions without a live caller:" << listed(dead);
    EXPECT_TRUE(testsOnly.empty()) << testsOnly.size() << " functions only tests call:" << listed(testsOnly);
    EXPECT_TRUE(stale.empty()) << stale.size() << " names of TestOnlyFunctions.txt the application reaches now, or gone:"
                               << listed(stale);
}

// A function a header declares without a body must be defined somewhere: in the objects, or in the
// sources as "Scope::name" (a template or an inline definition outside its class).
TEST(ReachableCode, EveryDeclaredFunctionIsDefined) {
    const Product& p = product();
    std::set<std::string> defined;
    for (const std::string& name : p.graph.definedFunctions()) defined.insert(qualifiedName(name));
    std::set<std::string> bodies;
    std::vector<SourceDeclarations::Function> declared;
    for (const auto& [file, text] : p.headers)
        for (const auto& f : SourceDeclarations::functions(text, file)) {
            if (f.hasBody) bodies.insert(f.scope + "::" + f.name);
            else declared.push_back(f);
        }
    ASSERT_GT(declared.size(), 1000u);
    std::vector<std::string> missing;
    for (const auto& f : declared) {
        if (f.signal) continue;  // written by the meta-object compiler
        const std::string q = f.scope.empty() ? f.name : f.scope + "::" + f.name;
        if (defined.count(q) || bodies.count(f.scope + "::" + f.name)) continue;
        // Written out of its class in a header or a source: "Inner::name(" or "Inner<T>::name(".
        const std::string inner = f.scope.substr(f.scope.rfind(':') == std::string::npos ? 0 : f.scope.rfind(':') + 1);
        const QRegularExpression written(QStringLiteral("\\b%1(<[^;{]*>)?::%2\\s*\\(")
                                             .arg(QString::fromStdString(inner), QRegularExpression::escape(QString::fromStdString(f.name))));
        bool found = false;
        for (auto it = p.sources.begin(); it != p.sources.end() && !found; ++it)
            found = !inner.empty() && it->second.find(inner) != std::string::npos &&
                    written.match(QString::fromStdString(it->second)).hasMatch();
        if (!found) missing.push_back(q + "  (" + f.file + ")");
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " functions declared and never defined:" << listed(missing);
}

// A function written in its class (inline) that no other line of the sources or the tests names: the
// compiler never emits it, so the objects cannot tell; its name is the only trace.
TEST(ReachableCode, EveryInlineFunctionIsNamedElsewhere) {
    const Product& p = product();
    std::map<std::string, int> uses;  // identifier -> occurrences across the sources
    for (const auto& [file, text] : p.sources) countIdentifiers(text, uses);
    for (const std::string& text : p.testSources) countIdentifiers(text, uses);
    std::vector<std::string> unnamed;
    for (const auto& [file, text] : p.headers)
        for (const auto& f : SourceDeclarations::functions(text, file)) {
            if (!f.hasBody || f.isVirtual || f.name.empty() || f.name[0] == '~') continue;
            const std::string inner = f.scope.substr(f.scope.rfind(':') == std::string::npos ? 0 : f.scope.rfind(':') + 1);
            if (f.name == inner) continue;  // a constructor
            // A child widget handed out for the tests that drive the window ("QPushButton* x() const").
            static const std::regex widgetAccessor(R"(^\s*(const\s+)?[\w:<>]+\s*\*\s*\w+\s*\(\s*\)\s*const\s*$)");
            if (std::regex_search(f.text, widgetAccessor)) continue;
            const std::string q = f.scope.empty() ? f.name : f.scope + "::" + f.name;
            if (uses[f.name] <= 1 && !keptUnreached(q)) unnamed.push_back(q + "  (" + f.file + ")");
        }
    EXPECT_TRUE(unnamed.empty()) << unnamed.size() << " inline functions no other line names:" << listed(unnamed);
}

// A data member the application never reads: written, perhaps, and shown nowhere, decided on by
// nothing. Read by name: any read of an identifier anywhere in the sources counts for every member
// of that name; assignments, increments, constructor initialisers and designated initialisers do
// not. Members of a class compared whole (a defaulted operator==) are read by the comparison.
TEST(ReachableCode, EveryDataMemberIsRead) {
    const Product& p = product();
    std::map<std::string, std::vector<SourceDeclarations::Member>> byName;
    std::set<std::string> comparedWhole;
    for (const auto& [file, text] : p.headers) {
        for (const auto& m : SourceDeclarations::members(text, file)) byName[m.name].push_back(m);
        for (const auto& scope : SourceDeclarations::comparedWhole(text)) comparedWhole.insert(scope);
    }
    ASSERT_GT(byName.size(), 500u);
    std::set<std::string> read;
    for (const auto& [file, text] : p.sources)
        for (const auto& [name, at] : SourceDeclarations::reads(text)) {
            if (!byName.count(name)) continue;
            const auto& decls = byName[name];
            const bool declaration = std::any_of(decls.begin(), decls.end(), [&, &at = at](const auto& m) {
                return m.file == file && m.offset == at;
            });
            if (!declaration) read.insert(name);
        }
    // Members nothing read when this check came: each is read or removed, and leaves the list then.
    const std::set<std::string> known = listFile("UnreadMembers.txt");
    std::set<std::string> stillUnread;
    std::vector<std::string> unread;
    for (const auto& [name, decls] : byName) {
        if (read.count(name)) continue;
        for (const auto& m : decls) {
            const std::string q = m.scope + "::" + m.name;
            if (comparedWhole.count(m.scope)) continue;
            if (known.count(q)) stillUnread.insert(q);
            else unread.push_back(q + "  (" + m.file + ")");
        }
    }
    std::vector<std::string> stale;
    for (const std::string& q : known)
        if (!stillUnread.count(q)) stale.push_back(q);
    EXPECT_TRUE(unread.empty()) << unread.size() << " data members nothing reads:" << listed(unread);
    EXPECT_TRUE(stale.empty()) << stale.size() << " names of UnreadMembers.txt read now, or gone:" << listed(stale);
}
