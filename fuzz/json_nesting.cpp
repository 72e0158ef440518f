// The nesting check that keeps files nested too deep for the JSON readers from being read: for any
// text the readers accept, it passes exactly at the depth of the value they build.
#include "FuzzSupport.h"
#include "platform/DataFile.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace {

// Arrays and objects in the deepest chain, without recursion.
int depthOf(const nlohmann::json& root) {
    int deepest = 0;
    std::vector<std::pair<const nlohmann::json*, int>> todo{{&root, 0}};
    while (!todo.empty()) {
        const auto [value, above] = todo.back();
        todo.pop_back();
        if (!value->is_structured()) continue;
        deepest = std::max(deepest, above + 1);
        for (const nlohmann::json& child : *value) todo.emplace_back(&child, above + 1);
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::isolate();
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    DataFile::jsonNestingWithin(bytes);
    if (size > 65536) return 0;
    const nlohmann::json value = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded()) return 0;
    const int depth = depthOf(value);
    // (The readers stop at a zero byte; the check reads on, which can only refuse more.)
    if (!bytes.contains('\0') && !DataFile::jsonNestingWithin(bytes, depth))
        FuzzSupport::fail("refused at its own depth %d", depth);
    if (depth > 0 && DataFile::jsonNestingWithin(bytes, depth - 1)) FuzzSupport::fail("passed above its depth %d", depth);
    return 0;
}
