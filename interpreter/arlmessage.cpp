#include "interpreter/arlmessage.h"

#include "base/numtext.h"
#include "base/strings.h"

namespace kordel::arl {

std::string name(std::string_view message)
{
    return std::string(base::trimmed(message.substr(0, message.find('@'))));
}

std::optional<std::string> value(std::string_view message, std::string_view key)
{
    size_t at = message.find('@');
    while (at != std::string_view::npos) {
        const size_t start = at + 1;
        const size_t end = std::min(message.find('@', start), message.size());
        const std::string_view field = message.substr(start, end - start);
        const size_t eq = field.find('=');
        if (eq != std::string_view::npos && base::trimmed(field.substr(0, eq)) == key) {
            std::string v;
            for (char c : field.substr(eq + 1))
                if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                    v += c;
            v.resize(std::min(v.size(), kValueMax));
            return v;
        }
        at = end < message.size() ? end : std::string_view::npos;
    }
    return std::nullopt;
}

std::string number9(double v)
{
    std::string s = base::formatExpDigits(v, 3);
    if (s.size() < 9)
        s.insert(0, 9 - s.size(), ' ');
    return s;
}

} // namespace kordel::arl
