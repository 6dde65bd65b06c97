#include "engine/Translate.h"

#include <clocale>
#include <cstdlib>
#include <libintl.h>
#include <unistd.h>

namespace tolvaran {

namespace {

constexpr const char* kDomain = "tolvaran";

bool MeansSourceLanguage(std::string_view locale) {
    return locale == "C" || locale == "POSIX" || locale.starts_with("C.");
}

// What the environment asks of the messages category, in POSIX's order.
std::string AskedMessagesLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return {};
}

} // namespace

std::string DefaultLocaleDir() {
    std::string exe(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= exe.size())
        return "/usr/share/locale";
    exe.resize(static_cast<std::size_t>(length));
    // PREFIX/bin/program -> PREFIX/share/locale
    const std::size_t program = exe.rfind('/');
    const std::size_t bin = program == 0 ? 0 : exe.rfind('/', program - 1);
    if (program == std::string::npos || bin == std::string::npos)
        return "/usr/share/locale";
    return exe.substr(0, bin) + "/share/locale";
}

void ChooseLanguage(const std::string& localeDir) {
    if (std::setlocale(LC_ALL, "") == nullptr) {
        // A locale the user asked for is not installed (a minimal Debian has C.UTF-8 alone):
        // each category keeps what is there and takes C.UTF-8 for the rest.
        std::setlocale(LC_ALL, "C.UTF-8");
        for (const int category : {LC_CTYPE, LC_NUMERIC, LC_TIME, LC_COLLATE, LC_MONETARY})
            std::setlocale(category, "");
        // Messages in a language whose locale is missing still come in that language: gettext
        // takes LANGUAGE, which it honours under C.UTF-8 (not under C), when the user has not
        // set it himself.
        const std::string asked = AskedMessagesLocale();
        const char* language = std::getenv("LANGUAGE");
        if (std::setlocale(LC_MESSAGES, "") == nullptr && !asked.empty() &&
            !MeansSourceLanguage(asked) && (language == nullptr || *language == '\0'))
            ::setenv("LANGUAGE", asked.c_str(), 1);
    }
    ::bindtextdomain(kDomain, localeDir.c_str());
    ::bind_textdomain_codeset(kDomain, "UTF-8");
    ::textdomain(kDomain);
}

std::string CatalogLanguage() {
    // A catalog's translation of the empty text is its header, which names its language.
    const std::string header = ::dgettext(kDomain, "");
    const std::string field = "\nLanguage: ";
    const std::size_t at = ("\n" + header).find(field);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + field.size() - 1;
    return header.substr(start, header.find('\n', start) - start);
}

const char* Tr(const char* german) {
    return ::dgettext(kDomain, german);
}

std::string TrN(const char* singular, const char* plural, unsigned long count) {
    return Filled(::dngettext(kDomain, singular, plural, count), std::to_string(count));
}

std::string TrN(const char* singular, const char* plural, unsigned long count,
                std::string_view shown) {
    return Filled(::dngettext(kDomain, singular, plural, count), shown);
}

std::string GroupedNumber(unsigned long long number) {
    std::string grouped = std::to_string(number);
    if (grouped.size() <= 3)
        return grouped;
    // TRANSLATORS: a number's digits grouped by thousands: %1 the digits before a group, %2 the
    // group of three ("157.286" for 157286). Only the sign between the two is to be given.
    const char* pattern = Tr("%1.%2");
    for (std::size_t at = grouped.size() - 3; at > 0; at = at > 3 ? at - 3 : 0)
        grouped = Filled(pattern, {grouped.substr(0, at), grouped.substr(at)});
    return grouped;
}

std::optional<std::string> TrIn(const char* context, const char* german) {
    // gettext keeps a context before its text, parted by EOT (as pgettext does).
    const std::string key = std::string(context) + '\004' + german;
    const char* found = ::dgettext(kDomain, key.c_str());
    if (found == key.c_str())
        return std::nullopt;
    return std::string(found);
}

std::string Filled(std::string text, std::string_view value) {
    for (std::size_t at = text.find("%1"); at != std::string::npos;
         at = text.find("%1", at + value.size()))
        text.replace(at, 2, value);
    return text;
}

std::string Filled(std::string_view text, std::initializer_list<std::string_view> values) {
    std::string filled;
    filled.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::size_t number = at + 1 < text.size() && text[at] == '%'
                                       ? static_cast<std::size_t>(text[at + 1] - '1')
                                       : values.size();
        if (number < values.size() && number < 9) {
            filled += values.begin()[number];
            ++at;
        } else {
            filled += text[at];
        }
    }
    return filled;
}

} // namespace tolvaran
