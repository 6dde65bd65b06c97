#pragma once
// The program's texts in the user's language, through GNU gettext (text domain "tolvaran").
// German is the source language: a text is marked where it is written, in German, and a catalog
// (po/LANG.po) gives it in another language. With no catalog for the asked language, and under
// the C or POSIX locale, every text stays exactly the German one.
//
//     Tr("Quell-Datei wählen")                  one text
//     TrN("1 Datei", "%1 Dateien", count)       a text with a number, in the language's plural
//     Filled(Tr("Ziel: %1"), name)              a value put into a translated text

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tolvaran {

// The catalogs' folder beside the running program: PREFIX/share/locale for PREFIX/bin/program,
// so an installed program (/usr/bin) and one in the build folder find theirs alike.
std::string DefaultLocaleDir();

// Takes the language from the environment, in gettext's order: LANGUAGE (a list, "fr:en"), then
// LC_ALL, LC_MESSAGES, LANG; "C" and "POSIX" mean the German source. Call once at the start,
// before the first text, with the folder that holds LANG/LC_MESSAGES/tolvaran.mo.
void ChooseLanguage(const std::string& localeDir);

// The language of the catalog in use ("en"), empty when the texts are the German source.
std::string CatalogLanguage();

// `german` in the chosen language, or `german` itself.
const char* Tr(const char* german);

// Marks `german` for the catalog where it stands in a constant table; Tr translates it where it
// is shown.
constexpr const char* TrLater(const char* german) {
    return german;
}

// A text with a number: `singular` or `plural` (German: 1 or any other number) in the chosen
// language and its plural rule, with each "%1" replaced by `count`.
std::string TrN(const char* singular, const char* plural, unsigned long count);

// The same, with each "%1" replaced by `shown`: the count as it is to be read
// (GroupedNumber(count)).
std::string TrN(const char* singular, const char* plural, unsigned long count,
                std::string_view shown);

// A whole number with its digits grouped by thousands as the user's language writes them:
// "157.286.400" in German, "157,286,400" in English.
std::string GroupedNumber(unsigned long long number);

// `german` as a text of `context` (a form's class, as Qt's forms name it); nothing when the
// catalog has no translation for it there.
std::optional<std::string> TrIn(const char* context, const char* german);

// `text` with each "%1" replaced by `value`.
std::string Filled(std::string text, std::string_view value);

// `text` with each "%1" replaced by the first value, "%2" by the second and so on, in one sweep:
// a value that holds "%2" itself stays as it is.
std::string Filled(std::string_view text, std::initializer_list<std::string_view> values);

} // namespace tolvaran
