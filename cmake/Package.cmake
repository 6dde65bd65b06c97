# The Debian package: `cpack -G DEB` in a build configured with the prefix /usr
# (scripts/package.sh). dpkg-shlibdeps finds the shared libraries; the rest is named here.
set(CPACK_PACKAGE_NAME tolvaran)
set(CPACK_PACKAGE_VERSION 3.0d)
set(CPACK_PACKAGE_VENDOR "Projekt Tolvaran")
set(CPACK_PACKAGE_CONTACT "Projekt Tolvaran <tolvaran@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ganze Dateien mit einem Code verschlüsseln und entschlüsseln")
set(CPACK_PACKAGE_DESCRIPTION
    "Tolvaran verschlüsselt und entschlüsselt ganze Dateien mit einem Code (Passwort), im
Fenster (tolvaran) oder auf der Kommandozeile (tolvaran-cli). Die kodierte Datei hat keinen
Kopf und genau die Länge der Klartext-Datei.
.
Das Verfahren hält alte kodierte Dateien lesbar, ist aber kein Schutz gegen einen
entschlossenen Angreifer.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: Qt's display plugins, the window's font (Liberation Sans,
# Arial's widths), the icon theme the icons go into, Qt's German texts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, fonts-liberation2, hicolor-icon-theme, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
