#include "cli/Summary.h"

namespace tolvaran::cli {

void Summary::print(std::ostream& out) const {
    if (m_left.empty() || m_coded.size() + m_left.size() < 2)
        return;
    out << "tolvaran-cli: " << m_coded.size() << " von " << m_coded.size() + m_left.size()
        << " Dateien kodiert, " << m_left.size()
        << (m_left.size() == 1 ? " blieb, wie sie war" : " blieben, wie sie waren") << ":\n";
    for (const auto& path : m_coded)
        out << "  kodiert:     " << path << "\n";
    for (const auto& path : m_left)
        out << "  unverändert: " << path << "\n";
    out.flush();
}

} // namespace tolvaran::cli
