#include "cli/Summary.h"

#include "cli/Messages.h"

namespace tolvaran::cli {

void Summary::print(std::ostream& out) const {
    const std::size_t all = m_coded.size() + m_left.size() + m_partly.size();
    if (m_left.size() + m_partly.size() == 0 || all < 2)
        return;
    out << "tolvaran-cli: " << m_coded.size() << " von " << all << " Dateien kodiert, "
        << m_left.size()
        << (m_left.size() == 1 ? " blieb, wie sie war" : " blieben, wie sie waren");
    if (!m_partly.empty())
        out << ", " << m_partly.size() << " nur zum Teil (siehe oben)";
    out << ":\n";
    for (const auto& path : m_coded)
        out << "  kodiert:     " << ShownName(path) << "\n";
    for (const auto& path : m_left)
        out << "  unverändert: " << ShownName(path) << "\n";
    for (const auto& path : m_partly)
        out << "  zum Teil:    " << ShownName(path) << "\n";
    out.flush();
}

} // namespace tolvaran::cli
