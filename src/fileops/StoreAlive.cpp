#include "fileops/StoreAlive.h"

#include <QObject>

namespace {

// A child of the owner: destroyed with it, it clears the flag.
class AliveHolder final : public QObject {
public:
    explicit AliveHolder(QObject* owner) : QObject(owner) { setObjectName(QStringLiteral("korvanel.fileops.alive")); }
    ~AliveHolder() override { flag->store(false); }
    const std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace

std::shared_ptr<const std::atomic<bool>> storeAliveFlag(QObject& owner) {
    for (QObject* child : owner.children())
        if (auto* holder = dynamic_cast<AliveHolder*>(child)) return holder->flag;
    return (new AliveHolder(&owner))->flag;
}
