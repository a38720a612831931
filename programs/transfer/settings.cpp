#include "programs/transfer/settings.h"

#include "base/paths.h"
#include "base/strings.h"
#include "platform/registry.h"

#include <QtCore/QString>

namespace transfer::settings {

namespace {

constexpr const char *kDestination = "Specform\\Spec1Path";
constexpr const char *kServerUri = "ServerURI";
constexpr const char *kOperatorName = "OperatorName";
constexpr const char *kVoicePhone = "VoicePhone";
constexpr const char *kCaFile = "ReachbackCAFile";
constexpr const char *kLanguage = "LanguageDLL";

platform::Registry user() { return platform::Registry(platform::Registry::Hive::CurrentUser); }

std::string text(const std::string &key, const char *name)
{
    return user().readString(key, name).value_or(std::string());
}

std::string withoutTrailingSlash(std::string folder)
{
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return folder;
}

} // namespace

std::string transferKey()
{
    return "Software\\ostrova\\winQUMA32\\" + platform::installationSection();
}

std::string mainProgramKey()
{
    return "Software\\Vandrel\\winQUMA32\\" + platform::installationSection();
}

Reachback readReachback()
{
    const std::string key = transferKey();
    return {text(key, kServerUri), text(key, kOperatorName), text(key, kVoicePhone),
            text(key, kCaFile)};
}

bool writeReachback(const Reachback &v)
{
    platform::Registry r = user();
    const std::string key = transferKey();
    return r.writeString(key, kServerUri, v.serverUri) &&
           r.writeString(key, kOperatorName, v.operatorName) &&
           r.writeString(key, kVoicePhone, v.voicePhone);
}

std::string destination()
{
    const std::string stored = base::trim(text(transferKey(), kDestination));
    if (!stored.empty())
        return withoutTrailingSlash(base::toSlashes(stored));
    return withoutTrailingSlash(base::resolvePath(base::programDir() + "spectrum"));
}

bool writeDestination(const std::string &folder)
{
    return user().writeString(transferKey(), kDestination, withoutTrailingSlash(folder));
}

std::string languageModule()
{
    for (const std::string &key : {transferKey(), mainProgramKey()}) {
        const std::string name = base::trim(text(key, kLanguage));
        if (!name.empty())
            return name;
    }
    return {};
}

std::optional<QPoint> windowPlace(const std::string &form)
{
    const std::string key = transferKey();
    const std::optional<std::string> x = user().readString(key, form + "X");
    const std::optional<std::string> y = user().readString(key, form + "Y");
    bool okX = false, okY = false;
    const int px = x ? QString::fromStdString(*x).trimmed().toInt(&okX) : 0;
    const int py = y ? QString::fromStdString(*y).trimmed().toInt(&okY) : 0;
    if (!okX || !okY)
        return std::nullopt;
    return QPoint(px, py);
}

void writeWindowPlace(const std::string &form, QPoint place)
{
    platform::Registry r = user();
    const std::string key = transferKey();
    r.writeString(key, form + "X", std::to_string(place.x()));
    r.writeString(key, form + "Y", std::to_string(place.y()));
}

} // namespace transfer::settings
