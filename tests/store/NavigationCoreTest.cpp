#include "store/NavigationCore.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

struct Fixture {
    QList<PhotoItem> photos;
    QHash<QUuid, int> index;
    explicit Fixture(int count) {
        for (int i = 0; i < count; ++i) {
            PhotoItem item;
            item.jpgURL = QStringLiteral("/shoot/IMG_%1.JPG").arg(i);
            if (i == 0 && count > 2) {
                item.isFolder = true;
                item.isParentFolder = true;
            } else if (i == 1 && count > 2) {
                item.isFolder = true;
            }
            index.insert(item.id, i);
            photos.append(item);
        }
    }
    QUuid id(int i) const { return photos.at(i).id; }
    QSet<QUuid> ids(std::initializer_list<int> positions) const {
        QSet<QUuid> out;
        for (int p : positions) out.insert(id(p));
        return out;
    }
};

struct Case {
    const char* name;
    int count;
    std::optional<int> focus;  // -1 = an id that is not in the index
    std::vector<int> selection;
    std::optional<int> anchor;
    qint64 offset;
    bool shift;
    bool cmd;
    // expectation; moved == false means no result
    bool moved;
    int target;
    std::vector<int> expectedSelection;
    std::optional<int> expectedAnchor;
    const char* symbol;
};

const Case kCases[] = {
    {"empty list", 0, std::nullopt, {}, std::nullopt, 1, false, false, false, 0, {}, std::nullopt, ""},
    {"empty list with shift", 0, std::nullopt, {}, 3, -1, true, true, false, 0, {}, std::nullopt, ""},
    {"no focus goes to first", 5, std::nullopt, {}, std::nullopt, -1, false, false, true, 0, {0}, std::nullopt, "\u2190"},
    {"no focus ignores shift", 5, std::nullopt, {2, 3}, 4, 3, true, false, true, 0, {0}, std::nullopt, "\u2193"},
    {"no focus ignores cmd", 5, std::nullopt, {2, 3}, std::nullopt, 1, false, true, true, 0, {0}, std::nullopt, "\u2192"},
    {"focus filtered out", 5, -1, {}, std::nullopt, -1, false, false, true, 0, {0}, std::nullopt, "\u2190"},
    {"left from first", 10, 0, {0}, std::nullopt, -1, false, false, false, 0, {}, std::nullopt, ""},
    {"right from last", 10, 9, {9}, std::nullopt, 1, false, false, false, 0, {}, std::nullopt, ""},
    {"up from first row", 10, 2, {2}, std::nullopt, -4, false, false, false, 0, {}, std::nullopt, ""},
    {"plain step by a row", 10, 2, {2, 5}, std::nullopt, 4, false, false, true, 6, {6}, std::nullopt, "\u2193"},
    {"shift first step fixes anchor", 10, 3, {3}, std::nullopt, 1, true, false, true, 4, {3, 4}, 3, "\u2192"},
    {"shift back to anchor", 10, 4, {3, 4}, 3, -1, true, false, true, 3, {3}, 3, "\u2190"},
    {"shift past anchor", 10, 3, {3}, 3, -1, true, false, true, 2, {2, 3}, 3, "\u2190"},
    {"shift drops old selection", 10, 5, {0, 5}, std::nullopt, 1, true, false, true, 6, {5, 6}, 5, "\u2192"},
    {"shift with cmd acts as shift", 10, 5, {0, 5}, std::nullopt, 1, true, true, true, 6, {5, 6}, 5, "\u2192"},
    {"cmd adds target", 10, 4, {1, 4}, std::nullopt, 1, false, true, true, 5, {1, 4, 5}, std::nullopt, "\u2192"},
    {"cmd onto selected keeps set", 10, 4, {1, 4, 5}, 2, 1, false, true, true, 5, {1, 4, 5}, std::nullopt, "\u2192"},
    {"offset zero refocuses", 10, 4, {4, 7}, std::nullopt, 0, false, false, true, 4, {4}, std::nullopt, "\u2191"},
    {"anchor beyond end", 10, 2, {2}, 40, 1, true, false, true, 3, {3, 4, 5, 6, 7, 8, 9}, 40, "\u2192"},
    {"folders are navigated", 10, 2, {2}, std::nullopt, -2, true, false, true, 0, {0, 1, 2}, 2, "\u2191"},
    {"huge offset does not wrap", 10, 5, {5}, std::nullopt, std::numeric_limits<qint64>::max(), false, false, false, 0, {}, std::nullopt, ""},
};

}  // namespace

class NavigationTable : public ::testing::TestWithParam<Case> {};

TEST_P(NavigationTable, Step) {
    const Case& c = GetParam();
    Fixture f(c.count);
    NavigationCore::MoveRequest request;
    request.photos = f.photos;
    request.filteredIndex = f.index;
    if (c.focus) request.currentID = *c.focus < 0 ? QUuid::createUuid() : f.id(*c.focus);
    for (int p : c.selection) request.currentSelection.insert(f.id(p));
    request.shiftAnchorIndex = c.anchor;
    request.offset = c.offset;
    request.shiftKey = c.shift;
    request.cmdKey = c.cmd;

    const auto result = NavigationCore::move(request);
    ASSERT_EQ(result.has_value(), c.moved);
    if (!c.moved) return;
    EXPECT_EQ(result->targetIndex, c.target);
    EXPECT_EQ(result->focusedID, f.id(c.target));
    QSet<QUuid> expected;
    for (int p : c.expectedSelection) expected.insert(f.id(p));
    EXPECT_EQ(result->selection, expected);
    EXPECT_EQ(result->shiftAnchorIndex, c.expectedAnchor);
    EXPECT_EQ(result->directionSymbol, QString::fromUtf8(c.symbol));
}

INSTANTIATE_TEST_SUITE_P(Cases, NavigationTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(NavigationCore, DirectionSymbols) {
    EXPECT_EQ(NavigationCore::directionSymbol(-1), QStringLiteral("\u2190"));
    EXPECT_EQ(NavigationCore::directionSymbol(1), QStringLiteral("\u2192"));
    EXPECT_EQ(NavigationCore::directionSymbol(0), QStringLiteral("\u2191"));
    EXPECT_EQ(NavigationCore::directionSymbol(-7), QStringLiteral("\u2191"));
    EXPECT_EQ(NavigationCore::directionSymbol(2), QStringLiteral("\u2193"));
    EXPECT_EQ(NavigationCore::directionSymbol(1).toUtf8().size(), 3);
}
