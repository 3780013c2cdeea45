#include "channel/SubordinateIds.h"

#include <QFile>

#include <pwd.h>

#include <string>
#include <vector>

UserId PersonOf(UserId id)
{
    // Read at each arrival: the file is small, and arrivals are bounded by the places.
    QFile file(QStringLiteral("/etc/subuid"));
    if (!file.open(QIODevice::ReadOnly))
        return id;
    const QByteArray text = file.read(1 << 20);
    const auto named = [](std::string_view name) -> std::optional<UserId> {
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        const std::string user(name);
        if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
            return std::nullopt;
        return found->pw_uid;
    };
    return SubordinateOwner(id, {text.constData(), std::size_t(text.size())}, named).value_or(id);
}
