#include "cli/Summary.h"

#include "cli/Messages.h"
#include "engine/Translate.h"

namespace tolvaran::cli {

void Summary::print(std::ostream& out) const {
    const std::size_t all = m_coded.size() + m_left.size() + m_partly.size();
    if (m_left.size() + m_partly.size() == 0 || all < 2)
        return;
    // Each clause takes the plural of its own number: "2 von 3 Dateien kodiert, 1 blieb...".
    // TrN puts in the count of all files; "%1" is kept as it is while the coded ones go in.
    out << "tolvaran-cli: "
        << Filled(TrN("%2 von %1 Datei kodiert", "%2 von %1 Dateien kodiert", all),
                  {"%1", std::to_string(m_coded.size())})
        << ", " << TrN("%1 blieb, wie sie war", "%1 blieben, wie sie waren", m_left.size());
    if (!m_partly.empty())
        out << ", " << Filled(Tr("%1 nur zum Teil (siehe oben)"), std::to_string(m_partly.size()));
    out << ":\n";
    for (const auto& path : m_coded)
        // TRANSLATORS: this label and the next two stand one above the other; their blanks
        // line the names up.
        out << Tr("  kodiert:     ") << ShownName(path) << "\n";
    for (const auto& path : m_left)
        out << Tr("  unverändert: ") << ShownName(path) << "\n";
    for (const auto& path : m_partly)
        out << Tr("  zum Teil:    ") << ShownName(path) << "\n";
    out.flush();
}

} // namespace tolvaran::cli
